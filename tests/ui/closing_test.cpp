// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include "UiFixture.h"
#include "frame/Commands.h"
#include "mailbox/TocTable.h"
#include "mailbox/TocView.h"
#include "message/CompMessageView.h"
#include "send/Queue.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Summary.h"

namespace tessel::ui {
namespace {

using test::UiFixture;

// Drives the main window through closing and quitting, and checks the questions asked on the way
// and what remains in Out and Trash; further tests cover new mail, column widths and tabs. Toolkit
// message boxes are answered by the timer of AnswerNextBox, the core's dialogs by captions queued
// on windowHost_. Either answer must be in place before the command that raises the question,
// because it is needed while that command is still running. The frame must be started before the
// helpers are used.
class ClosingTest : public UiFixture {
 protected:
  /// Answers the next message box of the toolkit with a button, and notes its text.
  void AnswerNextBox(QMessageBox::StandardButton button) {
    // A modal box runs its own event loop inside the call that opened it, and this timer fires
    // from that loop. The frame owns the timer, so it goes away with the window if no box appears.
    auto* poll = new QTimer(frame_.get());
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [this, button, poll] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxText_ = box->text().toStdString();
        // Stopped before the click, so that a further box opened by the click is not answered as
        // well.
        poll->stop();
        poll->deleteLater();
        box->button(button)->click();
      }
    });
    poll->start();
  }
  CCompMessageView* TypedComposition() {
    QTest::keyClick(frame_.get(), Qt::Key_N, Qt::ControlModifier);
    auto* comp = qobject_cast<CCompMessageView*>(frame_->ActiveChildWidget());
    // Typed as key strokes, so that the composition counts as changed and closing it raises the
    // question.
    QTest::keyClicks(comp->Field(HeaderField::To), "ann@example.org");
    QTest::keyClicks(comp->Field(HeaderField::Subject), "Draft");
    return comp;
  }
  std::string boxText_;
};

TEST_F(ClosingTest, ClosingAChangedCompositionAsksToSave) {
  StartFrame();
  CCompMessageView* comp = TypedComposition();
  ASSERT_NE(comp, nullptr);
  AnswerNextBox(QMessageBox::Cancel);
  QTest::keyClick(comp->Body(), Qt::Key_W, Qt::ControlModifier);
  // The expected title has neither the typed address nor the typed subject; the subject is looked
  // for in Out after the save.
  EXPECT_EQ(boxText_, "Save changes to No Recipient, No Subject?");
  // Emptied so that the later check proves a second box came up.
  boxText_.clear();
  EXPECT_EQ(Windows().size(), 1u) << "Cancel keeps the window";
  AnswerNextBox(QMessageBox::Yes);
  QApplication::setActiveWindow(frame_.get());  // the offscreen platform gives the focus back to no window
  QTest::keyClick(comp->Body(), Qt::Key_W, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_FALSE(boxText_.empty());
  EXPECT_TRUE(Windows().empty());
  ASSERT_EQ(GetOutToc()->NumSums(), 1);
  EXPECT_EQ(GetOutToc()->GetSummary(0)->Subject(), "Draft");
  EXPECT_EQ(GetOutToc()->GetSummary(0)->m_State, kStatusSendable);
}

TEST_F(ClosingTest, ANewMessageClosedUnsavedLeavesOutEmpty) {
  StartFrame();
  CCompMessageView* comp = TypedComposition();
  ASSERT_NE(comp, nullptr);
  AnswerNextBox(QMessageBox::No);
  frame_->Execute(cmd::Close, false);
  QApplication::processEvents();
  EXPECT_TRUE(Windows().empty());
  EXPECT_EQ(GetOutToc()->NumSums(), 0);
}

TEST_F(ClosingTest, QuitAsksAboutQueuedMailAndCancelKeepsRunning) {
  StartFrame();
  // With this setting off, the send command below leaves the message in the queue, which the
  // QueueState check confirms.
  SetIniShort(setting::ImmediateSend, 0);
  CCompMessageView* comp = TypedComposition();
  ASSERT_NE(comp, nullptr);
  frame_->Execute(cmd::SendImmediately, false);
  ASSERT_NE(QueueState(), 0);
  windowHost_.AnswerCaption("Send Queued Messages", {kButtonCancel});
  frame_->Execute(cmd::Exit, false);
  EXPECT_TRUE(frame_->isVisible());
  ASSERT_EQ(windowHost_.Dialogs().size(), 1u);
  EXPECT_EQ(windowHost_.DialogTexts()[0], "You have some message(s) waiting to be sent.\r\nDo you want to send them now?");
  // The first Exit used up the Cancel answer, so the second needs its own; an unscripted dialog
  // would take its first listed button.
  windowHost_.AnswerCaption("Send Queued Messages", {kFirstOwnButton + 2});  // Just quit
  frame_->Execute(cmd::Exit, false);
  EXPECT_FALSE(frame_->isVisible());
}

TEST_F(ClosingTest, EmptyTrashOnQuitEmptiesIt) {
  StartFrame();
  CTocView* in = frame_->OpenMailboxWindow(GetInToc());
  in->SelectLine(1);
  frame_->Execute(cmd::Delete, false);
  // Trash must hold something before the quit, or the final zero would prove nothing.
  ASSERT_EQ(GetTrashToc()->NumSums(), 1);
  SetIniShort(setting::EmptyTrashOnQuit, 1);
  // Closes the window directly instead of running the Exit command; this has to count as quitting
  // too.
  frame_->close();
  EXPECT_EQ(GetTrashToc()->NumSums(), 0);
}

TEST_F(ClosingTest, NewMailBringsInForwardWithTheFirstNewMessageSelected) {
  StartFrame();
  CTocDoc* in = GetInToc();
  // Work is opened so that In has to come forward from behind another window.
  frame_->OpenMailboxWindow(OpenToc(MailDirectory() + "Work.mbx"));
  // With summaries 0 and 1 read, the run of unread messages at the end cannot start before index
  // 2.
  for (int i = 0; i < 2; ++i) in->GetSummary(i)->SetStatus(kStatusRead);
  frame_->OpenWindowRequest({WindowKind::Mailbox, in->MBFilename(), 3});
  auto* view = qobject_cast<CTocView*>(frame_->ActiveChildWidget());
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->Toc().IsIn());
  ASSERT_EQ(view->SelectedSummaries().size(), 1u);
  EXPECT_EQ(view->SelectedSummaries()[0]->Subject(), "Minutes of the meeting")
      << "the first of the unread messages at the end";
}

