// SPDX-License-Identifier: MIT
// The windows of the Special, Window and Edit > Find menus, reached through the main window's commands.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <set>
#include <string>

#include "UiFixture.h"
#include "cli/CliRunner.h"
#include "UiStrings.h"
#include "WindowTestSupport.h"
#include "find/FindWindow.h"
#include "frame/ChildWindow.h"
#include "mailbox/TocView.h"
#include "mailboxes/MailboxesWindow.h"
#include "nicknames/NicknamesDoc.h"
#include "store/MailboxOps.h"
#include "message/CompMessageView.h"
#include "message/ReadMessageView.h"
#include "send/Queue.h"
#include "frame/CoreText.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/text/TextFileView.h"
#include "ui/tools/NicknamesWindow.h"
#include "ui/tools/PhWindow.h"

namespace tessel::ui {
namespace {

using test::ChildWithText;
using test::WhenDialog;

class RoomWiringTest : public test::UiFixture {
 protected:
  // The address book is loaded once per run: each test reads its own copy of the mail directory's.
  RoomWiringTest() { CloseNicknames(); }
  ~RoomWiringTest() override {
    frame_.reset();
    CloseNicknames();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void Run(int command) {
    QAction* action = frame_->Command(command);
    ASSERT_NE(action, nullptr) << command;
    frame_->UpdateCommands();
    ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
    action->trigger();
    QApplication::processEvents();
  }
  std::multiset<int> Kinds() const {
    std::multiset<int> kinds;
    for (QWidget* widget : Windows())
      if (auto* child = dynamic_cast<ChildWindow*>(widget)) kinds.insert(static_cast<int>(child->Kind()));
    return kinds;
  }
  std::string FindText() const {
    return FindWindow::Instance() ? FindWindow::Instance()->findChild<QLineEdit*>()->text().toStdString() : "";
  }
  /// A text typed into the Find window, and what the message window selects at Find and then at each Next.
  struct FindRow {
    QString typed;
    std::vector<QString> selected;
  };
  void ExpectFindSelects(FindWindow& find, const std::vector<FindRow>& rows) {
    for (const FindRow& row : rows) {
      SCOPED_TRACE(row.typed.toStdString());
      find.findChild<QLineEdit*>()->setText(row.typed);
      for (std::size_t i = 0; i < row.selected.size(); ++i) {
        ChildWithText<QPushButton>(find, i == 0 ? "&Find" : "&Next")->click();
        QApplication::processEvents();
        auto* read = qobject_cast<CReadMessageView*>(frame_->ActiveChildWidget());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->Text()->textCursor().selectedText(), row.selected[i]);
      }
    }
  }
  static bool HasEntry(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
      if (action->text() == text) return true;
    return false;
  }
};

// Each command opens its single window in the client area, and a second time only brings it forward.
TEST_F(RoomWiringTest, EachCommandOpensItsWindowThroughTheFrame) {
  StartWiredFrame();
  const struct {
    int command;
    WindowKind kind;
  } rows[] = {{cmd::Nicknames, WindowKind::Nicknames}, {cmd::Ph, WindowKind::Ph},
              {cmd::Signature, WindowKind::Signature}, {cmd::Mailboxes, WindowKind::Mailboxes},
              {cmd::Find, WindowKind::Find}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    Run(row.command);
    EXPECT_EQ(frame_->ActiveWindowKind(), row.kind);
  }
  for (const auto& row : rows) Run(row.command);
  EXPECT_EQ(Kinds().size(), std::size(rows)) << "no window is opened twice";
  EXPECT_TRUE(std::filesystem::exists(File("signatur.pce"))) << "the signature file is made when missing";
  // Ctrl+W closes them one by one, front first.
  for (size_t left = std::size(rows); left > 0; --left) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : frame_.get(), Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Kinds().size(), left - 1);
  }

  // Settings is modal over the main window.
  QString shown;
  WhenDialog([&](QDialog& dialog) {
    shown = qobject_cast<CSettingsDialog*>(&dialog) ? dialog.windowTitle() : QString();
    dialog.reject();
  });
  Run(cmd::Settings);
  EXPECT_FALSE(shown.isEmpty());
}

