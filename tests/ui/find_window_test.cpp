// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

#include <filesystem>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "app/MailApp.h"
#include "cli/CliRunner.h"
#include "find/FindWindow.h"
#include "find/FindWindowStrings.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/StoreFixture.h"

namespace tessel::ui {
namespace {

// Stands before each message in the mailbox files. Match offsets do not count it; they start at
// the message's own first header.
const std::string kSeparator = "From ???@??? Tue Mar 05 09:04:05 1996\r\n";
// The subject lacks the word and the body holds it twice without a gap, so the matches are at 37
// and 43, the second starting right where the first ends.
const std::string kIn1 = "From: Bob <bob@y>\r\nSubject: Lunch\r\n\r\nbudgetbudget\r\n";
// The offset in the second message's text of a part of its body.
int64_t At1(const std::string& part, int64_t plus) { return static_cast<int64_t>(kIn1.find(part)) + plus; }

// Runs searches in the Find window over a small set of mailboxes and compares them with the
// answers of tessel-cli for the same directory. CliHits and WindowHits produce the same JSON form,
// so a plain string comparison covers mailbox, message, field, offset and order.
class FindWindowTest : public tessel::test::StoreFixture {
 protected:
  FindWindowTest() {
    // The last two messages keep "Müller" in Latin-1 and in UTF-8.
    WriteFile("In.mbx", kSeparator + "From: Ann <ann@x>\r\nSubject: Budget\r\n\r\nThe Budget is late.\r\n" +
                            kSeparator + kIn1 + kSeparator + "From: C <c@x>\r\nSubject: Herr M\xFCller\r\n\r\nM\xFCller\r\n" +
                            kSeparator + "From: D <d@x>\r\nSubject: \xC5\x81\xC3\xB3" "d\xC5\xBA\r\n\r\nM\xC3\x9CLLER\r\n");
    // Trash holds the word as well, so a search that visited it before Work/Alpha would fail the
    // last test.
    WriteFile("Trash.mbx", kSeparator + "From: Eve <eve@v>\r\nSubject: budget\r\n\r\nbudget\r\n");
    std::filesystem::create_directories(File("Work.fol"));
    WriteFile("Work.fol/Alpha.mbx", kSeparator + "From: Dan <dan@w>\r\nSubject: Notes\r\n\r\nbudget notes\r\n");
    area_.resize(700, 500);
  }
  ~FindWindowTest() override {
    // Closed windows may be waiting for deferred deletion, which needs an event loop. Delivering
    // those events here destroys them while app_ and area_ still exist, as members go after this
    // body.
    area_.closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // What tessel-cli answers for the same search, with the same mail directory.
  std::string CliHits(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"--dir", Dir(), "--json", "find"};
    args.insert(args.end(), options.begin(), options.end());
    // HOME points to a temporary directory, which keeps the program away from the home of whoever
    // runs the tests.
    const tessel::test::CliResult result = tessel::test::RunProgram(TESSEL_CLI, args, "", {{"HOME", home_.path()}});
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }

  // Types the text into the search field, sets the options with their check boxes, presses Find and then
  // Next while it is enabled; the matches as tessel-cli prints them.
  std::string WindowHits(FindWindow& window, const QString& text, bool matchCase, bool summaries) {
    auto* field = window.findChild<QLineEdit*>();
    // The first typed character replaces the selected text of the previous row.
    field->selectAll();
    for (QChar c : text) {
      // Key code 0 with the character as the event's text enters letters that have no key of their
      // own. Each event carries one UTF-16 unit, which is enough for the characters in the rows.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(field, &press);
    }
    auto* caseBox = tessel::ui::test::ChildWithText<QCheckBox>(window, "Match &case");
    auto* summaryBox = tessel::ui::test::ChildWithText<QCheckBox>(window, "&Summaries only");
    // A click toggles, and the boxes keep their state from row to row, so a click is made just
    // where the state differs.
    if (caseBox->isChecked() != matchCase) caseBox->click();
    if (summaryBox->isChecked() != summaries) summaryBox->click();
    auto* next = tessel::ui::test::ChildWithText<QPushButton>(window, "&Next");
    EXPECT_FALSE(next->isEnabled()) << "an edited search cannot go on";
    std::string json = "[";
    // Connected before Find is pressed, because that click may already report the first match. A
    // length above 1 means an entry follows the opening bracket and needs a comma.
    QObject::connect(&window, &FindWindow::MatchFound, &window, [&](const FindMatch& m) {
      if (json.size() > 1) json += ",";
      json += "{\"mailbox\":\"" + m.mailboxName + "\",\"index\":" + std::to_string(m.index) + ",\"field\":\"" +
              std::string(FindFieldName(m.field)) + "\",\"offset\":" + std::to_string(m.offset) + "}";
    });
    tessel::ui::test::ChildWithText<QPushButton>(window, "&Find")->click();
    // The guard ends the loop after 100 steps if Next never becomes disabled.
    for (int guard = 0; next->isEnabled() && guard < 100; ++guard) next->click();
    // The lambda refers to the local json, so the connection must go before the return; otherwise
    // the next row's matches would be written to a dead string.
    QObject::disconnect(&window, &FindWindow::MatchFound, &window, nullptr);
    return json + "]\n";
  }

