// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "file/Log.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// 1000000000 seconds is Sun Sep  9 01:46:40 2001 in UTC.
constexpr const char* kStamp = "Sun Sep  9 01:46:40 2001\r\nVersion 1.5.2\r\n";

// Fixes the time zone and the clock, so that whole log files, stamps and elapsed times included,
// can be compared as text.
class LogTest : public test::MailDirFixture {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    host_.SetNow(1000000000);
  }
  // The level is set before the log is opened. A failed ASSERT in here leaves only this helper;
  // the test itself goes on.
  void Open(const std::string& level) {
    SetIniString(setting::LogLevel, level);
    ASSERT_TRUE(OpenLog());
  }
  std::string Log() const { return ReadFile(File("tessel.log")); }
};

TEST_F(LogTest, LinesAreEscapedAndSplitAtLineEnds) {
  struct Row {
    const char* name;
    int level;
    std::string text;
    std::string lines;
  };
  // A line starts with its level and the elapsed time. A CR without an LF after it ends a line
  // too, so "a\r\r" gives two. Control characters without a letter of their own become three octal
  // digits, while bytes above 127 pass unchanged.
  const std::vector<Row> rows = {
      {"sent command", kLogSent, "RETR 1\r\n", "32:0.0 Sent: \"RETR 1\\r\\n\"\r\n"},
      {"received line with a bare CR", kLogReceived, "a\rb\r\n",
       "64:0.0 Rcvd: \"a\\r\"\r\n64:0.0 Rcvd: \"b\\r\\n\"\r\n"},
      {"dialog text over two lines", kLogDialog, "one\ntwo", "8:0.0 Dialog: \"one\\n\"\r\n8:0.0 Dialog: \"two\"\r\n"},
      {"control characters", kLogProgress, std::string("\t\b\f\a\x04\x1f", 6), "16:0.0 \\t\\b\\f\\g\\004\\037\r\n"},
      {"eight-bit text as it is", kLogToc, "caf\xe9", "128:0.0 caf\xe9\r\n"},
      {"two CRs in a row", kLogProgress, "a\r\r", "16:0.0 a\\r\r\n16:0.0 \\r\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::unlink(File("tessel.log").c_str());
    Open("255");
    WriteLog(row.level, row.text);
    CloseLog();
    EXPECT_EQ(Log(), kStamp + row.lines);
  }
}

TEST_F(LogTest, OnlyLevelsOfLogLevelAreWritten) {
  // 11 is 8 + 2 + 1. Sent (32), received (64) and progress (16) lines fall outside it, the login
  // result (2) is written, and dialogs (8) are allowed, but an empty or null text leaves no line.
  Open("11");
  WriteLog(kLogSent, "USER ann\r\n");
  WriteLog(kLogReceived, "+OK\r\n");
  WriteLog(kLogProgress, "Connecting");
  WriteLog(kLogLoginResult, "pop.example.org (3)");
  WriteLog(kLogDialog, "");
  WriteLog(kLogDialog, nullptr);
  CloseLog();
  EXPECT_EQ(Log(), std::string(kStamp) + "2:0.0 pop.example.org (3)\r\n");
}

TEST_F(LogTest, ElapsedTimeAndNewStampsEveryTwentyMinutes) {
  Open("255");
  WriteLog(kLogProgress, "first");
  // The elapsed time is minutes, a point and seconds without padding, not a decimal fraction: 125
  // seconds print as 2.5.
  host_.Advance(125);
  WriteLog(kLogProgress, "second");
  // This brings the clock to 1201 seconds after the stamp, one past twenty minutes, so a new stamp
  // is written and the elapsed time starts again at 0.0.
  host_.Advance(1200 - 125 + 1);
  WriteLog(kLogProgress, "third");
  CloseLog();
  EXPECT_EQ(Log(), std::string(kStamp) +
                       "16:0.0 first\r\n"
                       "16:2.5 second\r\n"
                       "Sun Sep  9 02:06:41 2001\r\nVersion 1.5.2\r\n"
                       "16:0.0 third\r\n");
}

TEST_F(LogTest, FullLogBecomesTheBackup) {
  SetIniString(setting::LogFileSize, "1");
  WriteFile("tesselog.old", "older backup");
  Open("255");
  std::string line(100, 'x');
  int writes = 0;
  while (ReadFile(File("tesselog.old")) == "older backup" && writes < 20) {
    WriteLog(kLogProgress, line);
    ++writes;
  }
  EXPECT_EQ(writes, 10);  // 10 lines of 100 characters, their headers and the stamp pass 1024 bytes
  EXPECT_GE(ReadFile(File("tesselog.old")).size(), 1024u);
  EXPECT_EQ(Log(), "");
  WriteLog(kLogProgress, "after");
  CloseLog();
  // The new log starts without a stamp, since the twenty minutes are not over.
  EXPECT_EQ(Log(), "16:0.0 after\r\n");
}

TEST_F(LogTest, LogThatCannotBeMovedAsideIsKept) {
  SetIniString(setting::LogFileSize, "1");
  ASSERT_EQ(::mkdir(File("tesselog.old").c_str(), 0700), 0);
  // A directory that is not empty cannot be replaced by a rename, so moving the log aside has to
  // fail.
  WriteFile("tesselog.old/keep", "x");
  Open("255");
  for (int i = 0; i < 20; ++i) WriteLog(kLogProgress, std::string(100, 'x'));
  CloseLog();
  // The stamp and 20 lines come to 2221 bytes, so nothing was dropped although the limit is 1024.
  EXPECT_GT(Log().size(), 2000u);
}

TEST_F(LogTest, RemovedLogIsStartedAgainWithinAMinute) {
  Open("255");
  WriteLog(kLogProgress, "first");
  ASSERT_EQ(::unlink(File("tessel.log").c_str()), 0);
  // At 59 seconds the line still goes to the unlinked file; from 60 on the loss is noticed and a
  // new file is made. It gets no stamp, and its time still counts from the first one.
  host_.Advance(59);
  WriteLog(kLogProgress, "lost with the removed file");
  host_.Advance(1);
  WriteLog(kLogProgress, "second");
  CloseLog();
  EXPECT_EQ(Log(), "16:1.0 second\r\n");
}

TEST_F(LogTest, NoLogAtLevelZero) {
  // Opening succeeds at level 0 as well, but no file is made.
  Open("0");
  WriteLog(kLogLoginResult, "text");
  EXPECT_FALSE(LogIsOpen());
  EXPECT_NE(::access(File("tessel.log").c_str(), F_OK), 0);
}

TEST_F(LogTest, LogFileIsPrivateAndAppended) {
  Open("2");
  WriteLog(kLogLoginResult, "x");
  CloseLog();
  struct stat info{};
  ASSERT_EQ(::stat(File("tessel.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Opening again adds to the file and writes a fresh stamp, even though the clock has not moved.
  Open("2");
  WriteLog(kLogLoginResult, "y");
  CloseLog();
  EXPECT_EQ(Log(), std::string(kStamp) + "2:0.0 x\r\n" + kStamp + "2:0.0 y\r\n");
}

TEST_F(LogTest, DialogsAreLoggedWithTheirButton) {
  Open("8");
  ErrorDialog(1506, "Flush");
  CloseLog();
  EXPECT_EQ(Log(), std::string(kStamp) +
                       "8:0.0 Dialog: \"There was an error during the Flush...\"\r\n"
                       "8:0.0 Dialog: \"Dismissed with 1\"\r\n");
}

TEST_F(LogTest, TraceWindowOnlyWithDialup) {
  std::vector<std::string> appended;
  bool open = false;
  // The hooks tell whether the window is open, open it, and append to it. They refer to variables
  // of this test, so they must be taken out again before it returns.
  SetTraceHooks({[&] { return open; }, [&] { open = true; }, [&](std::string_view text) {
                   appended.emplace_back(text);
                 }});
  struct Row {
    const char* name;
    const char* useDialup;
    int level;
    bool opens;
    bool appends;
  };
  // No log is opened here; the trace depends on the dial-up setting, the level and whether a
  // window is open. The first row carries the opening bit and still does nothing without dial-up.
  const std::vector<Row> rows = {
      {"without dial-up nothing", "0", kLogOpenTrace | kLogProgress, false, false},
      {"progress line without a window", "1", kLogProgress, false, false},
      {"level 4 opens and appends", "1", kLogOpenTrace, true, true},
      {"sent data is outside the mask", "1", kLogSent, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    open = false;
    appended.clear();
    SetIniString(setting::UseDialup, row.useDialup);
    WriteLog(row.level, "line");
    EXPECT_EQ(open, row.opens);
    EXPECT_EQ(appended.size(), row.appends ? 1u : 0u);
  }
  SetTraceHooks({});
}

TEST_F(LogTest, TraceLinesAreEscapedAndCut) {
  EXPECT_EQ(EscapeTraceLine("+OK\r\n"), "+OK\\r\\n\r\n");
  EXPECT_EQ(EscapeTraceLine(std::string(300, 'a')), std::string(250, 'a') + "\r\n");
  // The cut at 250 counts characters before escaping: 249 letters and one control byte are all
  // kept, though the escape makes the text 253 characters long.
  EXPECT_EQ(EscapeTraceLine(std::string(249, 'a') + "\x01"), std::string(249, 'a') + "\\001\r\n");
}

}  // namespace
}  // namespace tessel
