// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file/Log.h"
#include "pop/PasswordCommand.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Checks how a password command is split into words and what running it yields. The words come
// from quotes, backslashes and blanks alone, with no variables expanded; the run tests then follow
// a command's output to the password, its failures to a dialog and its standard error to the log.
TEST(SplitCommandWordsTest, WordsAsAShellWouldSplitThemWithoutExpanding) {
  struct Row {
    const char* command;
    std::vector<std::string> words;
  };
  // Quotes and backslashes join blanks into a word, and an empty pair of quotes still counts as
  // one empty word.
  const Row rows[] = {
      {"pass show mail", {"pass", "show", "mail"}},
      {"  spaced\t out  ", {"spaced", "out"}},
      {"'one word' \"two \\\" words\"", {"one word", "two \" words"}},
      {"a\\ b $HOME", {"a b", "$HOME"}},
      {"''", {""}},
  };
  for (const Row& row : rows) EXPECT_EQ(SplitCommandWords(row.command), row.words) << row.command;
  // An unclosed quote gives no list at all, which differs from an empty list.
  EXPECT_EQ(SplitCommandWords("'unclosed"), std::nullopt);
}

class PasswordCommandTest : public test::MailDirFixture {};

TEST_F(PasswordCommandTest, OutputIsThePasswordAndErrorsAreLoggedOrShown) {
  SetIniShort(setting::LogLevel, 127);
  ASSERT_TRUE(OpenLog());
  struct Row {
    const char* name;
    std::string command;
    PasswordCommandResult::Kind kind;
    std::string password;
    std::string dialog;  // part of the dialog shown, "" none
  };
  // The quotes in the first row keep the backslashes for printf, which turns them into line ends;
  // only the text before the first one is the password. A missing program is reported as status
  // 127.
  const Row rows[] = {
      {"first line of the output", "printf 'hunter2\\nsecond line\\n'", PasswordCommandResult::Kind::Ok, "hunter2", ""},
      {"no shell expands anything", "echo $HOME", PasswordCommandResult::Kind::Ok, "$HOME", ""},
      {"a failing command", "sh -c 'echo oops >&2; exit 3'", PasswordCommandResult::Kind::Failed, "",
       "exited with status 3"},
      {"no output", "true", PasswordCommandResult::Kind::Failed, "", "printed no password"},
      {"no such program", "/nonexistent/keyring", PasswordCommandResult::Kind::Failed, "", "exited with status 127"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Drops the dialogs of the row before, so the counts below concern this row alone.
    host_.ClearRecords();
    PasswordCommandResult result = RunPasswordCommand(row.command);
    EXPECT_EQ(result.kind, row.kind);
    EXPECT_EQ(result.password, row.password);
    if (row.dialog.empty()) {
      EXPECT_TRUE(host_.DialogTexts().empty());
    } else {
      // Stops the test here if no dialog came up, as the next line indexes the first one.
      ASSERT_EQ(host_.DialogTexts().size(), 1u);
      EXPECT_NE(host_.DialogTexts()[0].find(row.dialog), std::string::npos) << host_.DialogTexts()[0];
    }
  }
  CloseLog();
  std::string log = ReadFile(File("tessel.log"));
  EXPECT_NE(log.find("password command: oops"), std::string::npos) << "standard error goes to the log";
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << "the password does not";
}

}  // namespace
}  // namespace tessel
