// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QTest>

#include "UiFixture.h"
#include "frame/Commands.h"
#include "frame/HelpWindow.h"
#include "mailbox/TocModel.h"
#include "mailbox/TocTable.h"
#include "mailbox/TocView.h"
#include "message/CompMessageView.h"
#include "message/ReadMessageView.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/MailboxMap.h"
#include "store/Summary.h"
#include "UiStrings.h"

#include <filesystem>

namespace tessel::ui {
namespace {

using test::UiFixture;

// Drives the whole main window through keys, menu actions and Execute calls, then checks the
// mailboxes, message windows and settings that result. Tests write settings, mailbox files or the
// mailbox map first where startup has to see them, then call StartFrame. Many open the In mailbox
// with OpenIn and go on from the CTocView it returns. The flag given to Execute stands for the
// Shift key. Tests look at the outcome through the mailbox's own summaries as well as through the
// widgets, so a list and its store have to agree.
class WindowsTest : public UiFixture {
 protected:
  // The result is null when the active child is not a mailbox list, so callers check it before
  // use.
  CTocView* OpenIn() {
    QTest::keyClick(frame_.get(), Qt::Key_I, Qt::ControlModifier);
    return qobject_cast<CTocView*>(frame_->ActiveChildWidget());
  }
};

TEST_F(WindowsTest, CtrlIOpensInWithTheLastMessageSelected) {
  StartFrame();
  CTocView* in = OpenIn();
  ASSERT_NE(in, nullptr);
  EXPECT_TRUE(in->Toc().IsIn());
  ASSERT_EQ(in->Model()->rowCount(), 5);
  ASSERT_EQ(in->SelectedSummaries().size(), 1u);
  EXPECT_EQ(in->SelectedSummaries()[0]->Subject(), "Welcome to the team");
  EXPECT_EQ(in->Model()->data(in->Model()->index(0, TocModel::Who), Qt::DisplayRole).toString(), "Zoe Quinn");
  EXPECT_EQ(in->Model()->data(in->Model()->index(0, TocModel::Status), Qt::DisplayRole).toString(),
            QString(QChar(0x25CF)))
      << "an unread message shows the filled circle";
  // The button's text holds several figures separated by "&"; the part before the first one is the
  // number of messages.
  EXPECT_EQ(in->SizeButton()->text().section('&', 0, 0), "5");
}

TEST_F(WindowsTest, TransferMenuMovesAndShiftCopies) {
  StartFrame();
  CTocView* in = OpenIn();
  ASSERT_NE(in, nullptr);
  in->SelectLine(0);
  QAction* toWork = RuntimeAction(QStringLiteral("-> Work"));
  ASSERT_NE(toWork, nullptr);
  // The commands are brought up to date after the selection changes, because triggering a disabled
  // QAction does nothing.
  frame_->UpdateCommands();
  toWork->trigger();
  CTocDoc* work = OpenToc(MailDirectory() + "Work.mbx");
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(Subjects(*work).back(), "Lunch on Friday?");
  EXPECT_EQ(in->Toc().NumSums(), 4) << "a transfer moves";
  in->SelectLine(0);
  // The menu action carries its command number as data; running that number directly is the way to
  // pass Shift along.
  frame_->Execute(toWork->data().toInt(), true);
  EXPECT_EQ(in->Toc().NumSums(), 4) << "with Shift it copies";
  // Work began with one message and gained the moved one and the copied one: 1 + 1 + 1 = 3.
  EXPECT_EQ(work->NumSums(), 3);
}

TEST_F(WindowsTest, DropFromAnotherMailboxMovesTheSelection) {
  StartFrame();
  CTocView* in = OpenIn();
  ASSERT_NE(in, nullptr);
  in->SelectLine(1);
  CTocView* work = frame_->OpenMailboxWindow(OpenToc(MailDirectory() + "Work.mbx"));
  ASSERT_NE(work, nullptr);
  // No indexes are passed, yet the drop has to move the line selected in the In window.
  QMimeData* data = in->Model()->mimeData({});
  QDropEvent drop(QPointF(10, 10), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(work->Table()->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted()) << "another mailbox's messages may be dropped";
  QApplication::sendEvent(work->Table()->viewport(), &drop);
  // No QDrag took over the data, so the test owns it, and both events must have been handled
  // before it goes.
  delete data;
  EXPECT_EQ(Subjects(work->Toc()).back(), "Re: Project plan");
  EXPECT_EQ(in->Toc().NumSums(), 4);
}

TEST_F(WindowsTest, SortReordersTheListAndShiftSortsDescending) {
  StartFrame();
  CTocView* in = OpenIn();
  ASSERT_NE(in, nullptr);
  frame_->UpdateCommands();
  frame_->Command(cmd::SortSubject)->trigger();
  // "Re: Project plan" sorts as "Project plan"; "Fwd: Re: Parking" keeps its "Re:" after the "Fwd:".
  EXPECT_EQ(Subjects(in->Toc()), (std::vector<std::string>{"Lunch on Friday?", "Minutes of the meeting",
                                                           "Re: Project plan", "Fwd: Re: Parking",
                                                           "Welcome to the team"}));
  // Sorting changes the mailbox itself and not just the view, so the mailbox must count as
  // modified.
  EXPECT_TRUE(in->Toc().IsModified()) << "the new order is written back";
  EXPECT_EQ(in->SelectedSummaries().size(), 1u);
  EXPECT_EQ(in->SelectedSummaries()[0]->Subject(), "Welcome to the team") << "the selection follows its message";
  EXPECT_EQ(in->Model()->data(in->Model()->index(0, TocModel::Subject), Qt::DisplayRole).toString(),
            "Lunch on Friday?");
  frame_->Execute(cmd::SortDate, true);
  EXPECT_EQ(Subjects(in->Toc()).front(), "Welcome to the team") << "Shift gives newest first";
  frame_->Execute(cmd::SortPriority, false);
  EXPECT_EQ(Subjects(in->Toc()).front(), "Lunch on Friday?");
  EXPECT_EQ(Subjects(in->Toc()).back(), "Fwd: Re: Parking");
}

// The list sorts by what its columns show: encoded words decoded, a decoded "Re:" passed over.
TEST_F(WindowsTest, SortFollowsTheDecodedColumns) {
  StartFrame();
  std::string mbox;
  // Sorted by their raw text, the encoded words would come before the plain ones, since "="
  // precedes the letters in ASCII. The expected orders below therefore hold only if decoding comes
  // first.
  for (const auto& [who, subject] : std::vector<std::pair<std::string, std::string>>{
           {"=?utf-8?q?=C3=96zil?= <o@x>", "=?utf-8?q?Re=3A_Birne?="},
           {"Bert <b@x>", "=?utf-8?q?Zitrone?="},
           {"=?utf-8?b?QW5uYQ==?= <a@x>", "Apfel"},
           {"Carl <c@x>", "Mango"}})
    mbox += "From ???@??? Tue Mar 05 09:04:05 1996\r\nFrom: " + who + "\r\nSubject: " + subject +
            "\r\nDate: Tue, 5 Mar 1996 09:04:05 -0800\r\n\r\nx\r\n";
  WriteFile("Fruit.mbx", mbox);
  CTocView* view = frame_->OpenMailboxWindow(OpenToc(MailDirectory() + "Fruit.mbx", "Fruit"));
  ASSERT_NE(view, nullptr);
  // Reads a column from top to bottom through the display role, so the test compares what the user
  // sees and not the stored header text.
  const auto shown = [&](int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < view->Model()->rowCount(); ++row)
      texts.push_back(view->Model()->data(view->Model()->index(row, column), Qt::DisplayRole).toString().toStdString());
    return texts;
  };
  frame_->UpdateCommands();
  frame_->Command(cmd::SortSubject)->trigger();
  // "Re: Birne" is shown with its prefix but sorted under B, which puts it between Apfel and
  // Mango.
  EXPECT_EQ(shown(TocModel::Subject), (std::vector<std::string>{"Apfel", "Re: Birne", "Mango", "Zitrone"}));
  frame_->Command(cmd::SortWho)->trigger();
  // The two escapes are the UTF-8 bytes of "Ö". A hex escape runs on as long as hex digits follow,
  // and the "z" ends it.
  EXPECT_EQ(shown(TocModel::Who), (std::vector<std::string>{"Anna", "Bert", "Carl", "\xC3\x96zil"}));
}

TEST_F(WindowsTest, EndEnterCtrlRMakesAReplyToTheSender) {
  StartFrame();
  CTocView* in = OpenIn();
  ASSERT_NE(in, nullptr);
  QTest::keyClick(in->Table(), Qt::Key_Home);
  // End selects the last of the five lines, so Return opens "Welcome to the team".
  QTest::keyClick(in->Table(), Qt::Key_End);
  QTest::keyClick(in->Table(), Qt::Key_Return);
  auto* read = qobject_cast<CReadMessageView*>(frame_->ActiveChildWidget());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->WindowSummary()->Subject(), "Welcome to the team");
  EXPECT_EQ(read->WindowSummary()->m_State, kStatusRead) << "opening marks the message read";
  // The key goes to the text inside the window, so the shortcut has to work while that widget has
  // the focus.
  QTest::keyClick(read->Text(), Qt::Key_R, Qt::ControlModifier);
  auto* reply = qobject_cast<CCompMessageView*>(frame_->ActiveChildWidget());
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->Field(HeaderField::To)->text().toStdString(), "Carol Diaz <carol@example.com>");
  EXPECT_EQ(reply->Field(HeaderField::Subject)->text().toStdString(), "Re: Welcome to the team");
  EXPECT_TRUE(reply->Body()->toPlainText().contains(QStringLiteral(">Welcome aboard!")))
      << reply->Body()->toPlainText().toStdString();
  EXPECT_EQ(read->WindowSummary() ? 0 : 1, 0);
}

