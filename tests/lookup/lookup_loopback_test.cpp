// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lookup/Lookup.h"
#include "net/LoopbackServer.h"
#include "net/NetConnection.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"

extern char** environ;

namespace tessel {
namespace {

const std::string kRule = std::string(60, '-') + "\r\n";

class LookupLoopbackTest : public test::MailDirFixture {
 protected:
  // A server that stops answering times out after a few polls instead of hanging the suite.
  LookupLoopbackTest() {
    host_.SetSecondsPerPump(1);
    ClearNetCaches();
  }

  std::string Run(LookupKind kind, const std::string& server, const std::string& command) {
    std::string output;
    Lookup(kind, server, command, [&](std::string_view text) { output += text; });
    return output;
  }
};

// A scripted Ph server: after each line the client sends it answers with the next reply; when the replies are
// used up it either closes at once or reads what the client still sends until the client closes.
struct PhCase {
  const char* name;
  std::string command;
  std::vector<std::string> replies;
  bool closeEarly = false;
  std::string output;
  std::vector<std::string> received;
};

TEST_F(LookupLoopbackTest, PhServerAnswers) {
  const std::string big(100000, 'a');
  const std::string other(100000, 'b');
  const PhCase cases[] = {
      {"two continuation lines of entry 1 and the final line",
       "query name=smith",
       {"-200:1:  name: John Smith\r\n-200:1:  email: js@example.org\r\n200:Ok.\r\n"},
       false,
       kRule + "  name: John Smith\r\n  email: js@example.org\r\n" + kRule + "Ok.\r\n",
       {"query name=smith", "quit"}},
      {"several entries",
       "query name=a*",
       {"-200:1:  name: Ann\r\n-200:2:  name: Abe\r\n-200:2:  email: abe@example.org\r\n200:Ok.\r\n"},
       false,
       kRule + "  name: Ann\r\n" + kRule + "  name: Abe\r\n  email: abe@example.org\r\n" + kRule + "Ok.\r\n",
       {"query name=a*", "quit"}},
      {"598 to the raw text: sent again as query with PhReturn",
       "smith",
       {"598:smith:Command not recognized.\r\n", "-200:1:  name: Smith\r\n200:Ok.\r\n"},
       false,
       kRule + "  name: Smith\r\n" + kRule + "Ok.\r\n",
       {"smith", "query smith return name email", "quit"}},
      {"5xx final line",
       "query name=*",
       {"502:Too many entries to print.\r\n"},
       false,
       "Too many entries to print.\r\n",
       {"query name=*", "quit"}},
      {"server closes before the final line",
       "query name=smith",
       {"-200:1:  name: John Smith\r\n"},
       true,
       kRule + "  name: John Smith\r\n",
       {"query name=smith"}},
      {"100 KB lines",
       "query name=smith",
       {"-200:1:" + big + "\r\n200:" + other + "\r\n"},
       false,
       kRule + big + "\r\n" + kRule + other + "\r\n",
       {"query name=smith", "quit"}},
      {"NUL bytes",
       "query name=smith",
       {std::string("-200:1:a\0b\r\n200:Ok.\r\n", 21)},
       false,
       kRule + std::string("a\0b\r\n", 5) + kRule + "Ok.\r\n",
       {"query name=smith", "quit"}},
      {"no line ends at all", "query name=smith", {"-200:1:  name: John Smith"}, true,
       kRule + "  name: John Smith\r\n", {"query name=smith"}},
      {"bare line feeds", "query name=smith", {"-200:1:  name: John Smith\n200:Ok.\n"}, false,
       kRule + "  name: John Smith\r\n" + kRule + "Ok.\r\n", {"query name=smith", "quit"}},
      {"a line break in the command adds no protocol line", "query name=smith\r\nchange 1 email=x",
       {"200:Ok.\r\n"}, false, "Ok.\r\n", {"query name=smith", "quit"}},
  };
  SetIniString(setting::PhReturn, "return name email");
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    test::LoopbackServer server([&](test::ServerSide& side) {
      std::string line;
      for (const auto& reply : row.replies) {
        if (!side.ReadLine(line)) return;
        side.SendRaw(reply);
      }
      if (row.closeEarly) return;
      while (side.ReadLine(line)) {
      }
    });
    ASSERT_TRUE(server.ok());
    SetIniLong(setting::PHPort, server.port());
    std::string output = Run(LookupKind::Ph, "127.0.0.1", row.command);
    EXPECT_TRUE(output == row.output) << "got " << output.size() << " bytes: " << output.substr(0, 200);
    server.WaitForSessions(1);
    EXPECT_EQ(server.Received(), row.received);
  }
}

// A one-connection inetd of the test's own: accepts on a loopback port and runs efingerd with the socket as its
// standard input and output. efingerd reads its scripts from /etc/efingerd only, so it runs in a mount namespace
// of its own where the test's scripts stand there.
class FingerDaemon {
 public:
  explicit FingerDaemon(std::string scripts) : scripts_(std::move(scripts)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ok_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listen_, 1) == 0 &&
          getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length) == 0;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FingerDaemon() {
    stopping_ = true;
    thread_.join();
    ::close(listen_);
  }
  FingerDaemon(const FingerDaemon&) = delete;
  FingerDaemon& operator=(const FingerDaemon&) = delete;

  bool ok() const { return ok_; }
  int port() const { return port_; }

  /// True when efingerd is installed and a mount namespace can be made here.
  static bool Available() {
    return ::access(kDaemon, X_OK) == 0 && std::system("unshare -m --propagation private true >/dev/null 2>&1") == 0;
  }

 private:
  static constexpr const char* kDaemon = "/usr/sbin/efingerd";

  void Serve() {
    while (!stopping_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Spawn(fd);
      ::close(fd);
      return;
    }
  }
  void Spawn(int fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 0);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string script = "mount --bind \"$0\" /etc/efingerd && exec " + std::string(kDaemon) + " -n -u -t 20";
    std::vector<std::string> args = {"unshare", "-m", "--propagation", "private", "sh", "-c", script, scripts_};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "unshare", &actions, nullptr, argv.data(), environ) == 0) ::waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  std::string scripts_;
  int listen_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

TEST_F(LookupLoopbackTest, FingerOfUserAtHostAsksThatHostForTheUserOnly) {
  if (!FingerDaemon::Available()) GTEST_SKIP() << "efingerd or a mount namespace is not available here";
  // efingerd runs "nouser" for an unknown user, "luser" for a known one, "list" for an empty query, with the
  // asker, the asker's address and the user asked for.
  for (const char* name : {"list", "luser", "nouser"}) {
    std::string path = File(name);
    std::ofstream(path) << "#!/bin/sh\necho \"Login: [$3]\"\necho \"From: $2\"\n";
    ::chmod(path.c_str(), 0755);
  }
  FingerDaemon daemon(Dir());
  ASSERT_TRUE(daemon.ok());
  SetIniLong(setting::FingerPort, daemon.port());
  std::string output = Run(LookupKind::Finger, "finger.invalid", "ann@127.0.0.1");
  EXPECT_EQ(output, "Login: [ann]\r\nFrom: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(host_.DialogTexts().empty());
}

}  // namespace
}  // namespace tessel