  // Declared before area_ and therefore destroyed after it, so the application object outlives the
  // area's windows.
  CMailApp app_;
  QMdiArea area_;
  tessel::test::TempDir home_;
};

TEST_F(FindWindowTest, FindsWhatTheHeadlessFindFinds) {
  FindWindow* window = FindWindow::OpenOrActivate(app_, area_);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FindWindow::OpenOrActivate(app_, area_), window) << "one Find window at a time";
  struct Row {
    QString text;
    bool matchCase, summaries;
    std::vector<std::string> cli;
  };
  // Each row gives the window's settings and the matching command line. "gEtB" matches across the
  // joint of "budgetbudget", at offset 37 + 3 = 40, and "absent" compares two empty lists.
  const std::vector<Row> rows = {
      {"budget", false, false, {"budget"}},
      {"budget", true, false, {"budget", "--case"}},
      {"BUDGET", false, true, {"BUDGET", "--summaries"}},
      {"gEtB", false, false, {"gEtB"}},
      {"absent", false, false, {"absent"}},
      {QStringLiteral("m\u00FCller"), false, false, {"m\xC3\xBCller"}},
      {QStringLiteral("M\u00FCller"), true, false, {"M\xC3\xBCller", "--case"}},
      {QStringLiteral("\u0141\u00F3d\u017A"), false, true, {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "--summaries"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text.toStdString());
    const std::string expected = CliHits(row.cli);
    // Closes the mailboxes the previous row opened, so each window search starts from the same
    // state.
    CloseAllTocs();
    EXPECT_EQ(WindowHits(*window, row.text, row.matchCase, row.summaries), expected);
  }
  // Fixed answers guard against both programs being wrong alike. Ann's From line takes 19 bytes
  // and "Subject: " 9, hence 28. Offsets count bytes: in message 3 the subject's four letters take
  // 7 bytes in UTF-8, so its body starts at 24 + 7 + 4 = 35.
  EXPECT_TRUE(CliHits({"budget"}).starts_with("[{\"mailbox\":\"In\",\"index\":0,\"field\":\"text\",\"offset\":28},"));
  // Both spellings, the Latin-1 one without its capital folded, as before.
  EXPECT_EQ(CliHits({"m\xC3\xBCller"}),
            "[{\"mailbox\":\"In\",\"index\":2,\"field\":\"text\",\"offset\":29},"
            "{\"mailbox\":\"In\",\"index\":2,\"field\":\"text\",\"offset\":39},"
            "{\"mailbox\":\"In\",\"index\":3,\"field\":\"text\",\"offset\":35}]\n");
}

TEST_F(FindWindowTest, ShowsTheMatchAndKeepsItsPlace) {
  FindWindow* window = FindWindow::OpenOrActivate(app_, area_);
  auto* field = window->findChild<QLineEdit*>();
  field->setText("late");
  tessel::ui::test::ChildWithText<QPushButton>(*window, "&Find")->click();
  // "late" occurs once in the mailboxes, yet the search may go on: reaching the end takes a
  // further step.
  EXPECT_TRUE(window->CanContinue());
  EXPECT_EQ(window->Document().LastMatch().mailboxName, "In");
  tessel::ui::test::Screenshot(*window->parentWidget(), "find-window");
  auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->minimumSize(), sub->maximumSize()) << "a fixed-size window";
  sub->move(20, 30);
  sub->close();
  // Without an event loop the closed window would linger, and Instance() would not yet be null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(FindWindow::Instance(), nullptr);
  int left = 0, top = 0, right = 0, bottom = 0;
  ASSERT_TRUE(GetIniRect(setting::FindWindowPosition, left, top, right, bottom));
  EXPECT_EQ(left, 20);
  EXPECT_EQ(top, 30);
  // The settings keep edges, not a size: with left at 20, a width of 520 means a right edge of
  // 540.
  EXPECT_EQ(right - left, 520);
}

TEST_F(FindWindowTest, StartsAtTheTopmostMailboxOrMessageWindow) {
  FindWindow* window = FindWindow::OpenOrActivate(app_, area_);
  // Mailbox and message windows name their place through two properties; the topmost one counts.
  auto* mailbox = new QWidget;
  mailbox->setProperty("tesselMailboxPath", QString::fromStdString(File("In.mbx")));
  mailbox->setProperty("tesselMessageIndex", 1);
  area_.addSubWindow(mailbox)->show();
  auto* other = new QWidget;
  other->setProperty("tesselMailboxPath", QString::fromStdString(File("Work.fol/Alpha.mbx")));
  area_.addSubWindow(other)->show();
  // The Alpha window was shown last and would be in front, so In is activated to make it the
  // topmost. Its index property is 1, and the search must skip message 0 although that one
  // contains the word too.
  area_.setActiveSubWindow(qobject_cast<QMdiSubWindow*>(mailbox->parentWidget()));
  window->EnterSelection("budget");
  window->Find();
  EXPECT_EQ(window->Document().LastMatch().mailboxName, "In");
  EXPECT_EQ(window->Document().LastMatch().index, 1);
  // Find Again stays in that message; Next message goes on to the next mailbox.
  window->FindAgain();
  EXPECT_EQ(window->Document().LastMatch().offset, At1("budgetbudget", 6));
  // Messages 2 and 3 of In do not contain the word, so the next match lies in another mailbox.
  window->NextMessage();
  EXPECT_EQ(window->Document().LastMatch().mailboxName, "Work/Alpha");
}

}  // namespace
}  // namespace tessel::ui