TEST_F(WindowsTest, ReceivedWindowHidesTabooHeadersUntilBlahBlahBlah) {
  StartFrame();
  CTocView* in = OpenIn();
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(frame_->OpenMessageWindow(in->Toc().GetSummary(0)));
  auto* read = qobject_cast<CReadMessageView*>(frame_->ActiveChildWidget());
  ASSERT_NE(read, nullptr);
  QString shown = read->Text()->toPlainText();
  EXPECT_FALSE(shown.contains(QStringLiteral("Received:")));
  // "envelope-from" stands on a continuation line, so dropping only the line that starts with
  // "Received:" would leave it in view.
  EXPECT_FALSE(shown.contains(QStringLiteral("envelope-from"))) << "continuation lines go with their header";
  EXPECT_FALSE(shown.contains(QStringLiteral("Message-Id")));
  EXPECT_TRUE(shown.contains(QStringLiteral("Subject: Lunch on Friday?")));
  // The same window must redraw its text with the hidden headers when the button is pressed; it is
  // not opened again.
  read->HeadersButton()->click();
  EXPECT_TRUE(read->Text()->toPlainText().contains(QStringLiteral("envelope-from")));
  EXPECT_EQ(read->PriorityBox()->currentIndex(), 1);
}

TEST_F(WindowsTest, NewMessageQueuesWithCtrlE) {
  StartFrame();
  // With immediate sending off, the button reads "Queue" and Ctrl+E leaves the message in Out as
  // queued. The setting is written before the message window is created.
  SetIniShort(setting::ImmediateSend, 0);
  QTest::keyClick(frame_.get(), Qt::Key_N, Qt::ControlModifier);
  auto* comp = qobject_cast<CCompMessageView*>(frame_->ActiveChildWidget());
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(comp->Field(HeaderField::From)->text().toStdString(), "Pat Example <pat@example.org>");
  EXPECT_EQ(comp->SendButton()->text(), "Queue");
  QWidget* child = comp->parentWidget();
  // The subwindow around the view is made about 40 characters wide; the pending events then run,
  // so the layout has settled before the button is checked.
  child->resize(comp->fontMetrics().averageCharWidth() * 40, child->height());
  QApplication::processEvents();
  EXPECT_TRUE(comp->SendButton()->isVisible()) << "a narrow window still shows the button that sends";
  QTest::keyClicks(comp->Field(HeaderField::To), "friends@example.org");
  QTest::keyClicks(comp->Field(HeaderField::Subject), "Plans");
  QTest::keyClicks(comp->Body(), "See you there.");
  QTest::keyClick(comp->Body(), Qt::Key_E, Qt::ControlModifier);
  CTocDoc* out = GetOutToc();
  ASSERT_NE(out, nullptr);
  // Out holds just this message, so index 0 below is the one typed here.
  ASSERT_EQ(out->NumSums(), 1);
  EXPECT_EQ(out->GetSummary(0)->m_State, kStatusQueued);
  EXPECT_EQ(out->GetSummary(0)->Subject(), "Plans");
  EXPECT_TRUE(Windows().empty()) << "queueing closes the window";
}

