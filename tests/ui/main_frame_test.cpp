// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

#include <string>
#include <vector>

#include "ActivityFilter.h"
#include "frame/MainFrame.h"
#include "QtHost.h"
#include "UiStrings.h"
#include "app/MailApp.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"

namespace tessel::ui {
namespace {

class MainFrameTest : public test::MailDirFixture {
 protected:
  // A member of the fixture, so it outlives the frames, which the tests create as local variables.
  CMailApp app_;
};

std::vector<std::string> MenuTitles(const CMainFrame& frame) {
  std::vector<std::string> titles;
  // The texts keep their "&" marks, so comparing them also checks the access keys.
  for (QAction* action : frame.menuBar()->actions()) titles.push_back(action->text().toStdString());
  return titles;
}

TEST_F(MainFrameTest, MenuBarHoldsTheMenusInOrder) {
  CMainFrame frame(app_);
  EXPECT_EQ(MenuTitles(frame), (std::vector<std::string>{"&File", "&Edit", "&Mailbox", "Me&ssage", "&Transfer",
                                                         "&Special", "&Window", "&Help"}));
}

TEST_F(MainFrameTest, ExitClosesTheWindowAndKeepsItsPlace) {
  CMainFrame frame(app_);
  // The size is set before the window is shown; the width and height read back from the settings
  // at the end must match it.
  frame.setGeometry(30, 40, 500, 300);
  frame.show();
  QAction* exit = nullptr;
  // Finds the item by the command number kept in its data, not by its text, which is checked
  // separately.
  for (QAction* action : frame.Menu(str::FileMenu)->actions())
    if (action->data().toInt() == kExitCommand) exit = action;
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->text().toStdString(), "E&xit");
  EXPECT_EQ(exit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  exit->trigger();
  EXPECT_FALSE(frame.isVisible());
  int left = 0, top = 0, right = 0, bottom = 0;
  // The place is stored as edges, not as a size, so the width is right - left: a window from 30 to
  // 530 is 500 wide.
  ASSERT_TRUE(GetIniRect(setting::MainWindowPosition, left, top, right, bottom));
  EXPECT_EQ(right - left, 500);
  EXPECT_EQ(bottom - top, 300);
  EXPECT_EQ(GetIniShort(setting::MainWindowState), 1);
}

TEST_F(MainFrameTest, KeysAndMouseButtonsCountAsActivity) {
  CMainFrame frame(app_);
  ActivityFilter filter(app_);
  // Installed on the application, the filter sees the events of every widget in this thread; it is
  // taken off again at the end because it is a local object.
  qApp->installEventFilter(&filter);
  // The clock is the test host's. The time of last activity starts at 0, so any change in it can
  // be told from 5000 and 6000.
  host_.SetNow(5000);
  QEvent paint(QEvent::UpdateRequest);
  QApplication::sendEvent(&frame, &paint);
  EXPECT_EQ(app_.LastActivity(), 0) << "other events are no activity";
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(&frame, &key);
  EXPECT_EQ(app_.LastActivity(), 5000);
  host_.SetNow(6000);
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&frame, &click);
  EXPECT_EQ(app_.LastActivity(), 6000);
  qApp->removeEventFilter(&filter);
}

TEST_F(MainFrameTest, CheckMailItemShowsTheNextAutomaticCheck) {
  struct Row {
    const char* name;
    const char* every;
    int64_t next;
    const char* text;
  };
  // The time is in seconds since 1970: 826016700 is 32700 s past midnight UTC, which is 9 hours
  // and 5 minutes. The text matches because main() sets the zone to UTC.
  const std::vector<Row> rows = {
      {"next check set", "5", 826016700, "Check &Mail (09:05 AM)"},
      {"automatic checks off", "0", 826016700, "Check &Mail"},
      {"no time set yet", "5", 0, "Check &Mail"},
  };
  // One frame serves all the rows, so the second row also checks that a time shown before is taken
  // off the item again.
  CMainFrame frame(app_);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetIniString(setting::CheckForMailEvery, row.every);
    app_.SetNextCheck(row.next);
    // The item is brought up to date by this call, after both the setting and the next check have
    // been set.
    frame.UpdateCheckMailItem();
    QAction* check = frame.Command(kCheckMailCommand);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text().toStdString(), row.text);
  }
}

