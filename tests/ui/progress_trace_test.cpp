// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "app/Progress.h"
#include "file/Log.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"
#include "ui/QtHost.h"
#include "ui/tools/ProgressWindow.h"
#include "ui/tools/TraceWindow.h"

namespace tessel::ui {
namespace {

// Checks the progress window and the trace window through the core functions that feed them. The
// Progress calls go to the current host, so this fixture installs a QtHost in place of the test
// host and then looks at the window it shows. Trace lines come from WriteLog through hooks that
// the second fixture installs on its client area. Both windows depend on settings, which the tests
// change before the call that has to obey them.
class ProgressWindowTest : public test::MailDirFixture {
 protected:
  ProgressWindowTest() {
    frame_.show();
    qt_.SetMainWindow(&frame_);
    SetHost(&qt_);
  }
  ~ProgressWindowTest() override {
    // The progress is ended while qt_ is still the host, and host_ is put back before qt_ is
    // destroyed, so that no later call reaches a dead host.
    ProgressEnd();
    SetHost(&host_);
  }
  std::vector<std::string> Lines() {
    // The window is made on demand, so a progress call must have shown it before the labels can be
    // read.
    std::vector<std::string> lines;
    for (QLabel* label : qt_.ProgressWindow()->findChildren<QLabel*>()) lines.push_back(label->text().toStdString());
    return lines;
  }

  QMainWindow frame_;
  QtHost qt_;
};

TEST_F(ProgressWindowTest, ShowsTheCounterTheDetailAndTheBar) {
  ProgressSetCounter("Messages left to download: ", 3);
  ASSERT_NE(qt_.ProgressWindow(), nullptr);
  EXPECT_TRUE(qt_.ProgressWindow()->isVisible());
  EXPECT_FALSE(frame_.isEnabled()) << "the main window takes no input while the work runs";
  EXPECT_EQ(qt_.ProgressWindow()->windowTitle().toStdString(), "Progress");
  // Counts the 3 given above down to 2, the number expected in the first label.
  ProgressCountDown();
  ProgressSetDetail("Receiving message 1");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Messages left to download: 2", "Receiving message 1"}));
  EXPECT_EQ(qt_.ProgressWindow()->ShownPercent(), -1) << "no bar before a total is known";
  struct Step {
    const char* name;
    int64_t position;
    int64_t total;
    int percent;
  };
  // A position of 25 in 100 gives 25 percent. A total of 0 has no quotient and counts as finished,
  // so it gives 100.
  for (const Step& step : std::vector<Step>{{"a quarter", 25, 100, 25}, {"total of 0 is full", 0, 0, 100}}) {
    SCOPED_TRACE(step.name);
    ProgressBar(step.position, "", step.total);
    EXPECT_EQ(qt_.ProgressWindow()->ShownPercent(), step.percent);
  }
  ProgressBar(90, "", 100);
  // 90 + 50 would be 140 of 100; the bar stops at 100 percent.
  ProgressStep(50);
  EXPECT_EQ(qt_.ProgressWindow()->ShownPercent(), 100) << "stepping beyond the total leaves the bar full";
  ProgressEnd();
  EXPECT_FALSE(qt_.ProgressWindow()->isVisible());
  EXPECT_TRUE(frame_.isEnabled());
}

TEST_F(ProgressWindowTest, StopInterruptsTheWorkOnce) {
  ProgressSetMessage("Compacting mailboxes");
  EXPECT_FALSE(UserInterrupted());
  QTest::mouseClick(qt_.ProgressWindow()->StopButton(), Qt::LeftButton);
  EXPECT_TRUE(UserInterrupted());
  // Asking also clears the request, so one press of Stop answers true a single time.
  EXPECT_FALSE(UserInterrupted());
  QTest::keyClick(qt_.ProgressWindow(), Qt::Key_Escape);
  EXPECT_TRUE(UserInterrupted()) << "Escape in the window stops too";
  EXPECT_TRUE(qt_.ProgressWindow()->isVisible()) << "Escape does not close the window";
}

TEST_F(ProgressWindowTest, WithoutShowProgressNoWindowButTheMainWindowWaits) {
  SetIniShort(setting::ShowProgress, 0);
  ProgressSetMessage("Sending mail");
  // Either state will do: the window was never made, or it exists and is hidden.
  EXPECT_TRUE(qt_.ProgressWindow() == nullptr || !qt_.ProgressWindow()->isVisible());
  EXPECT_FALSE(frame_.isEnabled());
  ProgressEnd();
  EXPECT_TRUE(frame_.isEnabled());
}

TEST_F(ProgressWindowTest, AMovedWindowKeepsItsPlace) {
  // The first two numbers are the left and top position. They are stored before the first progress
  // call, because that call opens and places the window.
  SetIniString(setting::ProgressWindowPosition, "40,50,0,0");
  ProgressSetMessage("Checking mail");
  EXPECT_EQ(qt_.ProgressWindow()->pos(), QPoint(40, 50));
}

// Sets up tracing with a limit of 3 lines and the dial-up setting on, without which nothing is
// traced. Shown reads the window directly, so a test must have opened it first.
class TraceWindowTest : public test::MailDirFixture {
 protected:
  TraceWindowTest() {
    SetIniShort(setting::UseDialup, 1);
    SetIniShort(setting::NumberofTraceLines, 3);
    frame_.setCentralWidget(area_);
    frame_.show();
    CTraceWindow::InstallTraceHooks(*area_);
  }
  std::string Shown() { return CTraceWindow::Find(*area_)->toPlainText().toStdString(); }