TEST_F(WindowsTest, OpenWindowListBringsBackTheSameWindows) {
  StartFrame();
  CTocView* in = OpenIn();
  ASSERT_NE(in, nullptr);
  frame_->OpenMailboxWindow(OpenToc(MailDirectory() + "Work.mbx"));
  ASSERT_TRUE(frame_->OpenMessageWindow(in->Toc().GetSummary(2)));
  // Closing, destroying the frame and dropping the open mailboxes imitates leaving the program.
  // The second StartFrame then has only what was written to disk to work from.
  frame_->close();
  frame_.reset();
  CloseAllTocs();
  StartFrame();
  // Starting alone opens no windows; RestoreOpenWindows is a separate step.
  EXPECT_TRUE(Windows().empty());
  frame_->RestoreOpenWindows();
  std::vector<QWidget*> windows = Windows();
  ASSERT_EQ(windows.size(), 3u);
  auto* first = qobject_cast<CTocView*>(windows[0]);
  auto* second = qobject_cast<CTocView*>(windows[1]);
  auto* third = qobject_cast<CReadMessageView*>(windows[2]);
  // Checks the three casts together, before any of the pointers is used.
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->Toc().GetTitle(), "In");
  EXPECT_EQ(second->Toc().GetTitle(), "Work");
  EXPECT_EQ(third->WindowSummary()->Subject(), "Minutes of the meeting") << "the active window comes back on top";
}

