// SPDX-License-Identifier: MIT
#pragma once

namespace tessel {

struct AppHooks;

/// Fills the application's hooks with the core's own steps, the same for every front end: the mailbox tree at
/// start, the return address, the queue state and the drop-file sender, the automatic mail check, the write-back of
/// one changed table of contents per idle pass, and at stop the recipient list, the address book and every open
/// mailbox. The window steps are left to the front end.
void FillCoreHooks(AppHooks& hooks);

}  // namespace tessel
