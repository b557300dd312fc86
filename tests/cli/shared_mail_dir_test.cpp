// SPDX-License-Identifier: MIT
// Several tessel-cli processes on one mail directory, and runs stopped with kill -9 at chosen points: every
// message ends up exactly once, counted by its Message-Id in In, in the Trash and on the server.
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/CliRunner.h"
#include "net/ThrottleProxy.h"
#include "pop/DovecotServer.h"
#include "send/SmtpSink.h"
#include "store/Summary.h"
#include "store/TocDoc.h"

namespace tessel::test {
namespace {

using namespace std::chrono_literals;

std::string Message(const std::string& id) {
  return "From: Ann <ann@example.org>\nSubject: note " + id + "\nMessage-Id: <" + id +
         "@example.org>\n\nText of " + id + ".\n";
}

// Message-Id values of the header lines of a text (a mailbox or a message file), with how often each occurs.
void CountMessageIds(const std::string& text, std::map<std::string, int>& counts) {
  std::istringstream lines(text);
  constexpr std::string_view kField = "Message-Id: ";
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < kField.size() || strncasecmp(line.c_str(), kField.data(), kField.size()) != 0) continue;
    std::string id = line.substr(kField.size());
    while (!id.empty() && (id.back() == '\r' || id.back() == ' ')) id.pop_back();
    ++counts[id];
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, int> ServerIds(const DovecotServer& server) {
  std::map<std::string, int> counts;
  for (const char* sub : {"cur", "new"})
    for (const auto& entry : std::filesystem::directory_iterator(server.Maildir() + sub))
      CountMessageIds(ReadAll(entry.path()), counts);
  return counts;
}

// Expects every id exactly once in counts, and nothing else.
void ExpectEachOnce(const std::map<std::string, int>& counts, const std::vector<std::string>& ids) {
  std::map<std::string, int> expected;
  for (const auto& id : ids) expected["<" + id + "@example.org>"] = 1;
  for (const auto& [id, n] : counts) EXPECT_EQ(n, 1) << id << " stored " << n << " times";
  for (const auto& [id, n] : expected) EXPECT_TRUE(counts.count(id)) << id << " is missing";
  EXPECT_EQ(counts.size(), expected.size());
}

/// tessel-cli running beside the test: started at once, waited for or killed with SIGKILL by the test.
class BackgroundCli {
 public:
  BackgroundCli(const std::vector<std::string>& args, const std::string& input, const std::string& home,
                const std::string& logBase) {
    int in[2];
    if (::pipe(in) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::close(in[0]);
      ::close(in[1]);
      int out = ::open((logBase + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open((logBase + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::unsetenv("TESSEL");
      ::unsetenv("XDG_DATA_HOME");
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      ::setenv("HOME", home.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(TESSEL_CLI)};
      for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(TESSEL_CLI, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
    }
    ::close(in[1]);
    err_ = logBase + ".err";
  }
  ~BackgroundCli() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  /// The exit status; -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  /// Stops it as a crash or a power cut would: no handler runs.
  void Kill() {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  /// True while it has not exited (it is not reaped here, so Wait still gets its status).
  bool Running() const {
    siginfo_t info{};
    return pid_ > 0 && ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }
  std::string Errors() const { return ReadAll(err_); }

 private:
  pid_t pid_ = -1;
  std::string err_;
};

// Waits (bounded) until the condition holds; false when it never did.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

class SharedMailDirTest : public CliFixture {
 protected:
  void SetUp() override {
    std::string why = DovecotServer::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    server_ = std::make_unique<DovecotServer>();
  }
  CliResult Tessel(std::vector<std::string> args, const std::string& input = "") {
    return Cli(std::move(args), input, {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
  }
  void Set(const std::string& key, const std::string& value) {
    CliResult set = Tessel({"settings", "set", key, value});
    ASSERT_EQ(set.status, 0) << set.err;
  }
  CliResult Check() { return Tessel({"--password-stdin", "check"}, std::string(DovecotServer::kPassword) + "\n"); }
  std::unique_ptr<BackgroundCli> StartCheck() {
    return std::make_unique<BackgroundCli>(std::vector<std::string>{"--dir", Dir(), "--password-stdin", "check"},
                                           std::string(DovecotServer::kPassword) + "\n", Home(),
                                           File("background" + std::to_string(++runs_)));
  }
  std::vector<std::string> AddMessages(const std::string& prefix, int count) {
    std::vector<std::string> ids;
    for (int i = 1; i <= count; ++i) {
      ids.push_back(prefix + std::to_string(i));
      server_->AddMessage(Message(ids.back()));
    }
    return ids;
  }
  // The messages the summaries of In and the Trash point at, by Message-Id.
  std::map<std::string, int> StoredIds() {
    std::map<std::string, int> counts;
    for (const char* mailbox : {"In", "Trash"})
      for (const std::string& text : ListedTexts(mailbox)) CountMessageIds(text, counts);
    return counts;
  }
  // The texts of a mailbox's messages as its table of contents gives them (read as the program reads it).
  std::vector<std::string> ListedTexts(const std::string& mailbox) {
    const std::string toc = ReadAll(File(mailbox + ".toc"));
    const std::string text = ReadAll(File(mailbox + ".mbx"));
    std::vector<std::string> texts;
    if (toc.size() < kTocHeaderSize) return texts;
    const size_t count = size_t(uint8_t(toc[102])) | size_t(uint8_t(toc[103])) << 8;
    for (size_t i = 0; i < count && kTocHeaderSize + (i + 1) * kSummaryRecordSize <= toc.size(); ++i) {
      CSummary summary;
      summary.Deserialize(reinterpret_cast<const unsigned char*>(toc.data()) + kTocHeaderSize + i * kSummaryRecordSize);
      texts.push_back(text.substr(size_t(summary.m_Offset), size_t(summary.m_Length)));
    }
    return texts;
  }
  int StoredInIn() {
    std::map<std::string, int> counts;
    CountMessageIds(ReadAll(File("In.mbx")), counts);
    int n = 0;
    for (const auto& entry : counts) n += entry.second;
    return n;
  }
  // The summaries of a mailbox, as `list` shows them.
  int Listed(const std::string& mailbox) {
    CliResult list = Tessel({"--json", "list", mailbox});
    int n = 0;
    for (size_t at = list.out.find("\"subject\""); at != std::string::npos; at = list.out.find("\"subject\"", at + 1))
      ++n;
    return n;
  }

  std::unique_ptr<DovecotServer> server_;
  int runs_ = 0;
};

// What a second process does while a slow check runs.
struct BesideRow {
  const char* name;
  std::vector<std::string> args;  ///< "@" stands for the file to import
  bool answersPassword;
};

class BesideACheckTest : public SharedMailDirTest, public ::testing::WithParamInterface<BesideRow> {};

TEST_P(BesideACheckTest, EveryMessageOnceAndTheSecondWaited) {
  const BesideRow& row = GetParam();
  std::vector<std::string> ids = AddMessages("early", 4);
  ASSERT_TRUE(server_->Start());
  Set("POPAccount", std::string(DovecotServer::kUser) + "@127.0.0.1");
  Set("POPPort", std::to_string(server_->port()));
  Set("MailDirLockWait", "60");
  ASSERT_EQ(Check().status, 0);
  // Unused space for the compaction to take out, and a message for the transfer to move.
  ASSERT_EQ(Tessel({"delete", "In", "0"}).status, 0);
  std::vector<std::string> late = AddMessages("late", 40);
  ids.insert(ids.end(), late.begin(), late.end());
  WriteFile(File("import.eml"), Message("imported"));
  if (std::string(row.name) == "import") ids.push_back("imported");

  ThrottleProxy proxy(server_->port(), 20ms);
  Set("POPPort", std::to_string(proxy.port()));
  const int before = StoredInIn();
  auto check = StartCheck();
  ASSERT_TRUE(WaitFor([&] { return StoredInIn() > before + 2; })) << check->Errors();
  std::vector<std::string> args = row.args;
  for (auto& arg : args)
    if (arg == "@") arg = File("import.eml");
  CliResult second = Tessel(args, row.answersPassword ? std::string(DovecotServer::kPassword) + "\n" : "");
  EXPECT_EQ(check->Wait(), 0) << check->Errors();
  EXPECT_EQ(second.status, 0) << second.err << " (it waited for the check)";

  ExpectEachOnce(StoredIds(), ids);
  EXPECT_EQ(server_->MessagesLeft(), 0);
  EXPECT_EQ(Listed("In") + Listed("Trash"), int(ids.size())) << "each message has its summary";
}

INSTANTIATE_TEST_SUITE_P(
    Writers, BesideACheckTest,
    ::testing::Values(BesideRow{"compaction", {"compact", "In"}, false},
                      BesideRow{"check", {"--password-stdin", "check"}, true},
                      BesideRow{"import", {"import", "@"}, false},
                      BesideRow{"transfer", {"transfer", "In", "0", "Trash"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SharedMailDirTest, SecondWriterThatCannotWaitSaysTesselIsBusyAndReadersGoOn) {
  std::vector<std::string> ids = AddMessages("m", 30);
  ASSERT_TRUE(server_->Start());
  // Slow enough that the check outlasts the two commands beside it even on a loaded machine; small pieces, since
  // commands sent ahead bring several messages in one.
  ThrottleProxy proxy(server_->port(), 60ms, 64);
  Set("POPAccount", std::string(DovecotServer::kUser) + "@127.0.0.1");
  Set("POPPort", std::to_string(proxy.port()));
  Set("MailDirLockWait", "0");
  auto check = StartCheck();
  ASSERT_TRUE(WaitFor([&] { return StoredInIn() > 2; })) << check->Errors();
  CliResult compact = Tessel({"compact"});
  EXPECT_EQ(compact.status, 1);
  EXPECT_NE(compact.err.find("Tessel is busy in " + Dir()), std::string::npos) << compact.err;
  const int stored = StoredInIn();
  CliResult list = Tessel({"--json", "list", "In"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "") << "a reader beside the writer asks nothing and repairs nothing";
  EXPECT_TRUE(check->Running());
  EXPECT_EQ(check->Wait(), 0) << check->Errors();
  EXPECT_GE(StoredInIn(), stored);
  ExpectEachOnce(StoredIds(), ids);
  EXPECT_EQ(Listed("In"), 30);
}

// kill -9 half-way through a fetch of 200, then a check without the brake: 200 distinct messages, none twice.
// Commands go ahead (Dovecot offers PIPELINING) or, with POPPipelining off, one at a time.
class KilledCheckTest : public SharedMailDirTest, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(KilledCheckTest, NextCheckFetchesOnlyWhatWasNotStored) {
  const auto [leave, ahead] = GetParam();
  std::vector<std::string> ids = AddMessages("k", 200);
  ASSERT_TRUE(server_->Start());
  ThrottleProxy proxy(server_->port(), 8ms);
  Set("POPAccount", std::string(DovecotServer::kUser) + "@127.0.0.1");
  Set("POPPort", std::to_string(proxy.port()));
  Set("LeaveMailOnServer", leave ? "1" : "0");
  Set("POPPipelining", ahead ? "1" : "0");
  auto check = StartCheck();
  ASSERT_TRUE(WaitFor([&] { return StoredInIn() >= 100 || !check->Running(); }, 90s)) << check->Errors();
  ASSERT_TRUE(check->Running()) << check->Errors();
  check->Kill();
  const int atKill = StoredInIn();
  ASSERT_LT(atKill, 200) << "the check was stopped before its end";
  const std::string journal = ReadAll(File("lmos.jnl"));

  Set("POPPort", std::to_string(server_->port()));
  CliResult next = Check();
  EXPECT_EQ(next.status, 0) << next.err;
  SCOPED_TRACE("journal at the kill: " + journal + "; the next check said: " + next.err);
  ExpectEachOnce(StoredIds(), ids);
  EXPECT_EQ(Listed("In"), 200);
  if (leave) {
    ExpectEachOnce(ServerIds(*server_), ids);
  } else {
    EXPECT_EQ(server_->MessagesLeft(), 0);
  }
  EXPECT_EQ(Check().status, 0);
  EXPECT_EQ(Listed("In"), 200) << "a further check stores nothing again";
}

INSTANTIATE_TEST_SUITE_P(LeaveMailOnServer, KilledCheckTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()), [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Leave" : "Delete") +
                                  (std::get<1>(info.param) ? "" : "OneAtATime");
                         });

// kill -9 in the middle of a delete pass whose DELEs go ahead (Dovecot offers PIPELINING) or, with POPPipelining
// off, one at a time, then a check: the server undid the deletions of the session without QUIT, every message
// stays stored once and none comes twice.
class KilledDeletePassTest : public SharedMailDirTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KilledDeletePassTest, KillDuringTheDeletePassLosesNothingAndStoresNothingTwice) {
  std::vector<std::string> ids = AddMessages("d", 200);
  ASSERT_TRUE(server_->Start());
  Set("POPAccount", std::string(DovecotServer::kUser) + "@127.0.0.1");
  Set("POPPort", std::to_string(server_->port()));
  Set("LeaveMailOnServer", "1");
  Set("POPPipelining", GetParam() ? "1" : "0");
  ASSERT_EQ(Check().status, 0);
  ASSERT_EQ(Listed("In"), 200);
  ThrottleProxy proxy(server_->port(), 10ms, 32);
  Set("POPPort", std::to_string(proxy.port()));
  // A check with nothing to fetch or delete shows how much the server says before a delete pass.
  ASSERT_EQ(Check().status, 0);
  const int64_t before = proxy.forwarded();
  Set("LeaveMailOnServer", "0");
  auto check = StartCheck();
  // About half of the 200 replies ("+OK Marked to be deleted.").
  const int64_t halfway = 2 * before + 100 * 27;
  ASSERT_TRUE(WaitFor([&] { return proxy.forwarded() >= halfway || !check->Running(); }, 90s)) << check->Errors();
  ASSERT_TRUE(check->Running()) << check->Errors();
  check->Kill();
  EXPECT_EQ(server_->MessagesLeft(), 200) << "the session ended without QUIT";
  ExpectEachOnce(StoredIds(), ids);

  Set("POPPort", std::to_string(server_->port()));
  CliResult next = Check();
  EXPECT_EQ(next.status, 0) << next.err;
  ExpectEachOnce(StoredIds(), ids);
  EXPECT_EQ(Listed("In"), 200);
  EXPECT_EQ(server_->MessagesLeft(), 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, KilledDeletePassTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ahead" : "OneAtATime"; });

// kill -9 during a send of 20 between two messages, then a second run: every recipient gets one copy.
class KilledSendTest : public CliFixture {
 protected:
  void SetUp() override {
    if (!HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    // The eleventh message is held long enough for the test to stop the sender while the server has it.
    ::setenv("SMTP_SINK_HOLD", "11:30", 1);
    sink_ = std::make_unique<SmtpSink>();
    ::unsetenv("SMTP_SINK_HOLD");
    ASSERT_GT(sink_->Port(), 0);
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"SMTPServer", "127.0.0.1"},
             {"SMTPPort", std::to_string(sink_->Port())},
             {"ReturnAddress", "me@a.example"},
             {"POPAccount", "me@pop.a.example"}}) {
      CliResult set = Cli({"settings", "set", key, value});
      ASSERT_EQ(set.status, 0) << set.err;
    }
  }
  // Recipients of the messages the server accepted, with how many copies each got.
  std::map<std::string, int> Received() const {
    std::map<std::string, int> counts;
    for (const auto& entry : std::filesystem::directory_iterator(sink_->Directory())) {
      if (entry.path().extension() != ".eml") continue;
      std::string envelope = entry.path().string();
      envelope.replace(envelope.size() - 4, 4, ".env");
      std::istringstream lines(ReadAll(envelope));
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("rcpt ", 0) == 0) ++counts[line.substr(5)];
    }
    return counts;
  }
  std::unique_ptr<SmtpSink> sink_;
};

// Sent messages stay in Out with status 8 (KeepCopies) or move to the Trash.
class KilledSendKeepingTest : public KilledSendTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KilledSendKeepingTest, EveryRecipientGetsOneCopy) {
  constexpr int kMessages = 20;
  ASSERT_EQ(Cli({"settings", "set", "KeepCopies", GetParam() ? "1" : "0"}).status, 0);
  for (int i = 0; i < kMessages; ++i) {
    CliResult queued =
        Cli({"compose", "--to", "r" + std::to_string(i) + "@b.example", "--subject", "S" + std::to_string(i), "--queue"},
            "body\n");
    ASSERT_EQ(queued.status, 0) << queued.err;
  }
  BackgroundCli send({"--dir", Dir(), "send", "--all"}, "", Home(), File("send"));
  // Ten accepted, the eleventh held by the server: the sender is stopped between "." and the reply.
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(sink_->Directory() + "0011.started"); }, 60s))
      << send.Errors();
  send.Kill();
  ASSERT_EQ(Received().size(), 10u);

  CliResult again = Cli({"--json", "send", "--all"});
  EXPECT_EQ(again.status, 0) << again.err;
  const std::map<std::string, int> received = Received();
  for (int i = 0; i < kMessages; ++i) {
    const std::string rcpt = "r" + std::to_string(i) + "@b.example";
    EXPECT_EQ(received.count(rcpt) ? received.at(rcpt) : 0, 1) << rcpt;
  }
}

INSTANTIATE_TEST_SUITE_P(KeepCopies, KilledSendKeepingTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "KeptInOut" : "MovedToTrash"; });

// A message whose attachment is gone fails alone: the others go, and it keeps its place and status in Out, at
// this and every later run.
TEST_F(KilledSendTest, MissingAttachmentHoldsBackOnlyItsOwnMessage) {
  WriteFile(File("gone.txt"), "soon gone\n");
  ASSERT_EQ(Cli({"compose", "--to", "r0@b.example", "--subject", "First", "--queue"}, "one\n").status, 0);
  ASSERT_EQ(Cli({"compose", "--to", "bad@b.example", "--subject", "Bad", "--attach", File("gone.txt"), "--queue"},
                "two\n").status, 0);
  ASSERT_EQ(Cli({"compose", "--to", "r2@b.example", "--subject", "Third", "--queue"}, "three\n").status, 0);
  std::filesystem::remove(File("gone.txt"));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (run == 2) {
      ASSERT_EQ(Cli({"compose", "--to", "r3@b.example", "--subject", "Fourth", "--queue"}, "four\n").status, 0);
    }
    CliResult sent = Cli({"--json", "send", "--all"});
    EXPECT_EQ(sent.status, 1);
    EXPECT_EQ(sent.out, run == 1 ? "{\"sent\":2,\"failed\":1}\n" : "{\"sent\":1,\"failed\":1}\n");
    EXPECT_NE(sent.err.find("Could not open the attachment file"), std::string::npos) << sent.err;
    CliResult list = Cli({"--json", "list", "Out"});
    EXPECT_NE(list.out.find("\"subject\":\"Bad\""), std::string::npos) << list.out;
  }
  const std::map<std::string, int> received = Received();
  EXPECT_EQ(received, (std::map<std::string, int>{{"r0@b.example", 1}, {"r2@b.example", 1}, {"r3@b.example", 1}}));
}

}  // namespace
}  // namespace tessel::test