TEST_F(WindowsTest, ShiftExitWritesTheListAndKeepsRunning) {
  StartFrame();
  OpenIn();
  frame_->Execute(cmd::Exit, true);
  EXPECT_TRUE(frame_->isVisible());
  // With Shift, Exit must write the window list at once although the frame stays open, so the
  // entry is looked for in the settings file itself.
  EXPECT_NE(ReadFile(File("Tessel.ini")).find("OpenWindow1=2,1,In.mbx,In"), std::string::npos)
      << ReadFile(File("Tessel.ini"));
}

TEST_F(WindowsTest, DeleteOfAnUnreadMessageAsksOnce) {
  StartFrame();
  CTocView* in = OpenIn();
  ASSERT_NE(in, nullptr);
  // The answers are used in order: the first Delete is cancelled, the second confirmed.
  windowHost_.AnswerCaption("Delete Messages", {kButtonCancel, kButtonOk});
  QTest::keyClick(in->Table(), Qt::Key_Delete);
  EXPECT_EQ(in->Toc().NumSums(), 5) << "Cancel changes nothing";
  QTest::keyClick(in->Table(), Qt::Key_Delete);
  EXPECT_EQ(in->Toc().NumSums(), 4);
  EXPECT_EQ(GetTrashToc()->NumSums(), 1);
  // Two key presses gave two dialogs, so neither asked twice.
  EXPECT_EQ(windowHost_.Dialogs().size(), 2u);
}

