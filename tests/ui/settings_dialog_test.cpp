// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "RoomWiring.h"
#include "app/MailApp.h"
#include "frame/MainFrame.h"
#include "frame/WindowRegistry.h"
#include "frontend/CoreHooks.h"
#include "net/NetConnection.h"
#include "pop/DovecotServer.h"
#include "pop/Password.h"
#include "pop/Pop.h"
#include "pop/SecretStore.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/TocDoc.h"
#include "support/MailDirFixture.h"
#include "ui/settings/SettingRules.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/tools/ToolStrings.h"

namespace tessel::ui {
namespace {

// Rows of the dialog's category list, counted from 0. The same number selects the opening page in
// the options, picks the row that Hands clicks and is stored as LastSettingsCategory, so a change
// in the order of the dialog's categories has to be repeated here.
constexpr int kGettingStarted = 0;
constexpr int kPersonal = 1;
constexpr int kHosts = 2;
constexpr int kCheckingMail = 3;
constexpr int kSendingMail = 4;
constexpr int kAttachments = 5;
constexpr int kFonts = 6;
constexpr int kMiscellaneous = 9;

// The user's hands on the dialog: click a category, type into a field, tick a box, press a button.
class Hands {
 public:
  explicit Hands(CSettingsDialog& dialog) : dialog_(dialog) {}

  // Sends a real click, so the dialog may refuse to leave a page with a bad value; callers that
  // depend on the move check CurrentCategory() afterwards. visualItemRect gives viewport
  // coordinates, which is why the viewport gets the click and not the list.
  void Category(int row) {
    auto* list = dialog_.findChild<QListWidget*>(QStringLiteral("categories"));
    QRect line = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, line.center());
  }
  // Finds a field by its object name, which is the setting's key, on the current page only.
  // RealName is on two pages, and a search of the whole dialog could return the one not shown. A
  // miss is recorded as a failure and gives null.
  template <class W>
  W* Control(const char* key) {
    W* control = dialog_.CurrentPage()->findChild<W*>(QString::fromLatin1(key));
    EXPECT_NE(control, nullptr) << key << " on " << dialog_.CurrentPage()->objectName().toStdString();
    return control;
  }
  void Type(const char* key, const QString& text) {
    QLineEdit* edit = Control<QLineEdit>(key);
    if (!edit) return;
    edit->setFocus();
    edit->selectAll();
    // Typing over the selection would replace the old text anyway, but with an empty text no key
    // follows, and this Delete is what empties the field.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  // Flips the box whatever its state, so the result depends on the value the page loaded.
  void Toggle(const char* key) {
    if (QAbstractButton* box = Control<QAbstractButton>(key)) Click(box);
  }
  // A box takes clicks on its mark and its text, which start at its left edge.
  static void Click(QAbstractButton* box) {
    // The default click position is the centre of the widget, which in a box stretched across the
    // page can lie to the right of its text. For a box 20 pixels high this clicks at (10, 10).
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->height() / 2, box->height() / 2));
  }
  // Buttons are found by role, so their captions and order do not matter to the tests.
  void Press(QDialogButtonBox::ButtonRole role) {
    for (QAbstractButton* button : dialog_.findChild<QDialogButtonBox*>()->buttons())
      if (dialog_.findChild<QDialogButtonBox*>()->buttonRole(button) == role) QTest::mouseClick(button, Qt::LeftButton);
  }
  void Ok() { Press(QDialogButtonBox::AcceptRole); }
  void Cancel() { Press(QDialogButtonBox::RejectRole); }

 private:
  CSettingsDialog& dialog_;
};

SettingsDialogOptions At(int category) {
  SettingsDialogOptions options;
  options.category = category;
  return options;
}