TEST_F(MainFrameTest, TilingSharesTheClientArea) {
  CMainFrame frame(app_);
  frame.resize(640, 480);
  frame.show();
  QMdiSubWindow* first = frame.ClientArea()->addSubWindow(new QWidget);
  QMdiSubWindow* second = frame.ClientArea()->addSubWindow(new QWidget);
  first->show();
  second->show();
  // Measured after the windows are shown, when the client area has its real size.
  QSize area = frame.ClientArea()->viewport()->size();
  frame.Command(kTileHorizontalCommand)->trigger();
  EXPECT_EQ(first->geometry(), QRect(0, 0, area.width(), area.height() / 2));
  // The second window starts at half the height, rounded down, and reaches the last pixel, so an
  // odd pixel goes to it: at a height of 401 the first gets 200 and the second 201. QRect's
  // bottom() is the last row inside, hence the - 1.
  EXPECT_EQ(second->geometry().top(), area.height() / 2);
  EXPECT_EQ(second->geometry().bottom(), area.height() - 1);
  // The same sharing turned sideways: the windows stand next to each other at full height.
  frame.Command(kTileVerticalCommand)->trigger();
  EXPECT_EQ(first->geometry(), QRect(0, 0, area.width() / 2, area.height()));
  EXPECT_EQ(second->geometry().right(), area.width() - 1);
}

// Clicks the button with this text in the dialog that opens next.
void ClickWhenShown(const QString& text) {
  // A timer of 0 ms fires once events are processed, which happens inside the dialog's own loop.
  // It must be set before ShowDialog() is called, and the text is captured by value because the
  // function has returned by then.
  QTimer::singleShot(0, [text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* button : box->buttons())
      if (button->text() == text) button->click();
  });
}

TEST_F(MainFrameTest, DialogReturnsTheNumberOfTheButtonClicked) {
  QtHost host;
  DialogRequest request;
  request.caption = "Send Queued Messages";
  request.text = "You have some message(s) waiting to be sent.";
  // The numbers are the caller's own; the dialog returns the one that belongs to the button
  // pressed.
  request.buttons = {{1000, "&Send them, then quit"}, {1001, "Just &quit"}, {kButtonCancel, "Cancel"}};
  ClickWhenShown("Just &quit");
  EXPECT_EQ(host.ShowDialog(request), 1001);
  // The timer fires only once, so each dialog needs a new one.
  ClickWhenShown("Cancel");
  EXPECT_EQ(host.ShowDialog(request), kButtonCancel);
}

TEST_F(MainFrameTest, DialogPastItsDeadlineClosesItselfWithOk) {
  QtHost host;
  DialogRequest request;
  request.caption = "Tessel";
  request.text = "Disk full.";
  request.warning = true;
  request.buttons = {{kButtonOk, "OK"}};
  host_.SetNow(2000);
  // One second before the clock's 2000, so the deadline has passed when the dialog opens. No click
  // is prepared: the call can return only if the dialog closes by itself.
  request.autoDismissAt = 1999;
  EXPECT_EQ(host.ShowDialog(request), kButtonOk);
}

TEST_F(MainFrameTest, LongWorkDisablesTheMainWindowAndEscapeStopsIt) {
  CMainFrame frame(app_);
  frame.show();
  QtHost host;
  // Tells the host which window to disable during long work; it must be known before
  // ShowProgress().
  host.SetMainWindow(&frame);
  ProgressView view;
  view.message = "Checking mail";
  view.barShown = true;
  view.percent = 40;
  // The main window must be disabled and Escape must work whether or not a progress window is
  // shown.
  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "with the progress window" : "without the progress window");
    view.showWindow = shown;
    host.ShowProgress(view);
    EXPECT_FALSE(frame.isEnabled());
    EXPECT_FALSE(host.PumpEvents());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The frame is disabled here, and a disabled QWidget ignores key events in its ordinary
    // handling, so the key has to be noticed before that.
    QApplication::sendEvent(&frame, &escape);
    // The first call after Escape returns true and uses up the request; the next returns false
    // again.
    EXPECT_TRUE(host.PumpEvents());
    EXPECT_FALSE(host.PumpEvents()) << "one stop request per Escape";
    host.HideProgress();
    EXPECT_TRUE(frame.isEnabled());
  }
  // Sent after HideProgress(), so it must not leave a stop request behind for the next long work.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&frame, &escape);
  EXPECT_FALSE(host.PumpEvents()) << "Escape outside long work stops nothing";
}

}  // namespace
}  // namespace tessel::ui

// A main() of its own is needed because the widgets in these tests require a QApplication.
int main(int argc, char** argv) {
  // The windows are created on Qt's offscreen platform: the tests need no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Times are shown in local time; the tests fix the zone.
  qputenv("TZ", "UTC0");
  // Created after the environment is set, since Qt picks its platform in this constructor, and
  // before the tests run, since no widget may exist without it.
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
