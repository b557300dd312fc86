// SPDX-License-Identifier: MIT
// One writer per mail directory: while another program holds the directory's lock, the window program's
// commands that change mail say that Tessel is busy and change nothing; afterwards they work.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "UiFixture.h"
#include "app/MailDirLock.h"
#include "frame/Commands.h"
#include "mailbox/TocModel.h"
#include "mailbox/TocTable.h"
#include "mailbox/TocView.h"
#include "message/CompMessageView.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"

namespace tessel::ui {
namespace {

using test::UiFixture;

/// Another program that holds the mail directory's lock (a child process, so that the lock is not this
/// process's own) until destroyed.
class OtherWriter {
 public:
  // Returns only after the child has reported whether it got the lock, so Held() is final from
  // then on. If a pipe or the fork fails, Held() stays false and the destructor has no child to
  // wait for.
  explicit OtherWriter(const std::string& directory) {
    const std::string path = directory + kMailDirLockName;
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child must give up its copy of this write end. Otherwise its own read below would
      // never see the end of the pipe, and it would not exit.
      close(release[1]);
      // The file is opened in the child, so the lock belongs to the child's own open file. flock()
      // without LOCK_NB waits until the lock is free, and the parent waits with it.
      const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
      char held = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &held, 1);
      char c;
      (void)!read(release[0], &c, 1);
      // Nothing is ever written to the release pipe: the read returns when the parent closes its
      // end, and leaving the process drops the lock.
      _exit(0);
    }
    // Without this close, a child that died before reporting would leave the parent's read waiting
    // for ever.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char held = 'n';
    held_ = read(ready[0], &held, 1) == 1 && held == 'y';
    close(ready[0]);
  }
  ~OtherWriter() {
    // Closing comes before waiting: the child exits only once the pipe is closed, so the other
    // order would hang. After waitpid() the lock is surely free.
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool Held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

class MailChangeTest : public UiFixture {
 protected:
  // With no waiting time, a command that meets the held lock reports it at once instead of holding
  // up the test.
  MailChangeTest() { SetIniLong(setting::MailDirLockWait, 0); }

  CTocView* OpenIn() {
    QTest::keyClick(frame_.get(), Qt::Key_I, Qt::ControlModifier);
    // The cast gives null when the active window is not a mailbox window, which the caller asserts
    // against.
    return qobject_cast<CTocView*>(frame_->ActiveChildWidget());
  }
  int BusyReports() const {
    int n = 0;
    // rfind() from position 0 matches only at the start of the text, and the comparison adds 1 or
    // 0. The texts are not cleared between steps, so the count runs over the whole test.
    for (const std::string& text : windowHost_.DialogTexts()) n += text.rfind("Tessel is busy in ", 0) == 0;
    return n;
  }
  void Drop(CTocView& from, CTocView& to) {
    // The index list is empty, so the data cannot say which lines are dragged through its indexes.
    QMimeData* data = from.Model()->mimeData({});
    QDropEvent drop(QPointF(10, 10), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    // Events go to the viewport, where an item view receives its drags, and the enter event
    // precedes the drop as in a real drag. sendEvent() returns after the handling, so the data can
    // be deleted afterwards.
    QApplication::sendEvent(to.Table()->viewport(), &enter);
    QApplication::sendEvent(to.Table()->viewport(), &drop);
    delete data;
  }
};

TEST_F(MailChangeTest, TransfersAndDeletesWaitForTheOtherWriter) {
  StartFrame();
  CTocView* in = OpenIn();
  ASSERT_NE(in, nullptr);
  CTocView* work = frame_->OpenMailboxWindow(OpenToc(MailDirectory() + "Work.mbx"));
  ASSERT_NE(work, nullptr);
  // Opening Work made its window the active one. In must be active again, because the commands
  // below act on the active window.
  frame_->ClientArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(in->parentWidget()));
  QAction* toWork = RuntimeAction(QStringLiteral("-> Work"));
  ASSERT_NE(toWork, nullptr);
  const auto inSize = std::filesystem::file_size(Dir() + "In.mbx");
  in->SelectLine(1);
  {
    OtherWriter other(Dir());
    ASSERT_TRUE(other.Held());
    // Four commands meet the lock: transfer from the menu, the Delete key, the Delete command and
    // a drop. That makes the four reports expected below.
    toWork->trigger();
    QTest::keyClick(in->Table(), Qt::Key_Delete);
    frame_->Execute(cmd::Delete, false);
    Drop(*in, *work);
    EXPECT_EQ(BusyReports(), 4) << "each command says Tessel is busy";
    EXPECT_EQ(in->Toc().NumSums(), 5);
    EXPECT_EQ(work->Toc().NumSums(), 1);
    EXPECT_EQ(GetTrashToc()->NumSums(), 0);
    EXPECT_EQ(std::filesystem::file_size(Dir() + "In.mbx"), inSize) << "nothing moved";
  }
  // The other writer ended with the block above. The line selected before is still selected, since
  // nothing moved, so the same command now takes In from 5 messages to 4.
  toWork->trigger();
  EXPECT_EQ(in->Toc().NumSums(), 4) << "without the other writer the transfer moves";
  EXPECT_EQ(Subjects(work->Toc()).back(), "Re: Project plan");
  in->SelectLine(1);
  Drop(*in, *work);
  // One message at the start, one from the transfer and one from the drop.
  EXPECT_EQ(work->Toc().NumSums(), 3);
  EXPECT_EQ(BusyReports(), 4);
}

TEST_F(MailChangeTest, CompositionIsStoredOnlyWhenTheDirectoryIsFree) {
  // Ctrl+E then queues the message instead of sending it, which leaves it in Out to be looked at.
  SetIniShort(setting::ImmediateSend, 0);
  StartFrame();
  QTest::keyClick(frame_.get(), Qt::Key_N, Qt::ControlModifier);
  auto* comp = qobject_cast<CCompMessageView*>(frame_->ActiveChildWidget());
  ASSERT_NE(comp, nullptr);
  QTest::keyClicks(comp->Field(HeaderField::To), "friends@example.org");
  QTest::keyClicks(comp->Body(), "See you there.");
  {
    OtherWriter other(Dir());
    ASSERT_TRUE(other.Held());
    frame_->Execute(cmd::Save, false);
    QTest::keyClick(comp->Body(), Qt::Key_E, Qt::ControlModifier);
    // One report for the save and one for Ctrl+E.
    EXPECT_EQ(BusyReports(), 2);
    EXPECT_EQ(std::filesystem::file_size(Dir() + "Out.mbx"), 0u) << "nothing was stored";
    EXPECT_EQ(frame_->ActiveChildWidget(), comp) << "the composition stays open";
  }
  // The same key in the same window as under the lock: the refused command must have left the
  // composition usable, with its text in it.
  QTest::keyClick(comp->Body(), Qt::Key_E, Qt::ControlModifier);
  CTocDoc* out = GetOutToc();
  ASSERT_NE(out, nullptr);
  // Checked with ASSERT because the first summary is read next.
  ASSERT_EQ(out->NumSums(), 1);
  EXPECT_EQ(out->GetSummary(0)->m_State, kStatusQueued);
  EXPECT_GT(std::filesystem::file_size(Dir() + "Out.mbx"), 0u);
}

}  // namespace
}  // namespace tessel::ui
