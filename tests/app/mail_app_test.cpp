// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Directories.h"
#include "app/MailApp.h"
#include "app/MailDirLock.h"
#include "file/Log.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Drives CMailApp through idle passes, activity notes, start and stop, with a simulated clock and
// with hooks in place of mail checking, queueing and windows. A test sets its ini values and
// hooks, builds the app, then moves the clock one second per idle pass; the hooks record what the
// app asked for in fields of the fixture, which the test compares afterwards. The drop-file and
// lock tests also work on real files in the test's mail directory. A second fixture adds hooks
// that note the start-up and shutdown steps in order.
constexpr int64_t kStart = 1000000000;

class MailAppTest : public test::MailDirFixture {
 protected:
  MailAppTest() {
    host_.SetNow(kStart);
    hooks_.checkMail = [this](int flags) {
      checks_.push_back(host_.Now());
      EXPECT_EQ(flags, kAutomaticCheckFlags);
      // Time passes inside the check, after its start is recorded, so the next due time can be
      // tested against both start and end.
      host_.Advance(checkDuration_);
    };
    hooks_.writeOneModifiedToc = [this] { ++tocWrites_; };
    hooks_.queueDropMessage = [this](const DropMessage& message) {
      // Recorded before the result is given, so a refused message is in queued_ too.
      queued_.push_back(message);
      return queueSucceeds_;
    };
    hooks_.returnAddress = [this] { return returnAddress_; };
  }

  // Idle passes once a second for the given number of seconds, the user doing nothing.
  void IdleFor(CMailApp& app, int seconds) {
    for (int i = 0; i < seconds; ++i) {
      host_.Advance(1);
      app.IdlePass();
    }
  }
  template <class Done>
  void IdlePassesUntil(CMailApp& app, Done done, int limit = 100) {
    // Gives up silently after limit passes, so the caller has to assert its condition afterwards.
    for (int i = 0; i < limit && !done(); ++i) {
      host_.Advance(1);
      app.IdlePass();
    }
  }
  std::string DropDir() const { return File("drop/"); }
  void WriteDrop(const std::string& name, const std::string& text) {
    ::mkdir(DropDir().c_str(), 0700);
    WriteFile("drop/" + name, text);
  }
  bool DropExists(const std::string& name) const { return ::access((DropDir() + name).c_str(), F_OK) == 0; }

  AppHooks hooks_;
  std::vector<int64_t> checks_;
  int64_t checkDuration_ = 0;
  int tocWrites_ = 0;
  std::vector<DropMessage> queued_;
  bool queueSucceeds_ = true;
  std::string returnAddress_ = "ann@example.org";
};

TEST_F(MailAppTest, AutomaticChecksWaitForTheIntervalAndForAnIdleUser) {
  SetIniString(setting::CheckForMailEvery, "5");
  CMailApp app(hooks_);
  app.NoteUserActivity();
  app.IdlePass();
  ASSERT_EQ(checks_.size(), 1u) << "the first check comes at the first idle pass, even with a busy user";
  EXPECT_EQ(app.NextCheck(), kStart + 300);

  // The user keeps typing past the due time: the check waits until more than IdleTime (60) seconds of rest.
  for (int i = 0; i < 400; ++i) {
    host_.Advance(1);
    app.NoteMessage(kFirstKeyMessage);
    app.IdlePass();
  }
  EXPECT_EQ(checks_.size(), 1u);
  // The drop-file sender's first empty look, 12 idle seconds in, restarts the idle time as activity would.
  IdleFor(app, 12 + 60);
  EXPECT_EQ(checks_.size(), 1u);
  // The look at 412 seconds restarted the rest, so 472 is exactly 60 seconds, not yet more than
  // 60; the check comes at 473.
  IdleFor(app, 1);
  EXPECT_EQ(checks_.size(), 2u);
  EXPECT_EQ(checks_.back(), kStart + 400 + 12 + 61);
}

