// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/Host.h"

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace tessel::ui {

/// Command numbers of the settings dialog and the tool windows.
inline constexpr int kMakeNicknameCommand = 32817;
inline constexpr int kSettingsCommandId = 32821;
inline constexpr int kNicknamesCommand = 32828;
inline constexpr int kPhCommand = 32829;
inline constexpr int kSignatureCommand = 32830;
inline constexpr int kPrintSetupCommand = 57606;

/// One command the frame binds to its action.
struct ToolCommand {
  int commandId;
  std::function<void()> run;
};

/// The commands of the settings dialog and the tool windows, acting on the main window `frame` and its client area:
/// Settings, Nicknames, Ph, Signature, Print Setup, and Make Nickname while the Nicknames window is active.
std::vector<ToolCommand> ToolCommands(QWidget& frame, QMdiArea& area);

/// Reopens a tool window from the open-window list: the Nicknames and Ph windows, and a signature window of its
/// number. Null for other kinds (the trace and text file windows are not reopened).
QMdiSubWindow* RestoreToolWindow(QMdiArea& area, WindowKind kind, int signatureNumber = 1);

/// Print of an active tool window (text, Ph, trace): its text under its title, through the print dialog. False when
/// the window is none of these or the user cancelled.
bool PrintToolWindow(QMdiSubWindow& child);
/// Save As of an active text window or of the Ph window's answer; false when nothing was saved.
bool SaveToolWindowAs(QMdiSubWindow& child);

}  // namespace tessel::ui
