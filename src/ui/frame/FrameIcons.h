// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>

namespace tessel::ui {

/// The picture of a toolbar command (Delete, New Message, Reply, Forward, Redirect, Nicknames, Print).
QIcon ToolbarIcon(int command);
/// The main window's icon: with or without new mail, with or without messages waiting in the queue.
QIcon MainWindowIcon(bool newMail, bool queued);

}  // namespace tessel::ui
