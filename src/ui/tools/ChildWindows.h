// SPDX-License-Identifier: MIT
#pragma once

#include "app/Host.h"

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace tessel::ui {

/// The window-position setting of a child window kind (for signatures, of signature 1 or 2); 0 when it has none.
int PositionSetting(WindowKind kind, int number = 0);

/// Puts `content` into a new child window of the client area, marks it with its kind (and number), moves it to
/// the kind's stored rectangle, and writes its normal rectangle back to that setting when it closes. The child is
/// deleted when it closes.
QMdiSubWindow* AddChildWindow(QMdiArea& area, QWidget* content, WindowKind kind, int number = 0);

/// The child window of this kind (and number) in the client area, or null.
QMdiSubWindow* FindChildWindow(const QMdiArea& area, WindowKind kind, int number = 0);

/// Takes the keys off the child frame's own menu: the command table owns them (Ctrl+W would be ambiguous).
void LeaveKeysToCommands(QMdiSubWindow& child);
/// Brings a child window to the front, restoring it first when it is minimized.
void ActivateChildWindow(QMdiArea& area, QMdiSubWindow& child);

}  // namespace tessel::ui
