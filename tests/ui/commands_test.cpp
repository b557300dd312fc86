// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTest>

#include <filesystem>
#include <sstream>

#include "UiFixture.h"
#include "frame/CommandTable.h"
#include "frame/Commands.h"
#include "frame/EditField.h"
#include "mailbox/TocView.h"
#include "message/CompMessageView.h"
#include "message/ReadMessageView.h"
#include "send/Queue.h"
#include "settings/Settings.h"
#include "store/Summary.h"

namespace tessel::ui {
namespace {

using test::ModalCloser;
using test::UiFixture;

/// Where a command is tried: which window is in front, and what it holds.
enum class Context { NoWindow, Mailbox, ReadMessage, Composition, OutMailbox };

// Tries menu commands against a real main window over a temporary mail directory. Prepare rebuilds
// windows, documents, files and settings for one context, so no command sees what an earlier one
// left behind. Snapshot turns the visible state into text, and a test compares the text from
// before and after a trigger. AlreadySo names the case where equal texts are correct. The frame
// and the window host come from UiFixture.
class CommandsTest : public UiFixture {
 protected:
  /// A fresh copy of the mail directory and a new main window, set up for the context.
  void Prepare(Context context) {
    // The old window goes first, then the documents it showed, then the files under them, so
    // nothing open outlives what it stands for.
    frame_.reset();
    CloseAllCompMessageDocs();
    CloseAllTocs();
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(Dir())) fs::remove_all(entry.path());
    // The copy is one level deep and takes regular files; copy_file throws on a subdirectory in
    // the test data.
    for (const auto& entry : fs::directory_iterator(fs::path(TESSEL_TEST_DATA) / "ui" / "maildir"))
      fs::copy_file(entry.path(), fs::path(Dir()) / entry.path().filename());
    // Settings, mailbox tree and recipient list are reached through free functions, not through
    // the frame, so a new window alone would keep what the last command did to them. The tree is
    // read again after the copy because it reflects the files on disk.
    ResetSettingsForTest();
    SetSettingsFiles(File("Tessel.ini"), "");
    ResetMailboxTree();
    RefreshTree(MailDirectory());
    TheRecipientList() = RecipientList();
    windowHost_.ClearRecords();
    StartWiredFrame();
    // A known text gives paste commands something to insert, and lets a copy show up as a changed
    // clipboard line in Snapshot.
    QApplication::clipboard()->setText(QStringLiteral("clip text"));
    switch (context) {
      case Context::NoWindow: break;
      case Context::Mailbox: {
        CTocView* in = frame_->OpenMailboxWindow(GetInToc());
        in->SelectLine(1);
        break;
      }
      case Context::ReadMessage: {
        frame_->OpenMessageWindow(GetInToc()->GetSummary(1));
        auto* read = qobject_cast<CReadMessageView*>(frame_->ActiveChildWidget());
        read->Text()->setFocus();
        QTextCursor cursor = read->Text()->textCursor();
        // The first call drops the anchor at 0 and the second moves the caret to 4, which selects
        // four characters. textCursor() returns a copy, so the selection takes effect with
        // setTextCursor.
        cursor.setPosition(0);
        cursor.setPosition(4, QTextCursor::KeepAnchor);
        read->Text()->setTextCursor(cursor);
        break;
      }
      case Context::Composition: {
        NewComposition({});
        auto* comp = qobject_cast<CCompMessageView*>(frame_->ActiveChildWidget());
        QLineEdit* to = comp->Field(HeaderField::To);
        to->setFocus();
        QTest::keyClicks(to, "friends");
        // Selects "fri" of "friends". As the selection is partial, a command that selects the
        // whole field still changes it, from 0-3 to 0-7.
        to->setSelection(0, 3);
        break;
      }
      case Context::OutMailbox: {
        // Two drafts with one line selected leave another line unselected, so selecting everything
        // is a visible change here too.
        for (const char* subject : {"Draft", "Another draft"}) {
          CompositionTexts texts;
          texts.to = "ann@example.org";
          texts.subject = subject;
          CCompMessageDoc* doc = NewComposition(texts, false);
          doc->SetModified();
          doc->OnSaveDocument();
          CloseCompMessageDoc(doc);
        }
        CTocView* out = frame_->OpenMailboxWindow(GetOutToc());
        out->SelectLine(0);
        break;
      }
    }
    // The commands are updated last, because whether they are enabled depends on the queue state,
    // focus and selection set up above.
    UpdateQueueState();
    QApplication::processEvents();
    frame_->UpdateCommands();
  }