class SettingsDialogTest : public test::MailDirFixture {
 protected:
  std::string Ini() const { return ReadFile(File("Tessel.ini")); }
  // What the settings file says about a key, read back as the program's next start would.
  std::string Stored(int number) {
    // Dropping the values in memory first makes the answer come from Tessel.ini. This also affects
    // later reads in the same test, so checks on the values in memory come before the first call.
    ResetSettingsForTest();
    SetSettingsFiles(File("Tessel.ini"), "");
    return GetIniText(number);
  }
  CSettingsDialog& Open(SettingsDialogOptions options = {}) {
    // The new dialog is built before the assignment destroys the old one. A reference from an
    // earlier Open, and a Hands made on it, must not be used after this.
    dialog_ = std::make_unique<CSettingsDialog>(nullptr, std::move(options));
    dialog_->show();
    return *dialog_;
  }
  std::unique_ptr<CSettingsDialog> dialog_;
};

TEST(SettingRules, TypedValuesAreCheckedAsTheFieldsDemand) {
  struct Row {
    const char* name;
    int setting;
    std::string text;
    int message;  // 0: stored as typed
    // The numbers that go into the message: the lowest and highest value for a range, or the
    // length limit with 0 after it for a text that is too long.
    int first = 0;
    int second = 0;
  };
  const int range = toolstr::IntegerRangeMessage;
  // Limits are tried on both sides: 32767 and 128 letters pass, 32768 and 129 letters do not. The
  // number of twenty nines does not fit in 64 bits and must still be reported as out of range, not
  // as text that is no number.
  const std::vector<Row> rows = {
      {"account with user and host", setting::POPAccount, "joe@mail.example.com", 0},
      {"empty account", setting::POPAccount, "", toolstr::PopAccountMessage},
      {"account without host", setting::POPAccount, "joe@", toolstr::PopAccountMessage},
      {"account without user", setting::POPAccount, "@mail", toolstr::PopAccountMessage},
      {"account without at sign", setting::POPAccount, "joe", toolstr::PopAccountMessage},
      {"interval in range", setting::CheckForMailEvery, "15", 0},
      {"interval zero switches checks off", setting::CheckForMailEvery, "0", 0},
      {"interval not a number", setting::CheckForMailEvery, "ten", toolstr::IntegerMessage},
      {"interval empty", setting::CheckForMailEvery, "", toolstr::IntegerMessage},
      {"width above the largest", setting::MessageWidth, "32768", range, 0, 32767},
      {"width far above", setting::MessageWidth, "99999999999999999999", range, 0, 32767},
      {"lines negative", setting::MessageLines, "-1", range, 0, 32767},
      {"lines largest", setting::MessageLines, "32767", 0},
      {"real name at the limit", setting::RealName, std::string(128, 'n'), 0},
      {"real name above the limit", setting::RealName, std::string(129, 'n'), toolstr::TooLongMessage, 128},
      {"ph server above the limit", setting::PhServer, std::string(129, 'p'), toolstr::TooLongMessage, 128},
      {"finger server above the limit", setting::FingerServer, std::string(200, 'f'), toolstr::TooLongMessage, 128},
      {"other texts as typed", setting::SMTPServer, std::string(300, 's'), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<SettingProblem> problem = CheckSettingText(row.setting, row.text, SettingsPolicy{});
    if (row.message == 0) {
      EXPECT_FALSE(problem.has_value());
      continue;
    }
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->messageId, row.message);
    EXPECT_EQ(problem->first, row.first);
    EXPECT_EQ(problem->second, row.second);
  }
  SettingsPolicy strict;
  // A minimum of 5 refuses 2 and becomes the lower bound in the message. 0 still passes below the
  // minimum, because it switches the checks off.
  strict.minimumCheckInterval = 5;
  std::optional<SettingProblem> tooOften = CheckSettingText(setting::CheckForMailEvery, "2", strict);
  ASSERT_TRUE(tooOften.has_value());
  EXPECT_EQ(tooOften->first, 5);
  EXPECT_FALSE(CheckSettingText(setting::CheckForMailEvery, "0", strict).has_value());
}

TEST(SettingRules, FieldsOfOtherFeaturesAreFoundByTheirKey) {
  EXPECT_EQ(SettingNumberByKey("ShowToolBar"), setting::ShowToolBar);
  EXPECT_EQ(SettingNumberByKey("showtoolbar"), setting::ShowToolBar);
  // 0 stands for no such setting; FieldsOfSettingsNotBuiltInAreLeftOut relies on it.
  EXPECT_EQ(SettingNumberByKey("NoSuchSettingAnywhere"), 0);
}