  QMainWindow frame_;
  QMdiArea* area_ = new QMdiArea;
};

TEST_F(TraceWindowTest, KeepsTheLastLinesEscaped) {
  WriteLog(kLogSent, "before the window");
  // An ordinary line does not open the window; only the kLogOpenTrace entry below does.
  EXPECT_EQ(CTraceWindow::Find(*area_), nullptr);
  WriteLog(kLogOpenTrace, "open");
  ASSERT_NE(CTraceWindow::Find(*area_), nullptr);
  EXPECT_EQ(area_->activeSubWindow()->windowTitle().toStdString(), "Trace Window");
  WriteLog(kLogProgress, "RCPT TO:<joe>\r\n");
  WriteLog(kLogDialog, "Disk\tfull\r\n");
  WriteLog(kLogLoginResult, "pop.example.com (2)");
  // Control characters are shown as visible escapes, so the line end inside an entry cannot split
  // it; the single \n here is the break between entries. With "open" there were four lines for a
  // limit of 3, and "open" was dropped.
  EXPECT_EQ(Shown(), "RCPT TO:<joe>\\r\\n\nDisk\\tfull\\r\\n\npop.example.com (2)") << "the oldest line went";
  WriteLog(kLogReceived, "+OK lines received are only logged");
  WriteLog(kLogToc, "table of contents lines are not traced");
  EXPECT_EQ(Shown(), "RCPT TO:<joe>\\r\\n\nDisk\\tfull\\r\\n\npop.example.com (2)");
}

TEST_F(TraceWindowTest, ShowsNothingWithoutDialup) {
  SetIniShort(setting::UseDialup, 0);
  WriteLog(kLogOpenTrace, "open");
  EXPECT_EQ(CTraceWindow::Find(*area_), nullptr);
  SetIniShort(setting::UseDialup, 1);
  CTraceWindow::OpenOrActivate(*area_);
  // The window is already open when the setting goes off, so the empty text shows that the setting
  // is read at each line and not just on opening.
  SetIniShort(setting::UseDialup, 0);
  WriteLog(kLogSent, "QUIT");
  EXPECT_EQ(Shown(), "");
}

}  // namespace
}  // namespace tessel::ui
