// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Directories.h"
#include "app/FileOps.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Tests how the mail directory, settings file, defaults file and temporary directory are chosen,
// and the small file helpers beside that choice. The choice depends on process-wide environment
// variables, so the fixture saves and clears those listed here, points the data home into its own
// directory, and restores the old values at the end. Table rows write paths with a "<dir>" marker
// that Expand fills in. A test sets the variables and files first, then runs InitDirectories, and
// then reads the outcome through the accessors.
const char* const kVariables[] = {"TESSEL", "TMP", "TEMP", "TMPDIR", "XDG_DATA_HOME", "HOME"};

// Runs the directory choice with a program directory, a data home and a mail directory of its own.
class DirectoriesTest : public test::MailDirFixture {
 protected:
  DirectoriesTest() {
    for (const char* name : kVariables) {
      // The value is copied before the variable is unset, because the pointer from getenv need not
      // stay valid afterwards. A variable that was not set gets no entry.
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
    // The names exist before any test runs, so a row that needs a missing directory must use
    // another name, such as "nowhere" or "gone".
    for (const char* sub : {"prog", "mail", "other", "data", "tmp"}) ::mkdir(File(sub).c_str(), 0700);
    ::setenv("XDG_DATA_HOME", File("data").c_str(), 1);
    SetProgramDirectoryForTest(File("prog"));
  }
  ~DirectoriesTest() override {
    // Clearing all of them first matters for variables a test set but the surrounding environment
    // did not have: they have no saved value and must end up unset.
    for (const char* name : kVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Replaces the "<dir>" marker in a template with the test's directory.
  std::string Expand(std::string text) const {
    // Dir() ends with a slash, so the marker is followed directly by a name. If Dir() is "/t/",
    // then "<dir>mail <dir>other/y.ini" becomes "/t/mail /t/other/y.ini".
    for (size_t at; (at = text.find("<dir>")) != std::string::npos;) text.replace(at, 5, Dir());
    return text;
  }
  std::map<std::string, std::string> saved_;
};

TEST_F(DirectoriesTest, MailDirectoryAndSettingsFileFromCommandLineAndEnvironment) {
  // This file must exist for the "existing settings file" row, where a single argument naming a
  // file is split into its directory and its name.
  WriteFile("mail/my.ini", "");
  struct Row {
    const char* name;
    const char* commandLine;
    const char* tessel;  // nullptr: unset
    const char* mail;
    const char* settings;
  };
  // The directory and the settings name are settled separately. With "my.ini" on the command line
  // and TESSEL naming "other", the name comes from the first and the directory from the second,
  // giving "other/my.ini". When neither gives a directory, the per-user one under the data home is
  // used.
  const std::vector<Row> rows = {
      {"nothing given: the per-user data directory", "", nullptr, "<dir>data/tessel/", "<dir>data/tessel/Tessel.ini"},
      {"a directory", "<dir>mail", nullptr, "<dir>mail/", "<dir>mail/Tessel.ini"},
      {"a directory with a slash", "<dir>mail/", nullptr, "<dir>mail/", "<dir>mail/Tessel.ini"},
      {"a directory and a settings name", "<dir>mail my.ini", nullptr, "<dir>mail/", "<dir>mail/my.ini"},
      {"a directory and a settings path", "<dir>mail <dir>other/y.ini", nullptr, "<dir>mail/", "<dir>other/y.ini"},
      {"a settings name alone, TESSEL names the directory", "my.ini", "<dir>other", "<dir>other/", "<dir>other/my.ini"},
      {"a settings name alone", "my.ini", nullptr, "<dir>data/tessel/", "<dir>data/tessel/my.ini"},
      {"an existing settings file", "<dir>mail/my.ini", nullptr, "<dir>mail/", "<dir>mail/my.ini"},
      {"TESSEL names the directory", "", "<dir>other", "<dir>other/", "<dir>other/Tessel.ini"},
      {"TESSEL names the settings file", "", "their.ini", "<dir>data/tessel/", "<dir>data/tessel/their.ini"},
      {"the command line wins over TESSEL", "<dir>mail", "<dir>other", "<dir>mail/", "<dir>mail/Tessel.ini"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A row without a value must unset the variable, or the value from an earlier row would still
    // be in force.
    if (row.tessel) {
      ::setenv("TESSEL", Expand(row.tessel).c_str(), 1);
    } else {
      ::unsetenv("TESSEL");
    }
    ASSERT_TRUE(InitDirectories(Expand(row.commandLine)));
    EXPECT_EQ(MailDirectory(), Expand(row.mail));
    EXPECT_EQ(UserSettingsFile(), Expand(row.settings));
    // No defaults file was put into the program directory, so its path stays empty.
    EXPECT_EQ(DefaultsSettingsFile(), "");
    EXPECT_EQ(ProgramDirectory(), Expand("<dir>prog/"));
  }
  struct stat info{};
  ASSERT_EQ(::stat(File("data/tessel").c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the per-user directory made by
  // the rows above is open to its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(DirectoriesTest, SeparatedPartsAllowBlanksInTheDirectory) {
  ::mkdir(File("my mail").c_str(), 0700);
  // The parts arrive separately, so the blank in "my mail" is not taken as the gap between
  // directory and settings name.
  ASSERT_TRUE(InitDirectoriesFrom(File("my mail"), "x.ini"));
  EXPECT_EQ(MailDirectory(), File("my mail/"));
  EXPECT_EQ(UserSettingsFile(), File("my mail/x.ini"));
  // Two empty parts act like an empty command line, and with TESSEL cleared by the fixture the
  // per-user directory is chosen.
  ASSERT_TRUE(InitDirectoriesFrom("", ""));
  EXPECT_EQ(MailDirectory(), File("data/tessel/"));
}

TEST_F(DirectoriesTest, MissingDirectoryIsReportedAndEndsTheStart) {
  struct Row {
    const char* commandLine;
    const char* tessel;
    const char* source;
  };
  const std::vector<Row> rows = {
      {"<dir>nowhere", nullptr, "command line"},
      {"<dir>mail/nowhere my.ini", nullptr, "command line"},
      {"", "<dir>nowhere", "TESSEL environment variable"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.commandLine);
    host_.ClearRecords();
    if (row.tessel) {
      ::setenv("TESSEL", Expand(row.tessel).c_str(), 1);
    } else {
      ::unsetenv("TESSEL");
    }
    EXPECT_FALSE(InitDirectories(Expand(row.commandLine)));
    ASSERT_EQ(host_.Dialogs().size(), 1u);
    std::string path = Expand(row.tessel ? row.tessel : row.commandLine);
    // The message names just the directory, so "<dir>mail/nowhere my.ini" is cut at its blank.
    // Without a blank, find gives npos and substr keeps the whole path.
    path = path.substr(0, path.find(' '));
    EXPECT_EQ(host_.Dialogs()[0].request.text,
              "The directory specified in the " + std::string(row.source) + ":\r\n\r\n    " + path +
                  "\r\n\r\ndoesn't exist.");
    EXPECT_TRUE(host_.Dialogs()[0].request.warning);
  }
}

TEST_F(DirectoriesTest, PerUserDirectoryIsMadeWithItsParentsOrTheStartEnds) {
  struct Row {
    const char* name;
    const char* xdg;   // nullptr: unset
    const char* home;
    const char* mail;  // nullptr: the start ends with a warning
  };
  // A regular file stands where the third row needs a directory, so nothing can be made below it.
  WriteFile("file", "");
  // The first two rows need missing parents to be made as well. The last two must fail: one data
  // home lies below a file, and the other would have to come from a relative HOME, which is not
  // accepted.
  const std::vector<Row> rows = {
      {"XDG_DATA_HOME whose parents are missing", "<dir>h1/.local/share", "<dir>h1", "<dir>h1/.local/share/tessel/"},
      {"HOME without .local/share", nullptr, "<dir>h2", "<dir>h2/.local/share/tessel/"},
      {"a data home below a file", "<dir>file/share", "<dir>h3", nullptr},
      {"a relative HOME and no data home", nullptr, "relative/home", nullptr},
  };
  ::mkdir(File("h2").c_str(), 0755);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host_.ClearRecords();
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // XDG_DATA_HOME stays unset when the row gives none, which is how the HOME rows get their
    // turn.
    if (row.xdg) ::setenv("XDG_DATA_HOME", Expand(row.xdg).c_str(), 1);
    ::setenv("HOME", Expand(row.home).c_str(), 1);
    if (!row.mail) {
      EXPECT_FALSE(InitDirectories(""));
      ASSERT_EQ(host_.Dialogs().size(), 1u);
      EXPECT_NE(host_.Dialogs()[0].request.text.find("TESSEL"), std::string::npos) << host_.Dialogs()[0].request.text;
      // After a failed start the program directory must not have been taken as a substitute for
      // the mail directory.
      EXPECT_NE(MailDirectory(), ProgramDirectory());
      continue;
    }
    ASSERT_TRUE(InitDirectories(""));
    EXPECT_EQ(MailDirectory(), Expand(row.mail));
    EXPECT_TRUE(host_.Dialogs().empty());
    struct stat info{};
    ASSERT_EQ(::stat(MailDirectory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  // Only what was made is private: the home that was there keeps its mode.
  struct stat home{};
  ASSERT_EQ(::stat(File("h2").c_str(), &home), 0);
  EXPECT_EQ(home.st_mode & 0777, 0755u);
  // No row may leave a settings file beside the program, including the two whose start fails.
  EXPECT_FALSE(std::filesystem::exists(File("prog/Tessel.ini")));
}

TEST_F(DirectoriesTest, TemporaryDirectoryFallsBackToTheMailDirectory) {
  struct Row {
    const char* name;
    const char* tmp;
    const char* temp;
    const char* expected;
  };
  // TMP is tried first, then TEMP. A value counts only if it names an existing directory;
  // otherwise the mail directory serves. The result ends in a slash whether or not the variable
  // did.
  const std::vector<Row> rows = {
      {"TMP without a slash gets one", "<dir>tmp", nullptr, "<dir>tmp/"},
      {"TEMP when TMP is unset", nullptr, "<dir>tmp/", "<dir>tmp/"},
      {"missing TMP directory", "<dir>gone", nullptr, "<dir>mail/"},
      {"TMP naming a file", "<dir>mail/file", nullptr, "<dir>mail/"},
      {"none set", nullptr, nullptr, "<dir>mail/"},
  };
  // This gives the "TMP naming a file" row a path that exists but is not a directory.
  WriteFile("mail/file", "");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::unsetenv("TMP");
    ::unsetenv("TEMP");
    if (row.tmp) ::setenv("TMP", Expand(row.tmp).c_str(), 1);
    if (row.temp) ::setenv("TEMP", Expand(row.temp).c_str(), 1);
    ASSERT_TRUE(InitDirectories(Expand("<dir>mail")));
    EXPECT_EQ(TempDirectory(), Expand(row.expected));
  }
}

TEST_F(DirectoriesTest, DefaultsFileBesideTheProgram) {
  // The file has to be there before InitDirectories runs. The 15 read back below is written by
  // this test nowhere else, so it shows that the defaults are consulted.
  WriteFile("prog/DTessel.ini", "[Settings]\r\nCheckForMailEvery=15\r\n");
  ASSERT_TRUE(InitDirectories(Expand("<dir>mail")));
  EXPECT_EQ(DefaultsSettingsFile(), Expand("<dir>prog/DTessel.ini"));
  EXPECT_EQ(GetIniShort(setting::CheckForMailEvery), 15);
}

TEST_F(DirectoriesTest, OlderSettingsLayoutIsConvertedWhenChosen) {
  WriteFile("mail/Tessel.ini", "[Switches]\r\nKeepCopies=0\r\n[Miscellaneous]\r\nRealName=Ann\r\n");
  ASSERT_TRUE(InitDirectories(Expand("<dir>mail")));
  EXPECT_EQ(GetIniShort(setting::KeepCopies), 0);
  EXPECT_EQ(GetIniText(setting::RealName), "Ann");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // both old sections are merged under one heading in their old order, and more text may follow.
  EXPECT_EQ(ReadFile(File("mail/Tessel.ini")).rfind("[Settings]\r\nKeepCopies=0\r\nRealName=Ann\r\n", 0), 0u);
}

TEST(FileOpsTest, SetExtensionReplacesAfterTheFirstDotOfTheName) {
  struct Row {
    std::string path;
    std::string ext;
    std::string result;
  };
  // Everything after the first dot of the file name goes, so "/mail/a.b.c" with "bak" gives
  // "/mail/a.bak". The dot in "/my.dir/In" belongs to a directory and is passed over. The
  // extension may come with or without its own dot.
  const std::vector<Row> rows = {
      {"/mail/In.mbx", "toc", "/mail/In.toc"},
      {"/mail/In.mbx", ".toc", "/mail/In.toc"},
      {"/mail/In", "toc", "/mail/In.toc"},
      {"/mail/a.b.c", "bak", "/mail/a.bak"},
      {"/my.dir/In", "toc", "/my.dir/In.toc"},
      {"name.", "x", "name.x"},
  };
  for (Row row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(SetExtension(row.path, row.ext), row.result);
  }
}

TEST(FileOpsTest, TrimSpacesRemovesEveryKindOfBlank) {
  struct Row {
    std::string text;
    std::string result;
  };
  const std::vector<Row> rows = {
      {" \t\r\n\v\fabc d\f\v\n\r\t ", "abc d"}, {"   ", ""}, {"", ""}, {"x", "x"}};
  for (Row row : rows) {
    SCOPED_TRACE(row.text);
    // The copy is taken before the first call, so both forms of TrimSpaces start from the
    // untrimmed text, and the pointer form gets a writable buffer.
    std::string buffer = row.text;
    EXPECT_EQ(TrimSpaces(row.text), row.result);
    EXPECT_STREQ(TrimSpaces(buffer.data()), row.result.c_str());
  }
}

TEST_F(DirectoriesTest, SmallFileOperations) {
  WriteFile("a", "x");
  EXPECT_TRUE(FileAccess(File("a"), false));
  EXPECT_TRUE(FileAccess(File("a"), true));
  EXPECT_FALSE(FileAccess(File("missing"), false));
  EXPECT_FALSE(FileAccess("", false));
  EXPECT_EQ(RenameFile(File("a"), File("b")), kFileOpOk);
  // The steps build on each other: the first rename took "a" away, so repeating it fails for want
  // of a source.
  EXPECT_EQ(RenameFile(File("a"), File("b")), kFileOpFailed);
  EXPECT_EQ(DeleteFile(File("b")), kFileOpOk);
  EXPECT_EQ(DeleteFile(File("b")), kFileOpFailed);
  // An empty name counts as success, unlike the missing file just above.
  EXPECT_EQ(DeleteFile(""), kFileOpOk);
  // The failures above are reported through the return values alone, with no message box.
  EXPECT_TRUE(host_.Dialogs().empty());
}

}  // namespace
}  // namespace tessel