TEST_F(SettingsDialogTest, FilledInPagesReachTheSettingsFile) {
  CSettingsDialog& dialog = Open(At(kGettingStarted));
  Hands hands(dialog);
  hands.Type("POPAccount", "joe@pop.example.com");
  hands.Type("RealName", "Joe Bloggs");
  // Changing the category stores the page being left, which is how the name typed on the first
  // page can appear on this one.
  hands.Category(kPersonal);
  ASSERT_EQ(dialog.CurrentCategory(), kPersonal);
  EXPECT_EQ(hands.Control<QLineEdit>("RealName")->text(), "Joe Bloggs") << "a page shows what another page stored";
  hands.Type("ReturnAddress", "joe@example.com");
  hands.Category(kHosts);
  hands.Type("SMTPServer", "smtp.example.com");
  hands.Type("PhServer", "ph.example.com");
  hands.Category(kCheckingMail);
  hands.Type("CheckForMailEvery", "15");
  hands.Toggle("LeaveMailOnServer");
  Hands::Click(hands.Control<QRadioButton>("AuthenticateAPOP"));
  hands.Category(kMiscellaneous);
  hands.Toggle("EasyDelete");  // "Require confirmation for deletes" off
  hands.Ok();
  EXPECT_FALSE(dialog.isVisible());

  EXPECT_EQ(Stored(setting::POPAccount), "joe@pop.example.com");
  EXPECT_EQ(Stored(setting::RealName), "Joe Bloggs");
  EXPECT_EQ(Stored(setting::ReturnAddress), "joe@example.com");
  EXPECT_EQ(Stored(setting::SMTPServer), "smtp.example.com");
  EXPECT_EQ(Stored(setting::PhServer), "ph.example.com");
  EXPECT_EQ(Stored(setting::CheckForMailEvery), "15");
  EXPECT_EQ(Stored(setting::LeaveMailOnServer), "1");
  EXPECT_EQ(Stored(setting::AuthenticateAPOP), "1");
  // Picking one radio button writes the other one's key as well, so the file never has both ways
  // of logging in switched on here.
  EXPECT_EQ(Stored(setting::AuthenticatePassword), "0");
  EXPECT_EQ(Stored(setting::EasyDelete), "1") << "the inverted box stores the inverse";
  EXPECT_EQ(Stored(setting::LastSettingsCategory), std::to_string(kMiscellaneous));
}

