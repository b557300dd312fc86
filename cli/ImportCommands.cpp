// SPDX-License-Identifier: MIT
#include "CommandTable.h"

namespace tessel::cli {

void RegisterImportCommands(CommandTable&) {}

}  // namespace tessel::cli
