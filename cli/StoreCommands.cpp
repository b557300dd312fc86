// SPDX-License-Identifier: MIT
#include "CommandTable.h"

namespace tessel::cli {

void RegisterStoreCommands(CommandTable&) {}

}  // namespace tessel::cli
