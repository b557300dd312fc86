// SPDX-License-Identifier: MIT
#pragma once

#include "app/MailApp.h"

namespace tessel {

/// Fills the application's store steps: refreshing the mailbox tree at start-up, writing back one modified
/// table of contents per idle pass, and closing the mailbox documents at stop.
void InstallStoreHooks(AppHooks& hooks);

}  // namespace tessel