// Send Immediately set in the Settings dialog renames an open composition's Send/Queue button and the menu item.
TEST_F(RoomWiringTest, SettingsChangesReachTheOpenWindows) {
  SetIniShort(setting::ImmediateSend, 0);
  StartWiredFrame();
  Run(cmd::NewMessage);
  auto* comp = qobject_cast<CCompMessageView*>(frame_->ActiveChildWidget());
  ASSERT_NE(comp, nullptr);
  const QString queue = comp->SendButton()->text();
  constexpr int kSendingMail = 4;
  WhenDialog([](QDialog& dialog) {
    auto& settings = static_cast<CSettingsDialog&>(dialog);
    ASSERT_TRUE(settings.SelectCategory(kSendingMail));
    auto* box = settings.CurrentPage()->findChild<QCheckBox*>(QStringLiteral("ImmediateSend"));
    ASSERT_NE(box, nullptr);
    box->click();
    dialog.accept();
  });
  Run(cmd::Settings);
  EXPECT_EQ(GetIniShort(setting::ImmediateSend), 1);
  EXPECT_NE(comp->SendButton()->text(), queue);
  EXPECT_EQ(comp->SendButton()->text().toStdString(), SendQueueCaption());
  EXPECT_EQ(frame_->Command(cmd::SendImmediately)->text(), MenuText(str::SendImmediatelyText));
}

// A mailbox made, renamed and removed in the Mailboxes window shows at once in the Mailbox and Transfer menus.
TEST_F(RoomWiringTest, MailboxesWindowOperationsChangeTheRuntimeMenus) {
  StartWiredFrame();
  Run(cmd::Mailboxes);
  MailboxesWindow* window = MailboxesWindow::Instance();
  ASSERT_NE(window, nullptr);
  QMenu* mailboxMenu = frame_->Menu(str::MailboxMenu);
  QMenu* transferMenu = frame_->Menu(str::TransferMenu);
  auto name = [](QDialog& dialog, const QString& text, const QString& button) {
    dialog.findChild<QLineEdit*>()->setText(text);
    ChildWithText<QPushButton>(dialog, button)->click();
  };
  WhenDialog([&](QDialog& dialog) { name(dialog, "Friends", "OK"); });
  ChildWithText<QPushButton>(*window, "Ne&w")->click();
  EXPECT_TRUE(HasEntry(mailboxMenu, "Friends"));
  EXPECT_TRUE(HasEntry(transferMenu, "-> Friends"));

  QListWidget* left = window->findChildren<QListWidget*>()[0];
  for (int i = 0; i < left->count(); ++i) left->item(i)->setSelected(left->item(i)->text() == "Friends");
  WhenDialog([&](QDialog& dialog) { name(dialog, "Pals", "&Rename"); });
  ChildWithText<QPushButton>(*window, "&Rename")->click();
  EXPECT_FALSE(HasEntry(mailboxMenu, "Friends"));
  EXPECT_TRUE(HasEntry(mailboxMenu, "Pals"));
  EXPECT_TRUE(HasEntry(transferMenu, "-> Pals"));

  for (int i = 0; i < left->count(); ++i) left->item(i)->setSelected(left->item(i)->text() == "Pals");
  ChildWithText<QPushButton>(*window, "R&emove")->click();
  EXPECT_FALSE(HasEntry(mailboxMenu, "Pals"));
  EXPECT_FALSE(HasEntry(transferMenu, "-> Pals"));
}

