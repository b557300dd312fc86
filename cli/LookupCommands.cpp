// SPDX-License-Identifier: MIT
#include "CommandTable.h"

namespace tessel::cli {

void RegisterLookupCommands(CommandTable&) {}

}  // namespace tessel::cli