TEST_F(ClosingTest, NewMailWhileMinimizedShowsInTheIconUntilRestored) {
  StartFrame();
  const QIcon plain = frame_->windowIcon();
  frame_->showMinimized();
  const int before = frame_->InMessageCount();
  // The count still equals the baseline, so nothing is new. The summary added below raises it by
  // one, and the same baseline then means new mail.
  frame_->NoteCheckEnded(before);
  EXPECT_FALSE(frame_->NewMailShown()) << "no new message, no new-mail icon";
  auto summary = std::make_unique<CSummary>();
  summary->SetSubject("Fresh");
  GetInToc()->AddSummary(std::move(summary));
  frame_->NoteCheckEnded(before);
  EXPECT_TRUE(frame_->NewMailShown());
  // QIcon has no equality operator, so the cache keys are compared.
  EXPECT_NE(frame_->windowIcon().cacheKey(), plain.cacheKey());
  frame_->showNormal();
  QApplication::processEvents();
  EXPECT_FALSE(frame_->NewMailShown()) << "the user has seen it";
}

TEST_F(ClosingTest, ColumnWidthsLiveInTheTableOfContents) {
  StartFrame();
  CTocView* in = frame_->OpenMailboxWindow(GetInToc());
  const int cw = QFontMetrics(in->Table()->font()).averageCharWidth();
  // Widths are stored in average characters, so adding 10 * cw pixels should turn the stored 16
  // into 26.
  in->Table()->setColumnWidth(4, in->Table()->columnWidth(4) + 10 * cw);
  // The window is closed before the width is read back, so the value has to come from the table of
  // contents and not from the view.
  frame_->Execute(cmd::Close, false);
  QApplication::processEvents();
  CTocDoc* toc = OpenToc(MailDirectory() + "In.mbx");
  ASSERT_NE(toc, nullptr);
  EXPECT_EQ(toc->ColumnWidths()[4], 26) << "16 characters by default, now 10 more";
  CTocView* again = frame_->OpenMailboxWindow(toc);
  EXPECT_GE(again->Table()->columnWidth(4), 26 * cw);
}

TEST_F(ClosingTest, TabbedWindowsSettingShowsTabs) {
  // Set before StartFrame, so that it is in place when the main window is built.
  SetIniShort(setting::TabbedWindows, 1);
  StartFrame();
  EXPECT_EQ(frame_->ClientArea()->viewMode(), QMdiArea::TabbedView);
}

}  // namespace
}  // namespace tessel::ui
