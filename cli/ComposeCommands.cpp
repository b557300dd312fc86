// SPDX-License-Identifier: MIT
#include "CommandTable.h"

namespace tessel::cli {

void RegisterComposeCommands(CommandTable&) {}

}  // namespace tessel::cli