TEST_F(WindowsTest, MailboxMenusMirrorTheTreeAndKeepTheirAmpersands) {
  namespace fs = std::filesystem;
  // The map is changed on disk before StartFrame, so that the menus are built from a tree that
  // already has the new entries.
  CMailboxMap top(Dir());
  ASSERT_TRUE(top.LoadMap());
  MapEntry rd{"R&D", "", EntryKind::Mailbox, UnreadState::Unknown};
  // ChooseFileName fills in rd.fileName, which was empty until now and is needed to create the
  // file below.
  ASSERT_TRUE(top.ChooseFileName(rd));
  WriteFile(rd.fileName, "");
  top.AddEntry(rd);
  MapEntry folder{"Projects", "", EntryKind::Folder, UnreadState::Unknown};
  ASSERT_TRUE(top.ChooseFileName(folder));
  fs::create_directory(Dir() + folder.fileName);
  WriteFile(folder.fileName + "/Alpha.mbx", "");
  top.AddEntry(folder);
  ASSERT_TRUE(top.WriteMap());
  // The tree is reset and read again because it could still describe the map as it was before
  // WriteMap.
  ResetMailboxTree();
  RefreshTree(MailDirectory());
  StartFrame();
  QMenu* mailbox = frame_->Menu(str::MailboxMenu);
  std::vector<std::string> texts;
  // The empty string in the expected list is the separator, whose action has no text.
  for (QAction* action : mailbox->actions()) texts.push_back(action->text().toStdString());
  // Mailboxes come before folders; a name's "&" is doubled, so the menu shows it as it is.
  EXPECT_EQ(texts, (std::vector<std::string>{"&In", "&Out", "&Trash", "", "&New...", "R&&D", "Work", "Projects"}));
  QAction* in = mailbox->actions().front();
  EXPECT_EQ(in->data().toInt(), cmd::FirstDynamic) << "In is always the first run-time number";
  QAction* projects = RuntimeAction(QStringLiteral("-> Alpha"));
  ASSERT_NE(projects, nullptr) << "a folder's mailboxes are in its submenu";
  // The transfer item is looked up with the doubled "&" as well, since the lookup goes by the
  // action's text.
  QAction* toRd = RuntimeAction(QStringLiteral("-> R&&D"));
  ASSERT_NE(toRd, nullptr);
  CTocView* inView = OpenIn();
  ASSERT_NE(inView, nullptr);
  inView->SelectLine(0);
  toRd->trigger();
  // The transferred message is the only one in R&D, as its file was created empty.
  EXPECT_EQ(OpenToc(Dir() + rd.fileName)->NumSums(), 1);
}

TEST_F(WindowsTest, MessagesOpenedTogetherCascadeAndShiftShowsAllHeaders) {
  StartFrame();
  CTocView* in = OpenIn();
  ASSERT_NE(in, nullptr);
  in->Table()->selectAll();
  QTest::keyClick(in->Table(), Qt::Key_Return, Qt::ShiftModifier);
  std::vector<QWidget*> windows = Windows();
  // Six windows are the list itself and one for each of the five messages.
  ASSERT_EQ(windows.size(), 6u);
  std::vector<QPoint> places;
  // Counting starts at 1 to pass over the mailbox list, which was opened first.
  for (size_t i = 1; i < windows.size(); ++i) {
    auto* read = qobject_cast<CReadMessageView*>(windows[i]);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->HeadersButton()->isChecked()) << "Shift opens them with every header line";
    // The position is taken from the parent, the MDI subwindow, because the view's own position is
    // relative to that frame.
    places.push_back(windows[i]->parentWidget()->pos());
  }
  // Opened from the bottom of the list up, each one down and right of the one before.
  for (size_t i = 1; i < places.size(); ++i) {
    EXPECT_GT(places[i].x(), places[i - 1].x());
    EXPECT_GT(places[i].y(), places[i - 1].y());
  }
  // The list is opened from the bottom up, so the top line's message ends up in the last window.
  EXPECT_EQ(qobject_cast<CReadMessageView*>(windows.back())->WindowSummary()->Subject(), "Lunch on Friday?");
}

