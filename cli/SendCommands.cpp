// SPDX-License-Identifier: MIT
#include "CommandTable.h"

namespace tessel::cli {

void RegisterSendCommands(CommandTable&) {}

}  // namespace tessel::cli
