// SPDX-License-Identifier: MIT
#pragma once

namespace tessel {
class CMailApp;
}

namespace tessel::ui {

class CMainFrame;

/// Fills the main window's slots with the windows the other rooms build: the Settings dialog, Nicknames, Ph,
/// signature, Find, Mailboxes and printing commands, the open-window list's tool windows, the New Mailbox
/// dialog of the run-time menus, and the core's hooks (mailbox tree, trace window, nicknames). Everything is
/// undone when the frame goes away.
void WireRooms(CMainFrame& frame, CMailApp& app);

}  // namespace tessel::ui
