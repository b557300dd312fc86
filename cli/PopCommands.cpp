// SPDX-License-Identifier: MIT
#include "CommandTable.h"

namespace tessel::cli {

void RegisterPopCommands(CommandTable&) {}

}  // namespace tessel::cli
