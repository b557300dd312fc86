// SPDX-License-Identifier: MIT
// The windowed program driven from outside, only by its keys, under a real X server (Xvfb) against a real
// POP3 server (Dovecot) and a real SMTP server (aiosmtpd).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "pop/DovecotServer.h"
#include "send/SmtpSink.h"
#include "support/TempDir.h"

namespace tessel::ui {
namespace {

using namespace std::chrono_literals;

/// A child process (the X server, the program) stopped at destruction.
class Child {
 public:
  // The arguments go to execl() as they are, so each must be a C string that lives until the
  // constructor returns; execl() finds the end of the list by the null pointer added last. The
  // program needs a full path, since execl() does not search PATH.
  template <typename... Args>
  explicit Child(const std::string& log, const char* program, Args... args) {
    pid_ = fork();
    // From here to _exit() the code runs in the child. The log is opened afresh for stdout and
    // then in append mode for stderr, so that the second open does not empty it.
    if (pid_ == 0) {
      std::freopen(log.c_str(), "w", stdout);
      std::freopen(log.c_str(), "a", stderr);
      execl(program, program, args..., static_cast<char*>(nullptr));
      // Reached only when execl() fails. _exit() ends the copy without running the parent's exit
      // handlers or going on with its tests.
      _exit(127);
    }
  }
  ~Child() {
    // Running() also collects a child that has already ended, so no signal goes to a process
    // number that may since belong to another process.
    if (!Running()) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool Running() {
    if (pid_ <= 0) return false;
    // With WNOHANG the result is 0 while the child runs and its number once it has ended. The
    // number is then dropped, because a child can be waited for only once.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }
  /// Waits up to `limit` for the process to end by itself.
  bool WaitExit(std::chrono::milliseconds limit) {
    // Polls in steps of 100 ms: a limit of 10 s allows 100 looks at the process.
    for (auto waited = 0ms; waited < limit; waited += 100ms) {
      if (!Running()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

// Runs a shell command and returns what it writes to stdout, or an empty text if it cannot be
// started. Line ends and blanks at the end are cut, so "up\n" compares equal to "up" and a window
// number can go straight into the next command.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing server or tool skips the test rather than failing it; the test body does not run
    // after a skip in SetUp().
    if (std::string why = test::DovecotServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!test::HaveAiosmtpd()) GTEST_SKIP() << "aiosmtpd is not installed";
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
      GTEST_SKIP() << "Xvfb or xdotool is missing";
  }

  /// xdotool with the test's display; the first line of its output.
  std::string Xdo(const std::string& arguments) {
    // Error output is discarded and the exit status is not looked at, so a search that finds
    // nothing shows up as an empty string, which the test asserts against.
    return Output("DISPLAY=" + display_ + " /usr/bin/xdotool " + arguments + " 2>/dev/null").substr(0, 64);
  }
  /// Keys to the program's main window (without a window manager the focus must be put there).
  void Keys(const std::string& window, const std::string& keys) {
    // Focus and keys are chained in one xdotool call; --sync holds the keys back until the window
    // has the focus.
    Xdo("windowfocus --sync " + window + " key --clearmodifiers --delay 80 " + keys);
    // Gives the program time to act on the keys before the next step, as xdotool returns once they
    // are sent.
    std::this_thread::sleep_for(700ms);
  }

  std::string display_;
};

TEST_F(KeyboardTest, FetchReadReplyAndSendWithTheKeysOnly) {
  test::DovecotServer pop;
  pop.AddMessage(
      "From: Sam Sender <sam@example.com>\nTo: joe@example.org\nSubject: Hello there\n"
      "Date: Tue, 5 Mar 1996 09:04:05 -0800\nMessage-Id: <k1@example.com>\n\nCan you hear me?\n");
  ASSERT_TRUE(pop.Start());
  test::SmtpSink smtp;
  // Both servers must be up before the settings are written, because their port numbers go into
  // the file.
  ASSERT_GT(smtp.Port(), 0);

  test::TempDir home;
  const std::string mail = home.path() + "mail/";
  std::filesystem::create_directories(mail);
  std::filesystem::permissions(mail, std::filesystem::perms::owner_all);
  {
    // The inner block closes the stream, so the settings are on disk before the program starts and
    // reads them.
    std::ofstream ini(mail + "Tessel.ini", std::ios::binary);
    ini << "[Settings]\r\nPOPAccount=joe@127.0.0.1\r\nPOPPort=" << pop.port()
        << "\r\nSMTPServer=127.0.0.1\r\nSMTPPort=" << smtp.Port()
        << "\r\nRealName=Joe Example\r\nReturnAddress=joe@example.org\r\nImmediateSend=1\r\nOpenInMailbox=0"
           "\r\nAlert=0\r\nSound=0\r\nCheckForMailEvery=0\r\n";
  }

  // Starts at a number between 90 and 489 taken from the process number, so that test processes
  // running side by side seldom try the same one: process 1234 gives 1234 % 400 = 34, thus display
  // 124. The loop then passes over numbers whose socket or lock file exists.
  int number = 90 + static_cast<int>(getpid() % 400);
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
         std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
    ++number;
  display_ = ":" + std::to_string(number);
  // Declared after the home directory and before the program: destruction runs backwards, so the
  // program stops first, then the X server, and the directory with their logs goes last.
  Child xvfb(home.path() + "xvfb.log", "/usr/bin/Xvfb", display_.c_str(), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp");
  // Up to 100 tries with 50 ms between them. Running out of tries is not reported here; the search
  // for the main window fails instead.
  for (int i = 0; i < 100 && Output("DISPLAY=" + display_ + " xdpyinfo >/dev/null 2>&1 && echo up") != "up"; ++i)
    std::this_thread::sleep_for(50ms);

  // The program gets the display, the window system and a home of its own; this process keeps its own.
  const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  // The child copies the environment at fork(), so these values must be set before the program is
  // started and can be put back right after.
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("HOME", home.path().c_str(), 1);
  Child tessel(home.path() + "tessel.log", TESSEL_PROGRAM, mail.c_str());
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("HOME", oldHome.c_str(), 1);
  unsetenv("DISPLAY");

  // The pattern is anchored at both ends, so a window with a longer title that contains the name
  // does not match.
  const std::string main = Xdo("search --sync --onlyvisible --name '^Tessel$'");
  ASSERT_FALSE(main.empty()) << "the main window did not appear";
  Xdo("mousemove 400 300");

  Keys(main, "ctrl+m");
  const std::string password = Xdo("search --sync --onlyvisible --name '^Enter Password$'");
  ASSERT_FALSE(password.empty()) << "no password prompt";
  // The prompt is a window of its own, so the text and Return go to its number and not to the main
  // window's.
  Xdo("windowfocus --sync " + password + " type --delay 40 hunter2");
  Xdo("windowfocus --sync " + password + " key Return");
  // Waits up to 5 s for the server to have no message left, then one second more for the program
  // to finish its side of the fetch.
  for (int i = 0; i < 50 && pop.MessagesLeft() > 0; ++i) std::this_thread::sleep_for(100ms);
  std::this_thread::sleep_for(1s);

  Keys(main, "ctrl+i");
  Keys(main, "End Return");
  Keys(main, "ctrl+r");
  Xdo("windowfocus --sync " + main + " type --delay 30 'Loud and clear.'");
  std::this_thread::sleep_for(500ms);
  // ImmediateSend=1 in the settings makes this key send the reply at once instead of leaving it
  // queued, so the sink can be polled for it, for up to 10 s.
  Keys(main, "ctrl+e");
  for (int i = 0; i < 100 && smtp.Messages().empty(); ++i) std::this_thread::sleep_for(100ms);
  Keys(main, "ctrl+q");
  EXPECT_TRUE(tessel.WaitExit(10s)) << "Ctrl+Q did not end the program";

  std::vector<test::ReceivedMessage> sent = smtp.Messages();
  // Stops the test here if the count is wrong, since sent[0] is read next.
  ASSERT_EQ(sent.size(), 1u) << "nothing reached the SMTP server";
  const std::string& raw = sent[0].raw;
  EXPECT_NE(raw.find("Subject: Re: Hello there"), std::string::npos) << raw;
  EXPECT_NE(raw.find("To: Sam Sender <sam@example.com>"), std::string::npos) << raw;
  EXPECT_NE(raw.find("Loud and clear."), std::string::npos) << raw;
  EXPECT_NE(raw.find(">Can you hear me?"), std::string::npos) << raw;
  ASSERT_EQ(sent[0].rcptTo.size(), 1u);
  // Looks for the address inside the recipient text, so angle brackets around it do not matter.
  EXPECT_NE(sent[0].rcptTo[0].find("sam@example.com"), std::string::npos);
}

}  // namespace
}  // namespace tessel::ui