// A name beyond Latin-1 is kept in UTF-8 and shown whole again; a Latin-1 name keeps one byte a letter.
TEST_F(SettingsDialogTest, NamesBeyondLatin1AreKeptWhole) {
  // The encoding is chosen for the whole name, not letter by letter. In the second row the o with
  // an acute accent would fit in one Latin-1 byte, F3, but is stored as C3 B3 because its
  // neighbours need UTF-8.
  const struct {
    const char* typed;
    std::string stored;
  } rows[] = {{"J\u00FCrgen M\u00FCller", "J\xFCrgen M\xFCller"},
              {"\u0141ukasz \u017B\u00F3\u0142\u0107", "\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87"},
              {"\u5C71\u7530 \U0001F600", "\xE5\xB1\xB1\xE7\x94\xB0 \xF0\x9F\x98\x80"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    CSettingsDialog& dialog = Open(At(kGettingStarted));
    Hands hands(dialog);
    hands.Type("POPAccount", "joe@pop.example.com");
    // An input method gives such letters; the field's own insertion stands in for it.
    QLineEdit* name = hands.Control<QLineEdit>("RealName");
    ASSERT_NE(name, nullptr);
    // From the second round on the field already holds the name stored by the round before, and
    // insert() replaces it only when it is selected.
    name->selectAll();
    name->insert(QString::fromUtf8(row.typed));
    hands.Ok();
    EXPECT_EQ(Stored(setting::RealName), row.stored);
    // Stored has just reset the settings, so this dialog shows what was decoded from the file and
    // not text left in memory.
    CSettingsDialog& again = Open(At(kGettingStarted));
    Hands look(again);
    EXPECT_EQ(look.Control<QLineEdit>("RealName")->text(), QString::fromUtf8(row.typed));
    look.Ok();
  }
}

TEST_F(SettingsDialogTest, AnEmptyAccountKeepsThePageAndTheDialog) {
  CSettingsDialog& dialog = Open(At(kGettingStarted));
  Hands hands(dialog);
  // The account is still empty, so the page refuses to be left and the list's selection returns to
  // its row.
  hands.Category(kHosts);
  EXPECT_EQ(dialog.CurrentCategory(), kGettingStarted);
  EXPECT_EQ(dialog.findChild<QListWidget*>(QStringLiteral("categories"))->currentRow(), kGettingStarted);
  hands.Ok();
  EXPECT_TRUE(dialog.isVisible());
  // One message for the refused change of category and one for the refused OK.
  ASSERT_EQ(host_.DialogTexts().size(), 2u);
  EXPECT_EQ(host_.DialogTexts()[0],
            "The POP Account should be a user name, followed by an '@', followed by a host name.  For example:\r\n"
            "'jdoe@mail.example.com'");
  EXPECT_EQ(dialog.focusWidget(), hands.Control<QLineEdit>("POPAccount"));
}

TEST_F(SettingsDialogTest, CancelDiscardsOnlyThePageShown) {
  // The Checking Mail page holds the account field too; with an empty account the move to Hosts
  // would be refused.
  SetIniString(setting::POPAccount, "joe@pop.example.com");
  CSettingsDialog& dialog = Open(At(kCheckingMail));
  Hands hands(dialog);
  hands.Toggle("SkipBigMessages");
  // This move stores SkipBigMessages, so Cancel below can drop only the server name typed on the
  // Hosts page. The last category is written even on Cancel.
  hands.Category(kHosts);
  hands.Type("SMTPServer", "smtp.example.com");
  hands.Cancel();
  EXPECT_EQ(Stored(setting::SkipBigMessages), "1");
  EXPECT_EQ(Stored(setting::SMTPServer), "");
  EXPECT_EQ(Stored(setting::LastSettingsCategory), std::to_string(kHosts));
}

TEST_F(SettingsDialogTest, NumberFieldsNameTheirRange) {
  CSettingsDialog& dialog = Open(At(kFonts));
  Hands hands(dialog);
  hands.Type("MessageWidth", "40000");
  hands.Ok();
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_FALSE(host_.DialogTexts().empty());
  EXPECT_EQ(host_.DialogTexts()[0], "Please enter an integer between 0 and 32767.");
  // The refused OK left the dialog open, so the same field is corrected twice: "wide" gets the
  // message without a range, and 100 is accepted and closes the dialog.
  hands.Type("MessageWidth", "wide");
  hands.Ok();
  EXPECT_EQ(host_.DialogTexts().back(), "Please enter an integer.");
  hands.Type("MessageWidth", "100");
  hands.Ok();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(Stored(setting::MessageWidth), "100");
}

TEST_F(SettingsDialogTest, FontButtonSplitsItsCaptionAtTheLastComma) {
  CSettingsDialog& dialog = Open(At(kFonts));
  Hands hands(dialog);
  QPushButton* screen = hands.Control<QPushButton>("ScreenFont");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->text(), "Courier New,9");
  // What the font chooser leaves on the button when the user picks a face whose name has a comma.
  screen->setText("Odd Face, Condensed,10");
  hands.Ok();
  EXPECT_EQ(Stored(setting::ScreenFont), "Odd Face, Condensed");
  EXPECT_EQ(Stored(setting::ScreenFontSize), "10");
}

TEST_F(SettingsDialogTest, ReopeningShowsTheCategoryLastShown) {
  SetIniString(setting::POPAccount, "joe@pop.example.com");
  {
    CSettingsDialog& dialog = Open(At(kHosts));
    Hands(dialog).Category(kAttachments);
    Hands(dialog).Cancel();
  }
  // No category is given this time, so the stored one decides, and it is the page shown at Cancel,
  // not the Hosts page the first dialog was opened with.
  CSettingsDialog& again = Open();
  EXPECT_EQ(again.CurrentCategory(), kAttachments);
  EXPECT_EQ(again.focusWidget(), again.findChild<QListWidget*>(QStringLiteral("categories")));
}