TEST_F(MailAppTest, CheckIntervalCases) {
  struct Row {
    const char* name;
    const char* every;
    const char* offline;
    int64_t duration;
    size_t checks;
    int64_t nextCheck;
  };
  // The next time counts from the start of the check: begun at kStart + 1 with 5 minutes it is
  // kStart + 301, although the check took 10 seconds. If that time has already passed, it counts
  // from the end: 200 seconds from kStart + 1 give kStart + 201, and 60 more give kStart + 261.
  const std::vector<Row> rows = {
      {"no automatic checks", "0", "0", 0, 0, 0},
      {"offline: none, and the next time stays", "5", "1", 0, 0, 0},
      {"a normal check", "5", "0", 10, 1, kStart + 1 + 300},
      {"a check longer than the interval", "1", "0", 200, 1, kStart + 1 + 200 + 60},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    checks_.clear();
    host_.SetNow(kStart);
    checkDuration_ = row.duration;
    SetIniString(setting::CheckForMailEvery, row.every);
    SetIniString(setting::Offline, row.offline);
    // A new app for each row, as NextCheck has to start from 0 for the rows without a check.
    CMailApp app(hooks_);
    IdleFor(app, 1);
    EXPECT_EQ(checks_.size(), row.checks);
    EXPECT_EQ(app.NextCheck(), row.nextCheck);
  }
}

