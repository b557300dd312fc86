// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QMdiSubWindow>
#include <QTest>

#include "UiFixture.h"
#include "mailbox/TocTable.h"
#include "mailbox/TocView.h"
#include "message/ReadMessageView.h"
#include "store/Summary.h"
#include "store/TocDoc.h"

namespace tessel::ui {
namespace {

using test::UiFixture;

class MessageWindowTest : public UiFixture {
 protected:
  /// The frame of the active child window.
  QMdiSubWindow* ActiveFrame() const { return frame_->ClientArea()->activeSubWindow(); }
  /// Double-clicks the middle of a child frame's title bar.
  static void DoubleClickTitle(QMdiSubWindow* frame, Qt::KeyboardModifiers modifiers) {
    const QPoint title(frame->width() / 2, frame->widget()->geometry().top() / 2);
    QTest::mouseMove(frame, title);  // the frame learns which part of its title bar is under the mouse
    QTest::mouseDClick(frame, Qt::LeftButton, modifiers, title);
    QApplication::processEvents();
  }
};

TEST_F(MessageWindowTest, CtrlDoubleClickOnTheTitleBarShowsTheMessagesLineAlone) {
  StartFrame();
  CTocDoc* in = GetInToc();
  for (bool mailboxOpen : {false, true}) {
    SCOPED_TRACE(mailboxOpen ? "mailbox window already open, other lines selected" : "mailbox window closed");
    if (mailboxOpen) {
      CTocView* view = frame_->OpenMailboxWindow(in);
      view->Table()->selectAll();
      ASSERT_GT(view->SelectedSummaries().size(), 2u);
    }
    ASSERT_TRUE(frame_->OpenMessageWindow(in->GetSummary(2)));
    QMdiSubWindow* message = ActiveFrame();
    ASSERT_NE(qobject_cast<CReadMessageView*>(message->widget()), nullptr);
    DoubleClickTitle(message, Qt::ControlModifier);
    auto* view = qobject_cast<CTocView*>(frame_->ActiveChildWidget());
    ASSERT_NE(view, nullptr) << "the mailbox window comes forward";
    EXPECT_EQ(&view->Toc(), in);
    ASSERT_EQ(view->SelectedSummaries().size(), 1u);
    EXPECT_EQ(view->SelectedSummaries()[0], in->GetSummary(2));
    EXPECT_FALSE(message->isMaximized()) << "the gesture does not also maximize the message window";
    EXPECT_EQ(frame_->ClientArea()->subWindowList().size(), 2u) << "one mailbox window, one message window";
    message->close();
    QApplication::processEvents();
  }
}

TEST_F(MessageWindowTest, DoubleClickWithoutCtrlOrInTheTextOpensNoMailboxWindow) {
  StartFrame();
  ASSERT_TRUE(frame_->OpenMessageWindow(GetInToc()->GetSummary(0)));
  QMdiSubWindow* message = ActiveFrame();
  DoubleClickTitle(message, Qt::NoModifier);
  QTest::mouseDClick(message, Qt::LeftButton, Qt::ControlModifier, message->widget()->geometry().center());
  QApplication::processEvents();
  EXPECT_EQ(frame_->ClientArea()->subWindowList().size(), 1u);
}

}  // namespace
}  // namespace tessel::ui
