// SPDX-License-Identifier: MIT
#include "CommandTable.h"

namespace tessel::cli {

void RegisterNickCommands(CommandTable&) {}

}  // namespace tessel::cli
