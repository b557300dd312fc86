// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliRunner.h"

namespace tessel::test {
namespace {

using SettingsCliTest = CliFixture;

TEST_F(SettingsCliTest, ValueComesFromUserFileThenDefaultsFileThenBuiltIn) {
  struct Row {
    const char* name;
    const char* userFile;      // nullptr: no Tessel.ini
    const char* defaultsFile;  // nullptr: no DTessel.ini beside the program
    const char* value;
  };
  // The rows go from no file to both files. With 7 in the user file and 9 in the defaults file the
  // answer is 7; the last row shows that section and key names match in any case.
  const std::vector<Row> rows = {
      {"built-in default", nullptr, nullptr, "0\n"},
      {"defaults file beside the program", nullptr, "[Settings]\r\nCheckForMailEvery=9\r\n", "9\n"},
      {"user file", "[Settings]\r\nCheckForMailEvery=7\r\n", nullptr, "7\n"},
      {"user file wins", "[Settings]\r\nCheckForMailEvery=7\r\n", "[Settings]\r\nCheckForMailEvery=9\r\n", "7\n"},
      {"key in other case", "[settings]\r\ncheckformailevery=5\r\n", nullptr, "5\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The defaults file is looked for beside the program, so the test runs a copy whose directory
    // it can write to.
    std::string program = ProgramCopy();
    // Both files are cleared first, since a row with nullptr must not see what the row before it
    // wrote. Removing a file that is not there is no error.
    std::filesystem::remove(File("Tessel.ini"));
    std::filesystem::remove(ProgramDir() + "DTessel.ini");
    if (row.userFile) WriteFile(File("Tessel.ini"), row.userFile);
    if (row.defaultsFile) WriteFile(ProgramDir() + "DTessel.ini", row.defaultsFile);
    CliResult result = RunBare({"--dir", Dir(), "settings", "get", "CheckForMailEvery"}, "", {}, program);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, row.value);
  }
}

TEST_F(SettingsCliTest, SetValuesReadBackWhole) {
  struct Row {
    const char* name;
    const char* value;
    const char* fileLine;  // what the settings file holds afterwards
  };
  // A value with blanks at its ends is quoted in the file and comes back without the quotes: two
  // blanks, Joe, two blanks. Without quotes, the ends could not be told from padding.
  const std::vector<Row> rows = {
      {"plain", "Joe Smith", "RealName=Joe Smith"},
      {"empty stays empty", "", "RealName="},
      {"surrounding blanks are quoted", "  Joe  ", "RealName=\"  Joe  \""},
      {"a leading byte-order mark is kept", "\xEF\xBB\xBFPat", "RealName=\xEF\xBB\xBFPat"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The key is given in lower case, but the line in the file must read RealName, the setting's
    // own spelling. All rows write to the same file, so each set replaces the value of the row
    // before.
    CliResult set = Cli({"settings", "set", "realname", row.value});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "");
    // This is a substring search, so "RealName=" also matches a line with a value; the exact
    // comparison after the get is what shows that the value is empty.
    EXPECT_NE(ReadFile(File("Tessel.ini")).find(row.fileLine), std::string::npos) << ReadFile(File("Tessel.ini"));
    CliResult get = Cli({"settings", "get", "RealName"});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, std::string(row.value) + "\n");
  }
  // The settings file may be read and written by its owner only.
  EXPECT_EQ(Mode(File("Tessel.ini")), 0600);
}

// A key present with nothing after the equals sign counts as set to empty, unlike a missing key.
// The output has one line per key in the order asked: a blank one for AutoOKTimeout, then the
// built-in 45 for NetworkTimeout.
TEST_F(SettingsCliTest, EmptyValueInFileHidesTheDefault) {
  WriteFile(File("Tessel.ini"), "[Settings]\r\nAutoOKTimeout=\r\n");
  CliResult result = Cli({"settings", "get", "AutoOKTimeout", "NetworkTimeout"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "\n45\n");
}

TEST_F(SettingsCliTest, JsonOutput) {
  ASSERT_EQ(Cli({"settings", "set", "RealName", "Ren\xc3\xa9 \"Q\" \xe9\\"}).status, 0);
  // The keys are asked for in other cases, and the JSON names them in their own spelling.
  CliResult get = Cli({"--json", "settings", "get", "realname", "CHECKFORMAILEVERY"});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.out, "{\"RealName\":\"Ren\xc3\xa9 \\\"Q\\\" \\u00e9\\\\\",\"CheckForMailEvery\":\"0\"}\n");
  CliResult set = Cli({"--json", "settings", "set", "RealName", "x"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "{}\n");
}

TEST_F(SettingsCliTest, ExitStatuses) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  // Status 2 is for a command line that cannot be accepted, 1 for a well-formed one that fails
  // when carried out, such as a missing mail directory. The line break is refused because the text
  // after it would become a line of its own in the settings file, here setting ReturnAddress.
  const std::vector<Row> rows = {
      {"unknown command", {"--dir", Dir(), "frobnicate"}, 2},
      {"no command", {"--dir", Dir()}, 2},
      {"unknown option", {"--dir", Dir(), "--frob", "settings", "get", "RealName"}, 2},
      {"option without its value", {"--dir"}, 2},
      {"unknown setting", {"--dir", Dir(), "settings", "get", "NoSuchSetting"}, 2},
      {"set without a value", {"--dir", Dir(), "settings", "set", "RealName"}, 2},
      {"value with a line break", {"--dir", Dir(), "settings", "set", "RealName", "a\r\nReturnAddress=b"}, 2},
      {"missing mail directory", {"--dir", Dir() + "missing", "settings", "get", "RealName"}, 1},
      {"directory with a blank", {"--dir", Dir() + "a b", "settings", "get", "RealName"}, 2},
      {"settings file with a blank and no directory", {"--ini", "my file.ini", "settings", "get", "RealName"}, 2},
      {"help", {"--help"}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // RunBare, since the rows bring their own --dir or leave it out on purpose.
    CliResult result = RunBare(row.args);
    EXPECT_EQ(result.status, row.status) << result.err;
  }
}

TEST_F(SettingsCliTest, MissingDirectoryIsReportedAsTheProgramDoes) {
  CliResult result = RunBare({"--dir", Dir() + "missing", "settings", "get", "RealName"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("[Tessel] The directory specified in the command line"), std::string::npos) << result.err;
  // The path stands on a line of its own, indented by four blanks, and standard output stays
  // empty.
  EXPECT_NE(result.err.find("    " + Dir() + "missing\n"), std::string::npos) << result.err;
}

TEST_F(SettingsCliTest, DirectoryFromTesselVariableThenPerUserDefault) {
  WriteFile(File("Tessel.ini"), "[Settings]\r\nRealName=From Variable\r\n");
  CliResult fromVariable = RunBare({"settings", "get", "RealName"}, "", {{"TESSEL", Dir()}});
  EXPECT_EQ(fromVariable.status, 0) << fromVariable.err;
  EXPECT_EQ(fromVariable.out, "From Variable\n");

  // With neither --dir nor TESSEL given, the data goes under the home directory, in a directory
  // created for its owner only.
  CliResult set = RunBare({"settings", "set", "RealName", "Default Place"});
  ASSERT_EQ(set.status, 0) << set.err;
  std::string dataDir = Home() + ".local/share/tessel/";
  EXPECT_EQ(Mode(dataDir), 0700);
  EXPECT_NE(ReadFile(dataDir + "Tessel.ini").find("RealName=Default Place"), std::string::npos);
}

TEST_F(SettingsCliTest, FreshAccountGetsItsDataDirectoryAndNothingBesideTheProgram) {
  const std::string program = ProgramCopy();
  // Names the data home outright, at the same place the per-user default uses.
  const CliEnvironment env = {{"XDG_DATA_HOME", Home() + ".local/share"}};
  CliResult set = RunBare({"settings", "set", "RealName", "New User"}, "", env, program);
  ASSERT_EQ(set.status, 0) << set.err;
  const std::string dataDir = Home() + ".local/share/tessel/";
  EXPECT_EQ(Mode(dataDir), 0700);
  EXPECT_NE(ReadFile(dataDir + "Tessel.ini").find("RealName=New User"), std::string::npos);
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(ProgramDir()))
    if (entry.path().filename() != "tessel-cli") beside.push_back(entry.path().filename().string());
  // The message after << is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(beside.empty()) << beside.front();

  // A data home that cannot be made ends the run with a reason; still nothing lands beside the program.
  WriteFile(Home() + "blocker", "");
  // "blocker" is a regular file, so no directory can be made below it and the run must stop
  // instead of falling back to the program's directory.
  CliResult blocked = RunBare({"settings", "set", "RealName", "X"}, "", {{"XDG_DATA_HOME", Home() + "blocker/share"}},
                              program);
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("[Tessel] The mail directory"), std::string::npos) << blocked.err;
  EXPECT_FALSE(std::filesystem::exists(ProgramDir() + "Tessel.ini"));
}

TEST_F(SettingsCliTest, IniOptionNamesTheSettingsFile) {
  // A bare file name is taken inside the mail directory, and Tessel.ini is not created next to it.
  ASSERT_EQ(Cli({"--ini", "other.ini", "settings", "set", "RealName", "Other"}).status, 0);
  EXPECT_NE(ReadFile(File("other.ini")).find("RealName=Other"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(File("Tessel.ini")));
  CliResult get = Cli({"--ini", "other.ini", "settings", "get", "RealName"});
  EXPECT_EQ(get.out, "Other\n");
  // A blank in the name is accepted here, where the mail directory is known; without a directory
  // the same kind of name is a usage error in ExitStatuses.
  ASSERT_EQ(Cli({"--ini", "my settings.ini", "settings", "set", "RealName", "Blank"}).status, 0);
  EXPECT_NE(ReadFile(File("my settings.ini")).find("RealName=Blank"), std::string::npos);
}

TEST_F(SettingsCliTest, IniPathWithoutDirLeavesTheMailDirectoryToTessel) {
  std::filesystem::create_directories(Dir() + "mail");
  std::filesystem::create_directories(Dir() + "conf");
  WriteFile(Dir() + "conf/old.ini", "[Settings]\r\nRealName=Ann\r\n");
  // TESSEL points at mail while both settings files lie in conf, so the two places can be told
  // apart afterwards.
  const CliEnvironment env = {{"TESSEL", Dir() + "mail"}};
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Row> rows = {
      {"an existing settings file", {"--ini", Dir() + "conf/old.ini", "settings", "get", "RealName"}, "Ann\n"},
      {"a settings file still to be made", {"--ini", Dir() + "conf/new.ini", "settings", "set", "RealName", "Bo"}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CliResult result = RunBare(row.args, "", env);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, row.out);
  }
  EXPECT_NE(ReadFile(Dir() + "conf/new.ini").find("RealName=Bo"), std::string::npos);
  // In.mbx shows which directory was used for mail: it must be the one from TESSEL, not the one
  // holding the settings file.
  EXPECT_TRUE(std::filesystem::exists(Dir() + "mail/In.mbx"));
  EXPECT_FALSE(std::filesystem::exists(Dir() + "conf/In.mbx"));
}

}  // namespace
}  // namespace tessel::test