  /// Setting the priority a message already has changes nothing, and rightly so.
  bool AlreadySo(int command) const {
    if (command < cmd::PriorityFirst || command > cmd::PriorityLast) return false;
    auto* child = dynamic_cast<ChildWindow*>(frame_->ActiveChildWidget());
    CSummary* summary = child ? child->WindowSummary() : nullptr;
    // In a mailbox window the selection decides, not the window's own summary; with nothing
    // selected the result is null and the method returns false.
    if (auto* view = qobject_cast<CTocView*>(frame_->ActiveChildWidget()))
      summary = view->SelectedSummaries().empty() ? nullptr : view->SelectedSummaries().front();
    // Commands count from PriorityFirst but priorities from 1: the command PriorityFirst + 2
    // matches a message whose m_Priority is 3.
    return summary && summary->m_Priority == command - cmd::PriorityFirst + 1;
  }

  /// Everything a command could change that a user would notice.
  std::string Snapshot() const {
    std::ostringstream out;
    out << frame_->isVisible() << ' ' << frame_->windowTitle().toStdString() << '\n';
    // Stacking order makes a command that merely raises another window change the text.
    for (QMdiSubWindow* sub : frame_->ClientArea()->subWindowList(QMdiArea::StackingOrder)) {
      QRect r = sub->geometry();
      out << sub->windowTitle().toStdString() << ' ' << r.x() << ',' << r.y() << ',' << r.width() << ','
          << r.height() << ' ' << sub->isMinimized() << '\n';
      // Summaries are written as addresses, which compare within one prepared state but mean
      // nothing after the next Prepare.
      if (auto* view = qobject_cast<CTocView*>(sub->widget()))
        for (CSummary* summary : view->SelectedSummaries()) out << "selected " << summary << '\n';
    }
    if (QMdiSubWindow* active = frame_->ClientArea()->activeSubWindow())
      out << "active " << active->windowTitle().toStdString() << '\n';
    for (CTocDoc* toc : OpenTocs()) {
      out << toc->GetTitle() << ' ' << toc->IsModified() << ':';
      for (const auto& s : toc->Summaries())
        out << ' ' << s->Subject() << '/' << s->m_State << '/' << s->m_Priority << '/' << s->m_Flags;
      out << '\n';
    }
    // Name and size reveal a file that was created, removed or changed in length; anything but a
    // regular file counts as 0.
    for (const auto& entry : std::filesystem::directory_iterator(Dir()))
      out << entry.path().filename().string() << ' '
          << (entry.is_regular_file() ? std::filesystem::file_size(entry.path()) : 0) << '\n';
    // These counters let a command pass whose whole effect is a dialog, a password request or a
    // beep.
    out << "dialogs " << windowHost_.Dialogs().size() << ' ' << windowHost_.PasswordRequests().size() << ' '
        << closer_.Closed() << ' ' << windowHost_.Beeps() << '\n';
    out << "clipboard " << QApplication::clipboard()->text().toStdString() << '\n';
    EditField field = EditField::Focused();
    out << "field " << field.Text() << ' ' << field.SelectionStart() << '-' << field.SelectionEnd() << '\n';
    out << "queue " << QueueState() << '\n';
    for (const auto& item : frame_->Runtime().Items()) out << item->text.toStdString() << '\n';
    return out.str();
  }

