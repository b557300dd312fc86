// SPDX-License-Identifier: MIT
#include "CommandTable.h"

namespace tessel::cli {

void RegisterSettingsCommands(CommandTable&) {}

}  // namespace tessel::cli
