// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "file/Log.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Checks the text, buttons, beeps and automatic dismissal of message boxes without a real screen.
// The fixture's host_ records each request, hands back answers queued by the tests and supplies
// the clock, so a test raises a dialog and then reads the record. Clearing the records between
// table rows keeps index 0 pointing at the current row's dialog.
class DialogsTest : public test::MailDirFixture {};

TEST_F(DialogsTest, ErrorDialogFormatsBeepsAndShowsTheWarningBox) {
  EXPECT_EQ(ErrorDialog(1000, "command line", std::string("/x")), kButtonOk);
  ASSERT_EQ(host_.Dialogs().size(), 1u);
  const DialogRequest& shown = host_.Dialogs()[0].request;
  EXPECT_EQ(shown.dialogId, kWarningDialog);
  EXPECT_EQ(shown.caption, "Tessel");
  EXPECT_TRUE(shown.warning);
  EXPECT_EQ(shown.text, "The directory specified in the command line:\r\n\r\n    /x\r\n\r\ndoesn't exist.");
  EXPECT_EQ(shown.autoDismissAt, 0);
  EXPECT_EQ(host_.Beeps(), 1);
}

// With no arguments the text is not run through formatting, so the %s and %d marks come out
// unchanged.
TEST_F(DialogsTest, WithoutArgumentsThePercentSignsStay) {
  ErrorDialog(1000);
  EXPECT_EQ(host_.Dialogs().at(0).request.text,
            "The directory specified in the %s:\r\n\r\n    %s\r\n\r\ndoesn't exist.");
  EXPECT_EQ(FormatString(1002), "Dismissed with %d");
}

// The 2000 characters are more than the field holds, so the stored text ends up exactly as long as
// the limit.
TEST_F(DialogsTest, TextIsCutAtTheFieldLimit) {
  ErrorDialog(1506, std::string(2000, 'x'));
  EXPECT_EQ(host_.Dialogs().at(0).request.text.size(), static_cast<size_t>(kDialogTextLimit));
}

TEST_F(DialogsTest, RegisteredTemplateReturnsItsOwnButtons) {
  RegisterDialogTemplate({4242, "Tessel", "Delete %d messages from %s?",
                          {{kFirstOwnButton, "&Delete"}, {kButtonCancel, "Cancel"}}, false});
  // The two queued answers are used up in order by the first two calls, which leaves none for the
  // third.
  host_.AnswerDialog(4242, {kFirstOwnButton, kButtonCancel});
  EXPECT_EQ(MessageDialog(4242, 3, "Trash"), kFirstOwnButton);
  EXPECT_EQ(MessageDialog(4242, 1, "Trash"), kButtonCancel);
  EXPECT_EQ(MessageDialog(4242, 1, "Trash"), kFirstOwnButton);  // unanswered: the first button
  EXPECT_EQ(host_.Dialogs()[0].request.text, "Delete 3 messages from Trash?");
  EXPECT_EQ(host_.Beeps(), 0);
}

TEST_F(DialogsTest, DismissesItselfOnlyDuringNetworkWorkWithAutoOK) {
  struct Row {
    const char* name;
    bool mailCheck;
    bool connection;
    const char* autoOK;
    bool dismisses;
  };
  // Network work and AutoOK are both needed: the first row lacks the work, the last has both kinds
  // of it but not the setting, and either kind alone is enough in between.
  const std::vector<Row> rows = {
      {"idle program", false, false, "1", false},
      {"automatic check", true, false, "1", true},
      {"open connection", false, true, "1", true},
      {"AutoOK off", true, true, "0", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host_.ClearRecords();
    host_.SetNow(5000);
    SetMailCheckRunning(row.mailCheck);
    SetConnectionOpen(row.connection);
    SetIniString(setting::AutoOK, row.autoOK);
    EXPECT_EQ(ErrorDialog(1506, "Read"), kButtonOk);
    const auto& shown = host_.Dialogs().at(0);
    // The deadline is 5000 + 120 = 5120, while 0 means the box waits for the user.
    EXPECT_EQ(shown.request.autoDismissAt, row.dismisses ? 5000 + 120 : 0);
    EXPECT_EQ(shown.autoDismissed, row.dismisses);
    // The clock stands at 5121 afterwards, one past the deadline, so waiting moved it on. A box
    // that does not dismiss itself leaves it at 5000.
    EXPECT_EQ(host_.Now(), row.dismisses ? 5121 : 5000);
  }
}

TEST_F(DialogsTest, ScopedMailCheckMarksTheCheck) {
  EXPECT_FALSE(NetworkWorkActive());
  {
    // The mark lasts as long as the object, so leaving the block clears it without a further call.
    ScopedMailCheck check;
    EXPECT_TRUE(NetworkWorkActive());
  }
  EXPECT_FALSE(NetworkWorkActive());
}

TEST_F(DialogsTest, AutomaticDismissalIsLogged) {
  SetIniString(setting::LogLevel, "8");
  ASSERT_TRUE(OpenLog());
  SetMailCheckRunning(true);
  ErrorDialog(1506, "Write");
  // The log is closed before it is read, so the checks see a finished file.
  CloseLog();
  std::string log = ReadFile(File("tessel.log"));
  EXPECT_NE(log.find("Dialog: \"There was an error during the Write...\""), std::string::npos);
  EXPECT_NE(log.find("Dialog: \"Dismissed with 1\""), std::string::npos);
  // Unlike the check above, this one also fixes the prefix in front of the entry; on failure the
  // whole log is printed.
  EXPECT_NE(log.find("8:2.1 Dialog: \"Dismissed with 1\""), std::string::npos) << log;
}

}  // namespace
}  // namespace tessel