// A name typed into the New dialog beyond Latin-1 makes the mailbox tessel-cli lists by the same name (and
// refuses to make again); a Latin-1 name of an older mail directory reads right in the Mailbox and Transfer
// menus, the Mailboxes window and its mailbox window's title.
TEST_F(RoomWiringTest, MailboxNamesBeyondAsciiReadAlikeInTheWindowsAndOnTheCommandLine) {
  WriteFile("descmap.pce", ReadFile(File("descmap.pce")) + "\xDC" "berweisungen,\xDC" "berweis.mbx,M,U\r\n");
  WriteFile("\xDC" "berweis.mbx", "");
  ResetMailboxTree();
  RefreshTree(MailDirectory());
  StartWiredFrame();
  const QString legacy = QString::fromUtf8("\xC3\x9C" "berweisungen");
  EXPECT_TRUE(HasEntry(frame_->Menu(str::MailboxMenu), legacy));
  EXPECT_TRUE(HasEntry(frame_->Menu(str::TransferMenu), "-> " + legacy));
  CTocDoc* toc = OpenToc(File("\xDC" "berweis.mbx"), "\xDC" "berweisungen");
  ASSERT_NE(toc, nullptr);
  CTocView* view = frame_->OpenMailboxWindow(toc);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->windowTitle(), legacy);

  Run(cmd::Mailboxes);
  MailboxesWindow* window = MailboxesWindow::Instance();
  ASSERT_NE(window, nullptr);
  QListWidget* left = window->findChildren<QListWidget*>()[0];
  QStringList lines;
  for (int i = 0; i < left->count(); ++i) lines << left->item(i)->text();
  EXPECT_TRUE(lines.contains(legacy)) << lines.join('|').toStdString();
  // Its Latin-1 file name still opens it, and a rename left as shown keeps its bytes.
  for (int i = 0; i < left->count(); ++i) left->item(i)->setSelected(left->item(i)->text() == legacy);
  emit left->itemActivated(left->currentItem());
  ASSERT_FALSE(windowHost_.WindowRequests().empty());
  EXPECT_EQ(windowHost_.WindowRequests().back().mailboxPath, File("\xDC" "berweis.mbx"));
  WhenDialog([&](QDialog& dialog) {
    EXPECT_EQ(dialog.findChild<QLineEdit*>()->text(), legacy);
    ChildWithText<QPushButton>(dialog, "&Rename")->click();
  });
  ChildWithText<QPushButton>(*window, "&Rename")->click();
  EXPECT_NE(ReadFile(File("descmap.pce")).find("\n\xDC" "berweisungen,\xDC" "berweis.mbx,M,"), std::string::npos);

  const char* typed = "\xC3\x9C" "berweisungen 2026 \xE2\x80\x94 Q4";  // "Überweisungen 2026 — Q4"
  WhenDialog([&](QDialog& dialog) {
    dialog.findChild<QLineEdit*>()->insert(QString::fromUtf8(typed));
    ChildWithText<QPushButton>(dialog, "OK")->click();
  });
  ChildWithText<QPushButton>(*window, "Ne&w")->click();
  EXPECT_TRUE(HasEntry(frame_->Menu(str::MailboxMenu), QString::fromUtf8(typed)));
  EXPECT_TRUE(std::filesystem::exists(File("\xC3\x9C" "berwei.mbx")));

  tessel::test::TempDir home;
  auto cli = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--dir", Dir()};
    all.insert(all.end(), args.begin(), args.end());
    return tessel::test::RunProgram(TESSEL_CLI, all, "", {{"HOME", home.path()}});
  };
  const tessel::test::CliResult listed = cli({"mailboxes"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("\n" + std::string(typed) + "\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\n\xC3\x9C" "berweisungen\n"), std::string::npos) << listed.out;
  const tessel::test::CliResult again = cli({"mailbox", "new", typed});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;

  // The open-window list brings the mailbox windows back with their names' bytes, in either spelling.
  ASSERT_NE(frame_->OpenMailboxWindow(OpenToc(File("\xC3\x9C" "berwei.mbx"))), nullptr);
  std::string arger;  // "Ärger": UTF-8 whose characters all fit in Latin-1
  ASSERT_EQ(NewMailbox(Dir(), "\xC3\x84rger", false, &arger), MailboxOpResult::Done);
  ASSERT_NE(frame_->OpenMailboxWindow(OpenToc(arger)), nullptr);
  frame_->close();
  frame_.reset();
  CloseAllTocs();
  StartFrame();
  frame_->RestoreOpenWindows();
  std::set<std::string> titles;
  for (QWidget* widget : Windows())
    if (auto* restored = qobject_cast<CTocView*>(widget)) titles.insert(restored->Toc().GetTitle());
  EXPECT_EQ(titles, (std::set<std::string>{"\xDC" "berweisungen", typed, "\xC3\x84rger"}));
}

// A mailbox removed in the Mailboxes window takes its open mailbox window with it first.
TEST_F(RoomWiringTest, RemovingAMailboxClosesItsWindow) {
  ASSERT_EQ(NewMailbox(Dir(), "Friends", false), MailboxOpResult::Done);
  StartWiredFrame();
  CTocDoc* friends = OpenToc(File("Friends.mbx"), "Friends");
  ASSERT_NE(friends, nullptr);
  ASSERT_NE(frame_->OpenMailboxWindow(friends), nullptr);
  Run(cmd::Mailboxes);
  MailboxesWindow* window = MailboxesWindow::Instance();
  QListWidget* left = window->findChildren<QListWidget*>()[0];
  for (int i = 0; i < left->count(); ++i) left->item(i)->setSelected(left->item(i)->text() == "Friends");
  ChildWithText<QPushButton>(*window, "R&emove")->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(std::filesystem::exists(File("Friends.mbx")));
  EXPECT_EQ(Kinds(), std::multiset<int>{static_cast<int>(WindowKind::Mailboxes)});
  frame_->UpdateCommands();
}