TEST_F(WindowsTest, InsertRecipientAddsACommaAfterAnAddress) {
  struct Row {
    const char* typed;
    const char* result;
  } rows[] = {
      {"ann@example.org", "ann@example.org,friends@example.org"},
      {"ann@example.org,  ", "ann@example.org,  friends@example.org"},
      {"", "friends@example.org"},
  };
  StartFrame();
  QTest::keyClick(frame_.get(), Qt::Key_N, Qt::ControlModifier);
  auto* comp = qobject_cast<CCompMessageView*>(frame_->ActiveChildWidget());
  ASSERT_NE(comp, nullptr);
  QLineEdit* to = comp->Field(HeaderField::To);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    // The recipient is inserted into the field that has the focus.
    to->setFocus();
    to->clear();
    QTest::keyClicks(to, row.typed);
    QMenu* insert = frame_->Runtime().RuntimeMenu(kInsertRecipient);
    // The menu is never popped up here, so the signal is sent by hand before its items are read.
    emit insert->aboutToShow();
    ASSERT_EQ(insert->actions().front()->text(), "friends@example.org");
    // Triggering a disabled action would do nothing and leave the field as typed, so this is
    // checked first.
    ASSERT_TRUE(insert->actions().front()->isEnabled());
    insert->actions().front()->trigger();
    EXPECT_EQ(to->text().toStdString(), row.result);
  }
}

TEST_F(WindowsTest, ArrowsInAMessageWindowOpenTheNeighbour) {
  // Written before StartFrame, so that plain arrow keys are turned on from the beginning.
  SetIniShort(setting::PlainArrows, 1);
  StartFrame();
  CTocView* in = OpenIn();
  ASSERT_NE(in, nullptr);
  // Index 2 is "Minutes of the meeting"; the Right key should move on to index 3, "Fwd: Re:
  // Parking".
  ASSERT_TRUE(frame_->OpenMessageWindow(in->Toc().GetSummary(2)));
  auto* read = qobject_cast<CReadMessageView*>(frame_->ActiveChildWidget());
  ASSERT_NE(read, nullptr);
  QTest::keyClick(read->Text(), Qt::Key_Right);
  // Pending events run before the windows are counted. From here on the test uses next and not
  // read, whose window is expected to be closed.
  QApplication::processEvents();
  auto* next = qobject_cast<CReadMessageView*>(frame_->ActiveChildWidget());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->WindowSummary()->Subject(), "Fwd: Re: Parking");
  // The two windows are the In list and the newly opened message.
  EXPECT_EQ(Windows().size(), 2u) << "the window it came from closed";
  EXPECT_EQ(in->SelectedSummaries()[0]->Subject(), "Fwd: Re: Parking") << "its line alone is selected";
}

TEST_F(WindowsTest, MenuItemsShowTheirPromptsAndKeys) {
  StartFrame();
  struct Row {
    int command;
    const char* text;
    const char* prompt;
    std::vector<QKeySequence> keys;
  } rows[] = {
      {cmd::Reply, "&Reply", "Reply to the current message(s) (hold down Shift to toggle between Reply and Reply All)",
       {QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)}},
      {cmd::Copy, "&Copy", "Copy the selection and put it on the Clipboard",
       {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
        QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
      {cmd::SendToBack, "Send To &Back", "Send the active window to the back of all displayed windows",
       {QKeySequence(Qt::CTRL | Qt::Key_F6), QKeySequence(Qt::CTRL | Qt::Key_B)}},
      {cmd::HelpContents, "&Contents", "List Help topics", {QKeySequence(Qt::Key_F1)}},
  };
  for (const Row& row : rows) {
    QAction* action = frame_->Command(row.command);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text().toStdString(), row.text);
    EXPECT_EQ(action->statusTip().toStdString(), row.prompt);
    // The lists are compared in order, and Qt treats the first shortcut as the primary one, so
    // swapping two keys fails the test.
    EXPECT_EQ(action->shortcuts(), QList<QKeySequence>(row.keys.begin(), row.keys.end()));
  }
  EXPECT_EQ(frame_->Command(cmd::Delete)->toolTip(), "Delete") << "a toolbar tip is the text after the newline";
}

TEST_F(WindowsTest, F1ShowsTheGuide) {
  StartFrame();
  // The key is sent to the frame and not to a child, so help must open with no other window
  // active.
  QTest::keyClick(frame_.get(), Qt::Key_F1);
  auto* help = qobject_cast<HelpWindow*>(frame_->ActiveChildWidget());
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->Text()->toPlainText().startsWith(QStringLiteral("# Tessel")));
}

}  // namespace
}  // namespace tessel::ui