// Another program holding the mail directory (its own open of the lock file, as another process has).
class OtherWriter {
 public:
  explicit OtherWriter(const std::string& dir) {
    // A flock belongs to the open file description, so this separate open conflicts with the app's
    // lock even within one process.
    fd_ = ::open((dir + kMailDirLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ::flock(fd_, LOCK_EX);
  }
  ~OtherWriter() { ::close(fd_); }

 private:
  int fd_ = -1;
};

TEST_F(MailAppTest, BesideAnotherWriterTheTimersCheckWaitsQuietlyAndCommandsAreTold) {
  SetIniString(setting::CheckForMailEvery, "5");
  // The other writer below lives on this same thread, so no wait inside RunChange could outlast
  // it.
  SetIniString(setting::MailDirLockWait, "0");
  CMailApp app(hooks_);
  bool changed = false;
  {
    OtherWriter other(Dir());
    app.IdlePass();
    EXPECT_TRUE(checks_.empty());
    EXPECT_EQ(app.NextCheck(), kStart + 60) << "tried again a minute later";
    IdleFor(app, 3);
    EXPECT_EQ(tocWrites_, 0) << "nothing is written back while another program writes";
    EXPECT_FALSE(app.RunChange([&] { changed = true; }));
    EXPECT_FALSE(changed);
    ASSERT_EQ(host_.DialogTexts().size(), 1u) << "only the command the user gave is told";
    EXPECT_EQ(host_.DialogTexts()[0], "Tessel is busy in " + Dir() +
                                          ": another Tessel program is changing the mail there.  Try again when it "
                                          "has finished.");
  }
  // These passes take the clock from kStart + 3 to kStart + 63, past the retry due at kStart + 60.
  // That check puts the next one 5 minutes off, so the count stays at one.
  IdleFor(app, 60);
  EXPECT_EQ(checks_.size(), 1u);
  EXPECT_GT(tocWrites_, 0);
  EXPECT_TRUE(app.RunChange([&] {
    changed = true;
    MailDirLock nested(MailDirLock::Wait::None);
    EXPECT_TRUE(nested.Held()) << "a holder inside the same program only counts";
  }));
  EXPECT_TRUE(changed);
  // The nested hold and that of RunChange must both be given back by now; one left over would keep
  // other programs out.
  EXPECT_FALSE(MailDirLock::HeldHere());
}

TEST_F(MailAppTest, OneTableOfContentsPerPassOnceIdleForTwoSeconds) {
  CMailApp app(hooks_);
  app.NoteUserActivity();
  std::vector<int> writes;
  for (int i = 0; i < 5; ++i) {
    host_.Advance(1);
    app.IdlePass();
    writes.push_back(tocWrites_);
  }
  // Two seconds of rest are not yet enough: with activity at kStart, the passes at 1 and 2 write
  // nothing, the pass at 3 writes the first table, and each later one writes another.
  EXPECT_EQ(writes, std::vector<int>({0, 0, 1, 2, 3}));
}

TEST_F(MailAppTest, NoteMessageCountsKeysAndMouseButtonsOnly) {
  struct Row {
    int message;
    bool activity;
  };
  // The rows sit on both sides of each edge of the two counted ranges, 256 to 264 and 513 to 521.
  const std::vector<Row> rows = {{255, false}, {256, true},  {264, true}, {265, false},
                                 {512, false}, {513, true}, {521, true}, {522, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    CMailApp app(hooks_);
    app.NoteMessage(row.message);
    EXPECT_EQ(app.LastActivity(), row.activity ? kStart : 0);
  }
}

TEST_F(MailAppTest, DropFileIsQueuedAndDeleted) {
  WriteDrop("note.tes", "To: bob@example.org\r\ncc\r\nSubject: Hi\r\nHello Bob\r\n");
  CMailApp app(hooks_);
  app.NoteUserActivity();
  IdlePassesUntil(app, [&] { return !queued_.empty(); });
  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_EQ(queued_[0].to, "bob@example.org\r");
  EXPECT_EQ(queued_[0].subject, "Hi");
  EXPECT_EQ(queued_[0].body, "Hello Bob\r\n");
  // The loop above stops at the pass that queued the message; these passes leave time for the
  // deletion and the return to DropScan.
  IdleFor(app, 3);
  EXPECT_FALSE(DropExists("note.tes"));
  EXPECT_EQ(app.GetDropState(), CMailApp::DropState::DropScan);
}

TEST_F(MailAppTest, DropFilesThatMustStay) {
  struct Row {
    const char* name;
    std::string text;
    std::string returnAddress;
    bool queueSucceeds;
    size_t queued;
  };
  // The first text has no line between To and Subject, so it does not parse. The third reaches the
  // hook, which records it and answers false; one record after 40 passes shows that it is not
  // tried again in that time.
  const std::vector<Row> rows = {
      {"not parsable", "To: bob\r\nSubject: Hi\r\nbody\r\n", "ann@example.org", true, 0},
      {"no return address: never looked for", "To: bob\r\n\r\nSubject: Hi\r\nbody\r\n", "", true, 0},
      {"queueing failed", "To: bob\r\n\r\nSubject: Hi\r\nbody\r\n", "ann@example.org", false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    queued_.clear();
    returnAddress_ = row.returnAddress;
    queueSucceeds_ = row.queueSucceeds;
    WriteDrop("x.tes", row.text);
    CMailApp app(hooks_);
    IdleFor(app, 40);
    EXPECT_EQ(queued_.size(), row.queued);
    EXPECT_TRUE(DropExists("x.tes"));
  }
}

TEST_F(MailAppTest, DropFilesOthersCouldHaveWrittenAreSkipped) {
  WriteDrop("real.tes", "To: bob\r\n\r\nSubject: Hi\r\nbody\r\n");
  struct Row {
    const char* name;
    std::function<bool()> arrange;  // false: the case cannot be arranged here
  };
  // The text in the file parses in each case, so it cannot be the reason that nothing is queued.
  const std::vector<Row> rows = {
      {"directory others may write", [&] { return ::chmod(DropDir().c_str(), 0777) == 0; }},
      {"a link to a file elsewhere",
       [&] {
         ::rename((DropDir() + "real.tes").c_str(), File("real.txt").c_str());
         return ::symlink(File("real.txt").c_str(), (DropDir() + "real.tes").c_str()) == 0;
       }},
      {"a file of another account",
       [&] { return ::geteuid() == 0 && ::chown((DropDir() + "real.tes").c_str(), 65534, 65534) == 0; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::chmod(DropDir().c_str(), 0700);
    ::unlink((DropDir() + "real.tes").c_str());
    // An earlier row may have left an open directory or a link here. With the mode reset and the
    // name removed first, this write makes a new plain file instead of reaching the link's target.
    WriteDrop("real.tes", "To: bob\r\n\r\nSubject: Hi\r\nbody\r\n");
    // Giving a file to another account needs root; without it the last row is left out.
    if (!row.arrange()) continue;
    queued_.clear();
    CMailApp app(hooks_);
    IdleFor(app, 40);
    EXPECT_TRUE(queued_.empty());
  }
}

TEST_F(MailAppTest, DropFileWrittenAgainWhileQueueingIsKept) {
  WriteDrop("note.tes", "To: bob\r\n\r\nSubject: first\r\nbody\r\n");
  // Plays a program that replaces the drop file between its reading and its deletion. The rename
  // puts a different file under the same name in one step, so deleting by name alone would lose
  // the second message unsent.
  hooks_.queueDropMessage = [this](const DropMessage& message) {
    queued_.push_back(message);
    WriteDrop("next.tmp", "To: bob\r\n\r\nSubject: second\r\nbody\r\n");
    ::rename((DropDir() + "next.tmp").c_str(), (DropDir() + "note.tes").c_str());
    return true;
  };
  CMailApp app(hooks_);
  IdleFor(app, 20);
  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_TRUE(DropExists("note.tes"));
  EXPECT_NE(ReadFile(DropDir() + "note.tes").find("second"), std::string::npos);
}

TEST_F(MailAppTest, DropFileLockedByItsWriterWaits) {
  WriteDrop("note.tes", "To: bob\r\n\r\nSubject: Hi\r\nbody\r\n");
  int writer = ::open((DropDir() + "note.tes").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  // The lock is advisory and leaves the file readable, so the message is held back only if the app
  // asks for the lock itself.
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  CMailApp app(hooks_);
  IdleFor(app, 20);
  EXPECT_TRUE(queued_.empty());
  ::close(writer);
  // Skipped until the next search: the rest of this one ends after AutoSendInterval, the next starts after another.
  IdleFor(app, 1210);
  // 1210 is two intervals of 600 seconds plus 10 for the passes up to queueing.
  EXPECT_EQ(queued_.size(), 1u);
}

TEST_F(MailAppTest, NoFileMeansTheNextLookAfterAutoSendInterval) {
  CMailApp app(hooks_);
  app.NoteUserActivity();
  IdleFor(app, 11);
  EXPECT_EQ(app.GetDropState(), CMailApp::DropState::DropScan);
  IdleFor(app, 1);
  EXPECT_EQ(app.IdleThreshold(), 600);
  // Written just after the empty look at 12 seconds, so it has to wait out the whole interval.
  WriteDrop("late.tes", "To: bob\r\n\r\nSubject: Hi\r\nbody\r\n");
  IdleFor(app, 600);
  EXPECT_TRUE(queued_.empty());
  IdleFor(app, 10);
  EXPECT_EQ(queued_.size(), 1u);
}

// The order of the start-up steps and their failures.
class MailAppStartTest : public MailAppTest {
 protected:
  // TESSEL names the test's directory, so Start with an empty command line works there.
  MailAppStartTest() {
    ::setenv("TESSEL", Dir().c_str(), 1);
    auto note = [this](const char* step) { return [this, step] { steps_.push_back(step); }; };
    hooks_.showSplash = note("splash");
    hooks_.createFonts = note("fonts");
    hooks_.createMainWindow = [this] { steps_.push_back("main window"); return mainWindowOk_; };
    hooks_.refreshMailboxTree = [this] { steps_.push_back("mailbox tree"); return true; };
    hooks_.rebuildMenus = [this] { steps_.push_back("menus"); return true; };
    // Puts the right edge, or -1 without a rectangle, and the state into the step, so comparing
    // the steps covers them too.
    hooks_.showMainWindow = [this](std::optional<WindowRect> rect, int state) {
      steps_.push_back("show " + std::to_string(rect ? rect->right : -1) + " " + std::to_string(state));
    };
    hooks_.updateQueueState = note("queue state");
    hooks_.restoreOpenWindows = note("open windows");
    hooks_.closeSplash = note("close splash");
    hooks_.openSettings = note("settings");
    hooks_.writeRecipientList = note("recipients");
    hooks_.closeNicknames = note("nicknames");
    hooks_.closeMailboxDocuments = note("mailboxes");
  }
  // The environment belongs to the whole process; left set, the variable would steer later tests
  // to this directory.
  ~MailAppStartTest() override { ::unsetenv("TESSEL"); }
  std::vector<std::string> steps_;
  bool mainWindowOk_ = true;
};

TEST_F(MailAppStartTest, StartRunsItsStepsInOrder) {
  // Without a return address the start ends by opening the settings.
  returnAddress_ = "";
  // SendUuencode=1 has to turn the other two encodings off, and the negative interval has to
  // become 0.
  WriteFile("Tessel.ini", "[Settings]\r\nSendUuencode=1\r\nCheckForMailEvery=-3\r\n[Debug]\r\nLogLevel=2\r\n");
  CMailApp app(hooks_);
  ASSERT_TRUE(app.Start(""));
  EXPECT_EQ(steps_, std::vector<std::string>({"splash", "fonts", "main window", "mailbox tree", "menus", "show 640 1",
                                              "queue state", "open windows", "close splash", "settings"}));
  EXPECT_TRUE(LogIsOpen());
  EXPECT_EQ(GetIniShort(setting::SendMIME), 0);
  EXPECT_EQ(GetIniShort(setting::SendBinHex), 0);
  EXPECT_EQ(GetIniShort(setting::CheckForMailEvery), 0);
  EXPECT_EQ(GetIniShort(setting::LastSettingsCategory), 0);
  struct stat info{};
  ASSERT_EQ(::stat(DropDir().c_str(), &info), 0);
  // Start made this directory itself, for the owner alone; one that others may write would be
  // passed over by the drop-file search.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  steps_.clear();
  app.Stop();
  EXPECT_EQ(steps_, std::vector<std::string>({"recipients", "nicknames", "mailboxes"}));
  EXPECT_FALSE(LogIsOpen());
  // The file written above has no SendMIME line, so finding one shows that the changed settings
  // were saved.
  EXPECT_NE(ReadFile(File("Tessel.ini")).find("SendMIME=0"), std::string::npos);
}

TEST_F(MailAppStartTest, StartEndsEarly) {
  struct Row {
    const char* name;
    std::string commandLine;
    bool mainWindowOk;
    std::vector<std::string> steps;
  };
  // A missing directory stops the start before the splash; a failed main window stops it before
  // the mailbox tree.
  const std::vector<Row> rows = {
      {"missing mail directory", File("nowhere"), true, {}},
      {"no main window", "", false, {"splash", "fonts", "main window"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    steps_.clear();
    mainWindowOk_ = row.mainWindowOk;
    CMailApp app(hooks_);
    EXPECT_FALSE(app.Start(row.commandLine));
    EXPECT_EQ(steps_, row.steps);
  }
}

TEST_F(MailAppStartTest, StartFromSeparatedDirectoryAndSettingsName) {
  ::mkdir(File("with blank").c_str(), 0700);
  CMailApp app(hooks_);
  ASSERT_TRUE(app.StartFrom(File("with blank"), "my.ini"));
  EXPECT_EQ(UserSettingsFile(), File("with blank/my.ini"));
  EXPECT_FALSE(app.StartFrom(File("nowhere"), ""));
}

TEST_F(MailAppStartTest, BinHexTurnsOffTheOtherEncodings) {
  WriteFile("Tessel.ini", "[Settings]\r\nSendBinHex=1\r\nSendUuencode=0\r\nNoSplashScreen=1\r\n");
  CMailApp app(hooks_);
  ASSERT_TRUE(app.Start(""));
  EXPECT_EQ(GetIniShort(setting::SendMIME), 0);
  EXPECT_EQ(GetIniShort(setting::SendBinHex), 1);
  EXPECT_EQ(steps_.front(), "fonts");
  // The splash is skipped but closeSplash is still called, so that hook has to cope with nothing
  // to close.
  EXPECT_EQ(steps_.back(), "close splash");
}

}  // namespace
}  // namespace tessel