// The tool windows open at exit come back after a restart, in the show state they had.
TEST_F(RoomWiringTest, RestartRestoresTheToolWindows) {
  StartWiredFrame();
  for (int command : {cmd::Find, cmd::Mailboxes, cmd::Nicknames, cmd::Signature, cmd::Ph}) Run(command);
  frame_->ClientArea()->activeSubWindow()->showMinimized();  // Ph
  frame_->Execute(cmd::Exit, true);  // Shift: the open-window list only
  frame_.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(FindWindow::Instance(), nullptr);

  StartWiredFrame();
  frame_->RestoreOpenWindows();
  const std::multiset<int> expected = {static_cast<int>(WindowKind::Find), static_cast<int>(WindowKind::Mailboxes),
                                       static_cast<int>(WindowKind::Nicknames),
                                       static_cast<int>(WindowKind::Signature), static_cast<int>(WindowKind::Ph)};
  EXPECT_EQ(Kinds(), expected);
  CLookupView* lookup = CLookupView::Find(*frame_->ClientArea());
  ASSERT_NE(lookup, nullptr);
  auto* ph = qobject_cast<QMdiSubWindow*>(lookup->parentWidget());
  ASSERT_NE(ph, nullptr);
  EXPECT_TRUE(ph->isMinimized());
}

// Find opens the message of the match and selects it there, past the header lines the window hides; Enter
// Selection makes a selected word the search text.
TEST_F(RoomWiringTest, FindSelectsTheMatchInTheMessageWindow) {
  StartWiredFrame();
  Run(cmd::Find);
  FindWindow* find = FindWindow::Instance();
  ASSERT_NE(find, nullptr);
  EXPECT_FALSE(frame_->Command(cmd::FindNext)->isEnabled()) << "no search yet";
  find->findChild<QLineEdit*>()->setText("NOON");
  ChildWithText<QPushButton>(*find, "&Find")->click();
  QApplication::processEvents();
  auto* read = qobject_cast<CReadMessageView*>(frame_->ActiveChildWidget());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->WindowSummary()->Subject(), "Lunch on Friday?");
  ASSERT_FALSE(read->HeadersButton()->isChecked()) << "the Received lines are hidden";
  EXPECT_EQ(read->Text()->textCursor().selectedText().toStdString(), "noon");
  frame_->UpdateCommands();
  EXPECT_TRUE(frame_->Command(cmd::FindAgain)->isEnabled());

  // Enter Selection from the message window's text.
  QTextCursor cursor = read->Text()->textCursor();
  const int lunch = static_cast<int>(read->Text()->toPlainText().indexOf("lunch"));
  cursor.setPosition(lunch);
  cursor.setPosition(lunch + 5, QTextCursor::KeepAnchor);
  read->Text()->setTextCursor(cursor);
  read->Text()->setFocus();
  Run(cmd::EnterSelection);
  EXPECT_EQ(FindText(), "lunch");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "lunch");
}