TEST_F(SettingsDialogTest, PoliciesLockTheirFields) {
  SettingsDialogOptions options;
  options.category = kCheckingMail;
  options.policy.noSavedPassword = true;
  options.policy.lockReturnAddress = true;
  options.policy.minimumCheckInterval = 10;
  SetIniString(setting::POPAccount, "joe@pop.example.com");
  SetIniString(setting::ReturnAddress, "joe@example.com");
  CSettingsDialog& dialog = Open(options);
  Hands hands(dialog);
  EXPECT_FALSE(hands.Control<QCheckBox>("SavePassword")->isEnabled());
  // 3 would pass under the default policy. Here the policy's minimum of 10 refuses it and replaces
  // 0 as the lower bound in the message.
  hands.Type("CheckForMailEvery", "3");
  hands.Category(kSendingMail);
  EXPECT_EQ(dialog.CurrentCategory(), kCheckingMail);
  ASSERT_FALSE(host_.DialogTexts().empty());
  EXPECT_EQ(host_.DialogTexts().back(), "Please enter an integer between 10 and 32767.");
  hands.Type("CheckForMailEvery", "10");
  hands.Category(kSendingMail);
  ASSERT_EQ(dialog.CurrentCategory(), kSendingMail);
  EXPECT_TRUE(hands.Control<QLineEdit>("ReturnAddress")->isReadOnly());
  hands.Ok();
  EXPECT_EQ(Stored(setting::ReturnAddress), "joe@example.com");
}

TEST_F(SettingsDialogTest, DisplaySwitchesActOnTheMainWindowAtOnce) {
  QMainWindow frame;
  frame.statusBar()->show();
  frame.show();
  std::vector<int> changed;
  SettingsDialogOptions options;
  options.category = kFonts;
  options.changed = [&](int number) { changed.push_back(number); };
  // Open passes no parent, so this dialog is built directly, with frame as the window whose status
  // bar it switches. frame and changed are declared earlier and so outlive the dialog that uses
  // them.
  CSettingsDialog dialog(&frame, options);
  dialog.show();
  Hands hands(dialog);
  auto* list = dialog.findChild<QListWidget*>(QStringLiteral("categories"));
  int withIcons = list->visualItemRect(list->item(0)).height();
  hands.Toggle("ShowStatusBar");
  hands.Toggle("ShowCategoryIcons");
  hands.Category(kPersonal);
  EXPECT_EQ(list->visualItemRect(list->item(0)).height(), list->fontMetrics().height() + 2)
      << "without icons a line is the font's height and 2";
  EXPECT_LT(list->visualItemRect(list->item(0)).height(), withIcons);
  hands.Ok();
  EXPECT_FALSE(frame.statusBar()->isVisible());
  // Comparing the whole list also proves that each change is reported once, in the order of the
  // clicks, and that storing the untouched Personal page reports nothing.
  EXPECT_EQ(changed, (std::vector<int>{setting::ShowStatusBar, setting::ShowCategoryIcons}));
}

TEST_F(SettingsDialogTest, ChangesReachThePartsThatKeepThem) {
  SetIniString(setting::POPAccount, "joe@pop.example.com");
  SetIniShort(setting::SavePassword, 1);
  SetIniString(setting::SavePasswordText, "aHVudGVyMg==");
  RememberedPassword() = "hunter2";
  CMailApp app;
  // With the clock set to 100000, an interval of 5 minutes puts the next check at exactly 100300.
  host_.SetNow(100000);
  CSettingsDialog& dialog = Open(At(kCheckingMail));
  Hands hands(dialog);
  hands.Toggle("SavePassword");
  hands.Type("CheckForMailEvery", "5");
  hands.Type("POPAccount", "joe@other.example.com");
  hands.Ok();
  // Read from the settings in memory, without the reload that Stored does.
  EXPECT_EQ(GetIniText(setting::SavePasswordText), "") << "no saved password once saving is off";
  EXPECT_EQ(RememberedPassword(), "") << "a new account forgets the password";
  EXPECT_EQ(app.NextCheck(), 100000 + 5 * 60);
}

