// SPDX-License-Identifier: MIT
#include "ui/tools/ChildWindows.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

#include "settings/SettingIds.h"
#include "settings/Settings.h"

namespace tessel::ui {
namespace {

// Puts content widgets into MDI child frames and tags each frame with its kind and number as
// dynamic properties, which FindChildWindow compares later. PositionSetting maps the two to a
// rectangle setting; AddChildWindow places the frame from it and installs a PlacementKeeper that
// writes the rectangle back on a close event. A kind that maps to 0 skips both steps.
constexpr const char* kKindProperty = "tesselWindowKind";
constexpr const char* kNumberProperty = "tesselWindowNumber";
constexpr int kAlternateSignature = 2;

// Writes the child's normal rectangle back to its setting when it closes.
class PlacementKeeper final : public QObject {
 public:
  // The child is the filter's parent, so the filter is deleted along with the frame.
  PlacementKeeper(QMdiSubWindow* child, int setting) : QObject(child), setting_(setting) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    auto* child = qobject_cast<QMdiSubWindow*>(watched);
    // The geometry of a minimized or maximized frame is not its normal rectangle, so the stored
    // one is left as it was.
    if (child && !child->isMinimized() && !child->isMaximized()) {
      QRect rect = child->geometry();
      // QRect's right() is left + width - 1. A frame at left 10 with width 200 has right() 209 and
      // stores 210, from which AddChildWindow gets 210 - 10 = 200 back.
      SetIniRect(setting_, rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
    }
    // False lets the close go on. The filter runs before the frame handles the event, so the
    // rectangle is stored even if the content then refuses to close.
    return false;
  }

 private:
  int setting_;
};

}  // namespace

int PositionSetting(WindowKind kind, int number) {
  switch (kind) {
    case WindowKind::Find:
      return setting::FindWindowPosition;
    case WindowKind::Mailboxes:
      return setting::MailboxesWindowPosition;
    case WindowKind::Signature:
      return number == kAlternateSignature ? setting::Signature2WindowPosition : setting::SignatureWindowPosition;
    case WindowKind::Nicknames:
      return setting::NicknamesWindowPosition;
    case WindowKind::Ph:
      return setting::PhWindowPosition;
    case WindowKind::Trace:
      return setting::DebugTraceWindowPosition;
    case WindowKind::TextFile:
      return setting::TextFileWindowPosition;
    default:
      return 0;
  }
}

QMdiSubWindow* AddChildWindow(QMdiArea& area, QWidget* content, WindowKind kind, int number) {
  QMdiSubWindow* child = area.addSubWindow(content);
  child->setAttribute(Qt::WA_DeleteOnClose);
  LeaveKeysToCommands(*child);
  child->setProperty(kKindProperty, static_cast<int>(kind));
  child->setProperty(kNumberProperty, number);
  child->setWindowTitle(content->windowTitle());
  // Later title changes, such as after a Save As, reach the frame through this connection.
  QObject::connect(content, &QWidget::windowTitleChanged, child, &QWidget::setWindowTitle);
  if (int setting = PositionSetting(kind, number)) {
    int left = 0, top = 0, right = 0, bottom = 0;
    // An unreadable, empty or inverted rectangle leaves the frame where the area put it.
    if (GetIniRect(setting, left, top, right, bottom) && right > left && bottom > top)
      child->setGeometry(left, top, right - left, bottom - top);
    child->installEventFilter(new PlacementKeeper(child, setting));
  }
  return child;
}

QMdiSubWindow* FindChildWindow(const QMdiArea& area, WindowKind kind, int number) {
  for (QMdiSubWindow* child : area.subWindowList())
    if (child->property(kKindProperty).toInt() == static_cast<int>(kind) &&
        child->property(kNumberProperty).toInt() == number)
      return child;
  return nullptr;
}

void LeaveKeysToCommands(QMdiSubWindow& child) {
  if (QMenu* system = child.systemMenu())
    for (QAction* action : system->actions()) action->setShortcuts({});
}

void ActivateChildWindow(QMdiArea& area, QMdiSubWindow& child) {
  if (child.isMinimized()) child.showNormal();
  child.show();
  area.setActiveSubWindow(&child);
}

}  // namespace tessel::ui
