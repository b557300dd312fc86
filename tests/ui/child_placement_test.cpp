// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include "UiFixture.h"
#include "find/FindWindow.h"
#include "frame/Commands.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"

namespace tessel::ui {
namespace {

using test::UiFixture;

// Checks where the fixed-size Find window lands when its stored place lies outside the client
// area, and that tiling, cascading and arranging icons leave its size alone. OpenFindAt writes the
// place to the settings and then presses Ctrl+F, so the window opens from it. Both helpers use
// frame_, so a test must start the frame first.
class ChildPlacementTest : public UiFixture {
 protected:
  /// Opens the Find window with Ctrl+F, at the stored place given; null when it did not open.
  QMdiSubWindow* OpenFindAt(int left, int top, int right, int bottom) {
    // Right and bottom lie one past the window: 60, 345, 580, 480 means 520 by 135.
    SetIniRect(setting::FindWindowPosition, left, top, right, bottom);
    QTest::keyClick(frame_.get(), Qt::Key_F, Qt::ControlModifier);
    FindWindow* find = FindWindow::Instance();
    // The position belongs to the MDI sub-window around the Find widget, so that is what tests
    // get.
    return find ? qobject_cast<QMdiSubWindow*>(find->parentWidget()) : nullptr;
  }
  QRect Client() const { return frame_->ClientArea()->viewport()->rect(); }
};

TEST_F(ChildPlacementTest, FixedSizeWindowMovesIntoTheClientAreaWhole) {
  StartWiredFrame();
  const QRect client = Client();
  struct Row {
    const char* name;
    QRect stored;
    QPoint expected;
  };
  // QRect::right() is the last column inside. In a client area 900 wide it is 899, and the
  // expected left edge is 899 + 1 - 520 = 380.
  const Row rows[] = {
      {"beyond the right and bottom edges", QRect(client.right() - 100, client.bottom() - 40, 520, 135),
       QPoint(client.right() + 1 - 520, client.bottom() + 1 - 135)},
      {"beyond the left and top edges", QRect(-100, -50, 520, 135), QPoint(0, 0)},
      {"entirely right of the client area", QRect(client.right() + 300, 20, 520, 135),
       QPoint(client.right() + 1 - 520, 20)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QMdiSubWindow* find = OpenFindAt(row.stored.left(), row.stored.top(), row.stored.right() + 1,
                                     row.stored.bottom() + 1);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->size(), row.stored.size()) << "a window that cannot be resized keeps its size";
    EXPECT_EQ(find->pos(), row.expected);
    find->close();
    // Carries out pending deletions now, so that a window closed in this row does not linger into
    // the next Ctrl+F.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(ChildPlacementTest, TileAndCascadeKeepAFixedSizeWindowsSize) {
  StartWiredFrame();
  frame_->OpenMailboxWindow(GetInToc());
  frame_->OpenMailboxWindow(OpenToc(MailDirectory() + "Work.mbx"));
  QMdiSubWindow* find = OpenFindAt(60, 345, 580, 480);
  ASSERT_NE(find, nullptr);
  const QSize fixed = find->size();
  ASSERT_EQ(fixed, QSize(520, 135));
  const QRect client = Client();
  // Horizontal tiling runs again at the end, so it is also tried after Cascade and leaves the
  // layout that the checks below expect.
  for (int command : {cmd::TileHorizontal, cmd::TileVertical, cmd::Cascade, cmd::TileHorizontal}) {
    SCOPED_TRACE(command);
    frame_->Execute(command, false);
    QApplication::processEvents();
    EXPECT_EQ(find->size(), fixed);
    EXPECT_TRUE(client.contains(find->geometry())) << "the whole window stays in the client area";
  }
  // The tiles of the other windows still share the client area between them.
  for (QMdiSubWindow* child : frame_->ClientArea()->subWindowList()) {
    // Find keeps its own size but still counts as a tile: with the two mailboxes it makes three,
    // hence a third of the height, give or take a pixel of rounding.
    if (child == find) continue;
    EXPECT_EQ(child->width(), client.width());
    EXPECT_NEAR(child->height(), client.height() / 3, 1);
  }
  find->showMinimized();
  frame_->Execute(cmd::ArrangeIcons, false);
  find->showNormal();
  QApplication::processEvents();
  EXPECT_EQ(find->size(), fixed) << "restored after Arrange Icons";
}

}  // namespace
}  // namespace tessel::ui