// Find selects a match in the spelling the message keeps: a Latin-1 message, a UTF-8 one (the second match on a
// line after characters beyond Latin-1), and a composition's UTF-8 subject and body.
TEST_F(RoomWiringTest, FindSelectsMatchesInLatin1AndUtf8) {
  const std::string separator = "From ???@??? Mon Mar 04 14:00:00 1996\r\n";
  WriteFile("Work.mbx",
            separator + "From: a@example.com\r\nSubject: Latin\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n"
                        "Gr\xFC\xDF" "e an M\xFCller.\r\n" +
                separator + "From: b@example.com\r\nSubject: Utf\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                            "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x80\x94 M\xC3\x9CLLER und m\xC3\xBCller\r\n");
  StartWiredFrame();
  CCompMessageView* comp = nullptr;
  QTest::keyClick(frame_.get(), Qt::Key_N, Qt::ControlModifier);
  comp = qobject_cast<CCompMessageView*>(frame_->ActiveChildWidget());
  ASSERT_NE(comp, nullptr);
  comp->Field(HeaderField::Subject)->setText(QStringLiteral("\u0141\u00F3d\u017A: Herr M\u00FCller"));
  comp->Body()->setPlainText(QStringLiteral("\u65E5\u672C\nBitte an M\u00DCLLER."));
  Run(cmd::Find);
  FindWindow* find = FindWindow::Instance();
  ASSERT_NE(find, nullptr);
  find->findChild<QLineEdit*>()->setText(QStringLiteral("m\u00FCller"));
  ChildWithText<QPushButton>(*find, "&Find")->click();
  QApplication::processEvents();
  // The composition first (Out comes before Work): its subject, then its body.
  QLineEdit* subject = comp->Field(HeaderField::Subject);
  EXPECT_EQ(subject->selectedText(), QStringLiteral("M\u00FCller"));
  EXPECT_EQ(subject->selectionStart(), 11);
  ChildWithText<QPushButton>(*find, "&Next")->click();
  QApplication::processEvents();
  EXPECT_EQ(comp->Body()->textCursor().selectedText(), QStringLiteral("M\u00DCLLER"));
  EXPECT_EQ(comp->Body()->textCursor().selectionStart(), 12);
  const struct {
    QString selected;
    QString after;  ///< the text just before the selection
  } expected[] = {{QStringLiteral("M\u00FCller"), QStringLiteral("an ")},
                  {QStringLiteral("M\u00DCLLER"), QStringLiteral("\u2014 ")},
                  {QStringLiteral("m\u00FCller"), QStringLiteral("und ")}};
  for (const auto& hit : expected) {
    SCOPED_TRACE(hit.selected.toStdString());
    ChildWithText<QPushButton>(*find, "&Next")->click();
    QApplication::processEvents();
    auto* read = qobject_cast<CReadMessageView*>(frame_->ActiveChildWidget());
    ASSERT_NE(read, nullptr);
    const QTextCursor cursor = read->Text()->textCursor();
    EXPECT_EQ(cursor.selectedText(), hit.selected);
    const QString all = read->Text()->toPlainText();
    EXPECT_EQ(all.mid(cursor.selectionStart() - hit.after.size(), hit.after.size()), hit.after);
  }
}

// Without Match case the Find window finds Cyrillic and Greek letters in either case, and the message window
// selects each occurrence as it is written.
TEST_F(RoomWiringTest, FindFoldsLettersBeyondLatin1) {
  const std::string separator = "From ???@??? Mon Mar 04 14:00:00 1996\r\n";
  WriteFile("Work.mbx", separator +
                            "From: a@example.com\r\nSubject: Hi\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "       // "Привет, "
                            "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91! "                // "ΣΟΦΊΑ! "
                            "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2\r\n");  // "ПРИВЕТ"
  StartWiredFrame();
  Run(cmd::Find);
  FindWindow* find = FindWindow::Instance();
  ASSERT_NE(find, nullptr);
  const std::vector<FindRow> rows = {
      {QStringLiteral("\u043F\u0440\u0438\u0432\u0435\u0442"),
       {QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442"),
        QStringLiteral("\u041F\u0420\u0418\u0412\u0415\u0422")}},
      {QStringLiteral("\u03C3\u03BF\u03C6\u03AF\u03B1"), {QStringLiteral("\u03A3\u039F\u03A6\u038A\u0391")}},
  };
  ExpectFindSelects(*find, rows);
}

// A match in a header's encoded words selects the decoded word the message window shows.
TEST_F(RoomWiringTest, FindSelectsHeaderTextInEncodedWordsAsShown) {
  const std::string separator = "From ???@??? Mon Mar 04 14:00:00 1996\r\n";
  WriteFile("Work.mbx", separator +
                            "From: =?utf-8?q?Jos=C3=A9_M=C3=BCller?= <m@example.com>\r\n"
                            "To: =?utf-8?b?SsO2cmc=?= <j@example.com>\r\nSubject: Hi\r\n\r\nDear M\xC3\xBCller\r\n");
  StartWiredFrame();
  Run(cmd::Find);
  FindWindow* find = FindWindow::Instance();
  ASSERT_NE(find, nullptr);
  const std::vector<FindRow> rows = {
      {QStringLiteral("m\u00FCller"), {QStringLiteral("Jos\u00E9 M\u00FCller"), QStringLiteral("M\u00FCller")}},
      {QStringLiteral("J\u00D6RG"), {QStringLiteral("J\u00F6rg")}},
  };
  ExpectFindSelects(*find, rows);
}

// Make Nickname from a mailbox window names the sender of the selected message in the address book.
TEST_F(RoomWiringTest, MakeNicknameFromTheMailboxWindow) {
  StartWiredFrame();
  CTocView* in = frame_->OpenMailboxWindow(GetInToc());
  in->SelectLine(0);
  WhenDialog([](QDialog& dialog) {
    dialog.findChild<QLineEdit*>(QStringLiteral("name"))->setText("zoe");
    dialog.accept();
  });
  Run(cmd::MakeNickname);
  const std::string book = ReadFile(File("NNdbase.txt"));
  EXPECT_NE(book.find("zoe"), std::string::npos) << book;
  EXPECT_NE(book.find("zoe@example.com"), std::string::npos) << book;
}

}  // namespace
}  // namespace tessel::ui