  ModalCloser closer_;
};

// Labels the failing context in test traces. Without a default case, a compiler can warn when a
// new Context has no name here.
const char* ContextName(Context context) {
  switch (context) {
    case Context::NoWindow: return "no window";
    case Context::Mailbox: return "mailbox window";
    case Context::ReadMessage: return "received message";
    case Context::Composition: return "composition";
    case Context::OutMailbox: return "Out mailbox";
  }
  return "";
}

// Every command of the menus is either disabled or does something the user can see.
TEST_F(CommandsTest, EveryEnabledCommandActs) {
  for (Context context : {Context::NoWindow, Context::Mailbox, Context::ReadMessage, Context::Composition,
                          Context::OutMailbox}) {
    for (const CommandEntry& entry : CommandTable()) {
      // Prepared again for each command, since the one before may have closed windows, moved
      // messages or changed settings.
      Prepare(context);
      QAction* action = frame_->Command(entry.command);
      ASSERT_NE(action, nullptr) << entry.command;
      // A disabled command already meets the rule, so it is skipped like a priority the message
      // already has.
      if (!action->isEnabled() || AlreadySo(entry.command)) continue;
      SCOPED_TRACE(std::string(ContextName(context)) + ": " + action->text().toStdString());
      std::string before = Snapshot();
      action->trigger();
      // Runs the event loop briefly, so that effects arriving through posted events or short
      // timers are in the second snapshot.
      QTest::qWait(15);
      EXPECT_NE(Snapshot(), before) << "enabled, but nothing happened";
    }
  }
}

// The commands other windows provide stay disabled until their room fills the slot, and then run it.
TEST_F(CommandsTest, RegistryCommandsAreDisabledUntilFilled) {
  // Uses StartFrame and not the StartWiredFrame of Prepare: the slots must still be empty for the
  // first loop to hold.
  StartFrame();
  const int registered[] = {cmd::Settings, cmd::Nicknames, cmd::Ph, cmd::Signature, cmd::Mailboxes, cmd::Find,
                       cmd::Print,    cmd::PrintSetup};
  for (int command : registered) EXPECT_FALSE(frame_->Command(command)->isEnabled()) << command;
  int runs = 0;
  for (int command : registered) WindowRegistry::Instance().SetCommand(command, [&runs](bool) { ++runs; });
  // Filling a slot is followed by an explicit update, after which the actions must be enabled.
  frame_->UpdateCommands();
  for (int command : registered) {
    ASSERT_TRUE(frame_->Command(command)->isEnabled()) << command;
    frame_->Command(command)->trigger();
  }
  // Each of the eight handlers adds one, so eight triggers must give 8.
  EXPECT_EQ(runs, static_cast<int>(std::size(registered)));
}

// Reply To and Redirect To are off in Out and in a composition; Forward To stays on.
TEST_F(CommandsTest, RecipientMenusFollowTheActiveWindow) {
  struct Row {
    Context context;
    bool reply, forward;
  };
  // The reply column serves both Reply To and Redirect To. The Composition row, for example,
  // expects those two disabled and Forward To enabled.
  const Row rows[] = {{Context::Mailbox, true, true},
                      {Context::OutMailbox, false, true},
                      {Context::Composition, false, true},
                      {Context::ReadMessage, true, true},
                      {Context::NoWindow, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(ContextName(row.context));
    Prepare(row.context);
    for (auto [which, expected] : {std::pair{kReplyTo, row.reply}, std::pair{kRedirectTo, row.reply},
                                   std::pair{kForwardTo, row.forward}}) {
      QMenu* menu = frame_->Runtime().RuntimeMenu(which);
      // The menu is never opened; emitting the signal by hand runs whatever refreshes its entries
      // before they are read.
      emit menu->aboutToShow();
      // Stops the test on an empty menu, where front() would be undefined.
      ASSERT_FALSE(menu->actions().isEmpty());
      EXPECT_EQ(menu->actions().front()->isEnabled(), expected) << which;
    }
  }
}

}  // namespace
}  // namespace tessel::ui
