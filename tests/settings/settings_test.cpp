// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "settings/ProfileFile.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Runs the settings functions against real ini files in a test directory. A read looks in the user
// file, then the defaults file, then the built-in text, while a set is held in memory until
// FlushSettings writes the user file. The functions share state outside the fixture, so a test
// that prepares a file calls Restart before it reads. A Restart between a flush and a read shows
// that the value came from the disk and not from memory.
class SettingsTest : public test::MailDirFixture {
 protected:
  std::string UserFile() const { return File("Tessel.ini"); }
  std::string DefaultsFile() const { return File("DTessel.ini"); }
  // A new run: nothing cached, the same files.
  void Restart(bool withDefaults = false) {
    ResetSettingsForTest();
    SetSettingsFiles(UserFile(), withDefaults ? DefaultsFile() : "");
  }
};

TEST_F(SettingsTest, ValueComesFromUserFileThenDefaultsFileThenBuiltIn) {
  struct Row {
    const char* name;
    // nullopt means that the file does not exist at all, which differs from a file that lacks the
    // key.
    std::optional<std::string> user;
    std::optional<std::string> defaults;
    std::string text;
    int16_t number;
  };
  // An empty user value still counts as found and hides the 5 of the defaults file, but a value of
  // two 0x7F bytes counts as missing and lets the 5 through. Blanks outside the quotes go first,
  // then the quotes, so the blanks inside them survive in the text and are skipped only by the
  // number conversion.
  const std::vector<Row> rows = {
      {"absent from both files", std::nullopt, std::nullopt, "0", 0},
      {"empty user value stays empty", "[Settings]\r\nCheckForMailEvery=\r\n", "[Settings]\r\nCheckForMailEvery=5\r\n",
       "", 0},
      {"user file lacks the key", "[Settings]\r\nRealName=Ann\r\n", "[Settings]\r\nCheckForMailEvery=5\r\n", "5", 5},
      {"user file wins", "[Settings]\r\nCheckForMailEvery=7\r\n", "[Settings]\r\nCheckForMailEvery=5\r\n", "7", 7},
      {"names match without case", "[settings]\nCHECKFORMAILEVERY = 9\n", std::nullopt, "9", 9},
      {"quotes removed, blanks inside kept", "[Settings]\nCheckForMailEvery=  \" 12 \"  \n", std::nullopt, " 12 ", 12},
      {"key in another section is not found", "[Debug]\nCheckForMailEvery=3\n", std::nullopt, "0", 0},
      {"byte-order mark before the first section", "\xEF\xBB\xBF[Settings]\r\nCheckForMailEvery=8\r\n",
       std::nullopt, "8", 8},
      {"first of two equal keys", "[Settings]\nCheckForMailEvery=4\nCheckForMailEvery=6\n", std::nullopt, "4", 4},
      {"comment line is no key", "[Settings]\n;CheckForMailEvery=4\n", std::nullopt, "0", 0},
      {"the missing marker as a user value", "[Settings]\nCheckForMailEvery=\x7F\x7F\n",
       "[Settings]\nCheckForMailEvery=5\n", "5", 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::unlink(UserFile().c_str());
    ::unlink(DefaultsFile().c_str());
    // Both files are removed first because a row with nullopt writes nothing, and the file of the
    // row before would answer in its place.
    if (row.user) WriteFile("Tessel.ini", *row.user);
    if (row.defaults) WriteFile("DTessel.ini", *row.defaults);
    Restart(true);
    EXPECT_EQ(GetIniText(setting::CheckForMailEvery), row.text);
    EXPECT_EQ(GetIniShort(setting::CheckForMailEvery), row.number);
  }
}

TEST_F(SettingsTest, WrittenValuesReadBackTheSame) {
  struct Row {
    const char* name;
    std::string value;
    std::string line;  // as the file holds it
    std::string readBack;
  };
  // Reading strips one pair of quotes, so writing adds a pair wherever that would lose something:
  // around outer blanks and around a value that already has quotes. A value ends at its first line
  // break, so the text after a@b in the line feed row is dropped and cannot form a section of its
  // own.
  const std::vector<Row> rows = {
      {"plain", "ann@example.org", "ReturnAddress=ann@example.org", "ann@example.org"},
      {"blanks at both ends are quoted", " a b ", "ReturnAddress=\" a b \"", " a b "},
      {"a value in quotes keeps them", "\"x\"", "ReturnAddress=\"\"x\"\"", "\"x\""},
      {"empty is written, not removed", "", "ReturnAddress=", ""},
      {"longer than 254 is shortened", std::string(300, 'x'), "ReturnAddress=" + std::string(254, 'x'),
       std::string(254, 'x')},
      {"a line feed cannot start a new line", "a@b\r\n[Debug]\r\nLogLevel=127", "ReturnAddress=a@b", "a@b"},
      {"begins with a byte-order mark", "\xEF\xBB\xBFPat", "ReturnAddress=\xEF\xBB\xBFPat", "\xEF\xBB\xBFPat"},
      {"a byte-order mark inside quotes", " \xEF\xBB\xBF", "ReturnAddress=\" \xEF\xBB\xBF\"", " \xEF\xBB\xBF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::unlink(UserFile().c_str());
    Restart();
    // Setting the text a key already has writes nothing, so a different value goes to the disk
    // first and each row must then replace an existing line.
    SetIniString(setting::ReturnAddress, "something else");
    ASSERT_TRUE(FlushSettings());
    ASSERT_TRUE(SetIniString(setting::ReturnAddress, row.value));
    ASSERT_TRUE(FlushSettings());
    std::string text = ReadFile(UserFile());
    // The line end is part of the search, so a longer line does not pass: a 255th x would stand
    // where the carriage return is expected.
    EXPECT_NE(text.find(row.line + "\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("LogLevel"), std::string::npos);
    Restart();
    EXPECT_EQ(GetIniText(setting::ReturnAddress), row.readBack);
  }
}

TEST_F(SettingsTest, ByteOrderMarkBelongsOnlyToTheStartOfTheFile) {
  const std::string mark = "\xEF\xBB\xBF";
  // The mark stands in three places: at the start of the file, at the start of a value and before
  // a key on a later line. Only the first is skipped when reading.
  WriteFile("Tessel.ini", mark + "[Settings]\r\nRealName=" + mark + "Ann\r\n" + mark + "ReturnAddress=a@x\r\n");
  Restart();
  EXPECT_EQ(GetIniText(setting::RealName), mark + "Ann");
  // A mark at the start of a later line is part of its key, which is then no key of ours.
  EXPECT_EQ(GetIniText(setting::ReturnAddress), "");
  ASSERT_TRUE(SetIniString(setting::CheckForMailEvery, "5"));
  ASSERT_TRUE(FlushSettings());
  // The rewrite keeps all three marks and leaves the line with the marked key as it was. The new
  // key goes after it, at the end of the section.
  EXPECT_EQ(ReadFile(UserFile()), mark + "[Settings]\r\nRealName=" + mark + "Ann\r\n" + mark +
                                      "ReturnAddress=a@x\r\nCheckForMailEvery=5\r\n");
  Restart();
  EXPECT_EQ(GetIniText(setting::RealName), mark + "Ann");
}

// The built-in width is 80, so the empty value must reach the file as a line of its own, or the
// read after Restart would fall back to 80.
TEST_F(SettingsTest, EmptyValueOverridesDefault) {
  ASSERT_TRUE(SetIniString(setting::MessageWidth, ""));
  ASSERT_TRUE(FlushSettings());
  Restart();
  EXPECT_EQ(GetIniText(setting::MessageWidth), "");
}

// 80 is already the built-in value, so the set succeeds without a change, the flush has nothing to
// write and the file is not even created.
TEST_F(SettingsTest, SameTextAgainWritesNothing) {
  ASSERT_TRUE(SetIniString(setting::MessageWidth, "80"));
  ASSERT_TRUE(FlushSettings());
  EXPECT_NE(::access(UserFile().c_str(), F_OK), 0);
}

TEST_F(SettingsTest, RewriteKeepsEverythingElseOfTheFile) {
  WriteFile("Tessel.ini",
            "; my settings\r\n"
            "[Settings]\r\n"
            "RealName=Ann\r\n"
            "junk line without equals\r\n"
            "POPAccount=ann@pop\r\n"
            "\r\n"
            "[Open Windows]\r\n"
            "Window1=2,In\r\n"
            "[Mappings]\r\n"
            "text=TEXT\r\n");
  Restart();
  SetIniString(setting::RealName, "Ann Smith");
  SetIniString(setting::SMTPServer, "smtp.example.org");
  // This key belongs to [Debug], which the file lacks, so the section is added at the end.
  // SMTPServer is new in an existing section and goes after its last filled line, ahead of the
  // blank one.
  SetIniString(setting::LogLevel, "127");
  ASSERT_TRUE(FlushSettings());
  EXPECT_EQ(ReadFile(UserFile()),
            "; my settings\r\n"
            "[Settings]\r\n"
            "RealName=Ann Smith\r\n"
            "junk line without equals\r\n"
            "POPAccount=ann@pop\r\n"
            "SMTPServer=smtp.example.org\r\n"
            "\r\n"
            "[Open Windows]\r\n"
            "Window1=2,In\r\n"
            "[Mappings]\r\n"
            "text=TEXT\r\n"
            "[Debug]\r\n"
            "LogLevel=127\r\n");
}

TEST_F(SettingsTest, FailedWriteKeepsTheChangeForTheNextFlush) {
  std::string dir = File("later/");
  ResetSettingsForTest();
  SetSettingsFiles(dir + "Tessel.ini", "");
  SetIniString(setting::RealName, "Ann");
  // The directory does not exist yet, so the write fails. The change has to stay pending, because
  // the second flush runs without another set.
  EXPECT_FALSE(FlushSettings());
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  EXPECT_TRUE(FlushSettings());
  EXPECT_NE(ReadFile(dir + "Tessel.ini").find("RealName=Ann"), std::string::npos);
}

TEST_F(SettingsTest, FileTooBigToReadIsNeverOverwritten) {
  WriteFile("Tessel.ini", "[Settings]\r\nRealName=Ann\r\n");
  // Truncating to a larger size extends the file with zero bytes, here to one byte over the limit,
  // and leaves the text at its start in place.
  ASSERT_EQ(::truncate(UserFile().c_str(), ProfileFile::kMaxFileSize + 1), 0);
  Restart();
  EXPECT_EQ(GetIniText(setting::RealName), "");
  SetIniString(setting::RealName, "Bob");
  // The content was never loaded, so writing now would replace it with the new key alone. The
  // flush has to refuse and report failure.
  EXPECT_FALSE(FlushSettings());
  // The 13 bytes are 10 for the section header, 2 for the line end and 1 for the first letter of
  // the key.
  EXPECT_EQ(ReadFile(UserFile()).substr(0, 13), "[Settings]\r\nR");
}

TEST_F(SettingsTest, WrittenFileIsPrivate) {
  SetIniString(setting::RealName, "Ann");
  ASSERT_TRUE(FlushSettings());
  struct stat info{};
  ASSERT_EQ(::stat(UserFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, DamagedFilesAreReadAndRewrittenWithoutLoss) {
  std::string allBytes;
  for (int c = 0; c < 256; ++c) allBytes += static_cast<char>(c);
  struct Row {
    const char* name;
    std::string content;
  };
  // The row with a NUL byte passes its length, because a string built from a plain literal would
  // end at that byte.
  const std::vector<Row> rows = {
      {"binary junk", allBytes + allBytes},
      {"huge line", std::string(1 << 20, 'k')},
      {"huge value", "[Settings]\nRealName=" + std::string(1 << 20, 'v') + "\n"},
      {"nul bytes in a key line", std::string("[Settings]\nCheckForMailEvery=1\0 2\n", 33)},
      {"unclosed section header", "[Settings\nCheckForMailEvery=3\n"},
      {"equals without key", "[Settings]\n=3\n==\n"},
      {"bare carriage returns", "\r\r\r[Settings]\r\r"},
      {"no line end at the end", "[Settings]\nRealName=x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile("Tessel.ini", row.content);
    Restart();
    // These two reads have no expected result. They only have to get through the damaged content
    // before the write.
    GetIniShort(setting::CheckForMailEvery);
    GetIniText(setting::RealName);
    ASSERT_TRUE(SetIniString(setting::ReturnAddress, "a@b"));
    ASSERT_TRUE(FlushSettings());
    std::string text = ReadFile(UserFile());
    // The old content must remain byte for byte as the beginning of the new file, so what the
    // write adds can only follow it.
    EXPECT_EQ(text.substr(0, row.content.size()), row.content);
    Restart();
    EXPECT_EQ(GetIniText(setting::ReturnAddress), "a@b");
  }
}

TEST_F(SettingsTest, RectanglesAreFourNumbers) {
  // The start values of -1 differ from the expected numbers, so a variable left unset would show.
  int left = -1, top = -1, right = -1, bottom = -1;
  EXPECT_TRUE(GetIniRect(setting::MainWindowPosition, left, top, right, bottom));
  EXPECT_EQ(std::vector<int>({left, top, right, bottom}), std::vector<int>({0, 0, 640, 480}));

  SetIniString(setting::MainWindowPosition, "5,6");
  EXPECT_TRUE(GetIniRect(setting::MainWindowPosition, left, top, right, bottom));
  EXPECT_EQ(std::vector<int>({left, top, right, bottom}), std::vector<int>({5, 6, 640, 480}));

  // Each part is converted by itself: blanks before a number are skipped, 99999999999 is limited
  // to INT_MAX, and x, which holds no number, leaves the 480 of the built-in rectangle.
  SetIniString(setting::MainWindowPosition, " 7, 8,99999999999,x");
  EXPECT_TRUE(GetIniRect(setting::MainWindowPosition, left, top, right, bottom));
  EXPECT_EQ(std::vector<int>({left, top, right, bottom}), std::vector<int>({7, 8, INT_MAX, 480}));

  SetIniString(setting::MainWindowPosition, "");
  EXPECT_FALSE(GetIniRect(setting::MainWindowPosition, left, top, right, bottom));

  SetIniRect(setting::MainWindowPosition, -1, 2, 300, 400);
  EXPECT_EQ(GetIniText(setting::MainWindowPosition), "-1,2,300,400");
}

TEST_F(SettingsTest, NumbersConvertLikeAtoi) {
  struct Row {
    const char* text;
    int16_t shortValue;
    int32_t longValue;
  };
  // Values out of range stop at the nearest limit and do not wrap: 70000 gives 32767 as a short,
  // where cutting off the upper bits would give 4464. A sign counts only if a digit follows
  // directly, so "- 5" is 0.
  const std::vector<Row> rows = {
      {" 42abc", 42, 42},      {"\t-7", -7, -7},  {"+3", 3, 3},          {"abc", 0, 0},      {"", 0, 0},
      {"- 5", 0, 0},           {"70000", 32767, 70000},                  {"-70000", -32768, -70000},
      {"1234567890123", 32767, 2147483647},  // short reads 9 characters, long 19
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    SetIniString(setting::BigMessageThreshold, row.text);
    EXPECT_EQ(GetIniShort(setting::BigMessageThreshold), row.shortValue);
    EXPECT_EQ(GetIniLong(setting::BigMessageThreshold), row.longValue);
  }
}

TEST_F(SettingsTest, SeventeenthUnbufferedReadReusesTheFirstBuffer) {
  const char* first = GetIniString(setting::MessageWidth);
  EXPECT_STREQ(first, "80");
  // Reads without a buffer take turns with 16 shared ones. The first call and these 15 use each of
  // them once, so the first pointer still holds its text, and the next read overwrites it.
  for (int i = 0; i < 15; ++i) GetIniString(setting::ScreenFont);
  EXPECT_STREQ(first, "80");
  const char* seventeenth = GetIniString(setting::ScreenFont);
  EXPECT_EQ(seventeenth, first);
  EXPECT_STREQ(first, "Courier New");
}

TEST_F(SettingsTest, ShortBufferDoesNotShortenTheCachedValue) {
  SetIniString(setting::RealName, "Annabel Smith");
  // Five bytes hold four characters and the closing NUL, which gives "Anna". The cut applies to
  // the copy only.
  char small[5];
  EXPECT_STREQ(GetIniString(setting::RealName, small, sizeof small), "Anna");
  EXPECT_EQ(GetIniText(setting::RealName), "Annabel Smith");
}

TEST_F(SettingsTest, PlainTextsComeFromTheStringTableOnly) {
  WriteFile("Tessel.ini", "[Settings]\nCheckForMailEvery=5\n");
  Restart();
  // With true as the last argument the raw table entry comes back, key and default joined by a
  // line feed, and the 5 in the file is ignored. The ids 2 and 10999 below are no settings, so
  // sets to them are refused.
  EXPECT_STREQ(GetIniString(setting::CheckForMailEvery, nullptr, -1, true), "CheckForMailEvery\n0");
  EXPECT_EQ(GetIniShort(2), 0);
  EXPECT_FALSE(SetIniString(2, "5"));
  EXPECT_FALSE(SetIniString(10999, "5"));
}

TEST_F(SettingsTest, ComparisonsFollowTheLengthRule) {
  SetIniString(setting::QuotePrefix, "abc");
  struct Row {
    const char* name;
    const char* text;
    // -1 compares the whole strings, 0 compares as many characters as the stored value has, and a
    // positive count compares that many. With 0, "abcdef" equals "abc" over three characters, but
    // "ab" ends early and sorts first.
    int n;
    int withCase;
    int noCase;
  };
  const std::vector<Row> rows = {
      {"equal", "abc", -1, 0, 0},
      {"value sorts first", "abd", -1, -1, -1},
      {"value is longer", "ab", -1, 1, 1},
      {"text begins with value", "abcdef", 0, 0, 0},
      {"text shorter than value with n 0", "ab", 0, 1, 1},
      {"upper case", "ABC", -1, 1, 0},
      {"first two only", "abx", 2, 0, 0},
      {"null text", nullptr, -1, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IniCompare(setting::QuotePrefix, row.text, row.n), row.withCase);
    EXPECT_EQ(IniCompareNoCase(setting::QuotePrefix, row.text, row.n), row.noCase);
  }
}

TEST_F(SettingsTest, FindStringInRangeMatchesWithoutCase) {
  struct Row {
    const char* text;
    int first;
    int n;
    int index;
  };
  // The index counts from the first id of the range, so entry 9998 is 1 from 9997 and 8 from 9990.
  // With n 0 the entry sets the length, so a missing id taken as an empty text would match
  // anything; the last row expects -1 instead.
  const std::vector<Row> rows = {
      {"switches", 9997, -1, 1},      {"Misc", 9997, 4, 2},   {"Switches and more", 9997, 0, 1},
      {"none", 9997, -1, -1},         {"Switches", 9990, -1, 8},  // entries missing from the range are skipped
      {"anything", 9990, 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(FindStringInRange(row.first, 9999, row.text, row.n), row.index);
  }
}

TEST_F(SettingsTest, OlderSectionsAreCollectedIntoSettings) {
  WriteFile("Tessel.ini",
            "[Configurations]\r\n"
            "POPAccount=ann@pop\r\n"
            "RealName=First\r\n"
            "[Switches]\n"
            "KeepCopies=0\n"
            "RealName=Second\n"
            "[Open Windows]\r\n"
            "Window1=2,In\r\n");
  for (int section : {9997, 9998, 9999}) ASSERT_TRUE(MigrateSections(UserFile(), section));
  // Each call copies the lines of one older section to the end of [Settings], which is created at
  // the top, and leaves the older section in place. RealName is then there twice, and the first
  // one counts when reading, so the order of the calls decides which value wins. All line ends
  // become CR LF.
  EXPECT_EQ(ReadFile(UserFile()),
            "[Settings]\r\n"
            "POPAccount=ann@pop\r\n"
            "RealName=First\r\n"
            "KeepCopies=0\r\n"
            "RealName=Second\r\n"
            "[Configurations]\r\n"
            "POPAccount=ann@pop\r\n"
            "RealName=First\r\n"
            "[Switches]\r\n"
            "KeepCopies=0\r\n"
            "RealName=Second\r\n"
            "[Open Windows]\r\n"
            "Window1=2,In\r\n");
  Restart();
  EXPECT_EQ(GetIniText(setting::RealName), "First");
  EXPECT_EQ(GetIniShort(setting::KeepCopies), 0);
}

TEST_F(SettingsTest, MigrationWithNothingToDoOrNoFile) {
  // [Switches] has no lines to copy, so the call succeeds and leaves even the bare line feeds
  // alone. A missing file is a failure and is not created.
  const std::string content = "[Settings]\nRealName=Ann\n[Switches]\n";
  WriteFile("Tessel.ini", content);
  EXPECT_TRUE(MigrateSections(UserFile(), 9998));
  EXPECT_EQ(ReadFile(UserFile()), content);
  EXPECT_FALSE(MigrateSections(File("missing.ini"), 9997));
  EXPECT_NE(::access(File("missing.ini").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace tessel