TEST_F(SettingsDialogTest, FieldsOfSettingsNotBuiltInAreLeftOut) {
  SetIniString(setting::POPAccount, "joe@pop.example.com");
  CSettingsDialog& dialog = Open(At(kCheckingMail));
  // The secure-connection fields appear once their settings exist; until then the page shows the rest.
  for (const char* key : {"POPSecurity", "POPFingerprint", "PasswordCommand"}) {
    SCOPED_TRACE(key);
    // A field has to be on the page exactly when its setting has a number, so the test holds
    // whether or not these settings are built in.
    bool known = SettingNumberByKey(key) != 0;
    EXPECT_EQ(dialog.CurrentPage()->findChild<QWidget*>(QString::fromLatin1(key)) != nullptr, known);
  }
  EXPECT_NE(dialog.CurrentPage()->findChild<QLineEdit*>(QStringLiteral("POPAccount")), nullptr);
}

// A new user on a new mail directory: the program opens the dialog at start, the user fills in the account and
// the hosts, and the first Check Mail fetches the mail.
TEST_F(SettingsDialogTest, FirstStartAsksForTheAccountAndThenMailCanBeChecked) {
  std::string why = test::DovecotServer::Unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  test::DovecotServer server;
  server.AddMessage("From: Ann <ann@example.org>\nTo: joe@example.org\nSubject: welcome\n\nHello.\n");
  ASSERT_TRUE(server.Start());
  ResetPopForTest();
  ClearNetCaches();
  MemorySecretStore secrets(true);
  SetSecretStore(&secrets);
  // The test server listens on a port of its own; a real account uses the standard port.
  WriteFile("Tessel.ini", "[Settings]\r\nPOPPort=" + std::to_string(server.port()) + "\r\nAlert=0\r\nSound=0\r\n");

  // The program's own start: the main window with its rooms wired, and the settings reached through it.
  CMailApp app;
  FillCoreHooks(app.Hooks());
  std::unique_ptr<CMainFrame> frame;
  // Set after FillCoreHooks, so that this hook and openSettings below replace whatever that call
  // put in their place.
  app.Hooks().createMainWindow = [&] {
    frame = std::make_unique<CMainFrame>(app);
    WireRooms(*frame, app);
    frame->show();
    return true;
  };
  bool asked = false;
  app.Hooks().openSettings = [&] {
    asked = true;
    // The dialog is modal, and RunCommand returns only once it is closed. The timer is therefore
    // queued first and fires inside the dialog's own event loop, where it fills in the pages and
    // presses OK.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<CSettingsDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->CurrentCategory(), kGettingStarted);
      Hands hands(*dialog);
      hands.Type("POPAccount", "joe@127.0.0.1");
      hands.Type("RealName", "Joe Bloggs");
      hands.Category(kPersonal);
      hands.Type("ReturnAddress", "joe@example.org");
      hands.Category(kHosts);
      hands.Type("SMTPServer", "127.0.0.1");
      hands.Ok();
    });
    ASSERT_TRUE(WindowRegistry::Instance().RunCommand(cmd::Settings, false));
  };
  ASSERT_TRUE(app.StartFrom(Dir(), ""));
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(asked) << "no return address: the dialog opens at start";
  // The answer has to be waiting before the check is triggered, since no password has been saved
  // for the new account.
  host_.AnswerPasswords({test::DovecotServer::kPassword});
  QAction* check = frame->Command(cmd::CheckMail);
  ASSERT_TRUE(check->isEnabled());
  check->trigger();
  ASSERT_NE(GetInToc(), nullptr);
  EXPECT_EQ(GetInToc()->NumSums(), 1);
  EXPECT_EQ(server.MessagesLeft(), 0);
  // The frame was built on app and is destroyed while app still exists. The secret store is a
  // local object, so it is unregistered before the test ends.
  app.Stop();
  frame.reset();
  CloseAllTocs();
  ResetPopForTest();
  SetSecretStore(nullptr);
  // Comes last because Stored resets the settings that the running program was using.
  EXPECT_EQ(Stored(setting::SMTPServer), "127.0.0.1");
}

}  // namespace
}  // namespace tessel::ui
