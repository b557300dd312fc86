// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "net/LoopbackServer.h"
#include "net/NetConnection.h"
#include "pop/Password.h"
#include "pop/Pop.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/TocDoc.h"
#include "app/Directories.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

namespace tessel {
namespace {

// The clock moves a second at every event pump, so a silent server times out after a few polls.
class TickingHost : public test::ScriptedHost {
 public:
  bool PumpEvents() override {
    Advance(1);
    return ScriptedHost::PumpEvents();
  }
};

class PopLoopbackTest : public ::testing::Test {
 protected:
  PopLoopbackTest() {
    ResetSettingsForTest();
    SetDirectoriesForTest(dir_.path(), dir_.path(), dir_.path());
    SetSettingsFiles(dir_.File("Tessel.ini"), "");
    ResetPopForTest();
    ClearNetCaches();
    RememberedPassword() = "hunter2";
    SetIniShort(setting::Sound, 0);
    SetIniShort(setting::Alert, 0);
    std::ofstream(dir_.File("In.mbx"));
  }
  ~PopLoopbackTest() override {
    CloseAllTocs();
    ResetPopForTest();
    ResetSettingsForTest();
  }
  void Account(const test::LoopbackServer& server) {
    SetIniString(setting::POPAccount, "joe@127.0.0.1");
    SetIniLong(setting::POPPort, server.port());
  }
  int InCount() {
    CTocDoc* in = GetInToc();
    return in ? in->NumSums() : -1;
  }

  test::TempDir dir_;
  TickingHost host_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Greets, logs in and lists one message; the rest is up to the test.
bool LoginAndList(test::ServerSide& side) {
  std::string line;
  side.Send("+OK ready");
  for (const char* reply : {"+OK", "+OK", "+OK 1 120"}) {
    if (!side.ReadLine(line)) return false;
    side.Send(reply);
  }
  if (!side.ReadLine(line)) return false;  // UIDL
  side.SendRaw("+OK\r\n1 uid-1\r\n.\r\n");
  if (!side.ReadLine(line)) return false;  // LIST 1
  side.Send("+OK 1 120");
  return side.ReadLine(line);  // RETR 1
}

TEST_F(PopLoopbackTest, ServerThatStopsAnsweringTimesOut) {
  test::LoopbackServer server([](test::ServerSide& side) {
    side.Send("+OK ready");
    side.WaitForClose();
  });
  Account(server);
  EXPECT_EQ(CheckMail(kCheckMailCommand), 0);
  ASSERT_FALSE(host_.DialogTexts().empty());
  EXPECT_EQ(host_.DialogTexts()[0], "Error reading from network\r\n\r\nCause: connection timed out (10060) to 127.0.0.1:" +
                                         std::to_string(server.port()));
}

TEST_F(PopLoopbackTest, DropInTheMiddleOfRetrKeepsTheMessageOnTheServer) {
  std::atomic<bool> drop{true};
  test::LoopbackServer server([&](test::ServerSide& side) {
    if (!LoginAndList(side)) return;
    side.SendRaw("+OK\r\nFrom: a@example.org\r\nSubject: half\r\n\r\nfirst line\r\n");
    if (drop) return;  // the connection closes in the middle of the message
    side.SendRaw("second line\r\n.\r\n");
    std::string line;
    while (side.ReadLine(line)) side.Send("+OK");
  });
  Account(server);
  EXPECT_EQ(CheckMail(kCheckMailCommand), 0);
  server.WaitForSessions(1);
  EXPECT_EQ(InCount(), 0) << "what arrived of the message has no summary";
  EXPECT_EQ(std::filesystem::file_size(dir_.File("In.mbx")), 0u) << "and leaves no piece in the mailbox";
  for (const auto& line : server.Received()) EXPECT_NE(line.rfind("DELE", 0), 0u) << line;
  drop = false;
  host_.ClearRecords();
  EXPECT_EQ(CheckMail(kCheckMailCommand), 1);
  server.WaitForSessions(2);
  EXPECT_EQ(InCount(), 1) << "the next check fetches it again";
  auto second = server.Sessions().back();
  EXPECT_NE(std::find(second.begin(), second.end(), "DELE 1"), second.end());
}

// A server whose RETR never ends (its LIST said 120 bytes) would fill the disk: the message is stopped a megabyte
// past twice its size, nothing of it stays, and the user learns what the server did.
TEST_F(PopLoopbackTest, RetrThatNeverEndsIsStoppedAndRemoved) {
  std::atomic<int64_t> sent{0};
  test::LoopbackServer server([&](test::ServerSide& side) {
    if (!LoginAndList(side)) return;
    side.SendRaw("+OK\r\nFrom: a@example.org\r\nSubject: endless\r\n\r\n");
    const std::string line = std::string(998, 'x') + "\r\n";
    // Bounded, so that a client that never stops cannot hang the suite; it would store all of it.
    for (int i = 0; i < 16 * 1024; ++i) {
      side.SendRaw(line);
      sent += int64_t(line.size());
    }
    side.SendRaw(".\r\n");
    side.WaitForClose();
  });
  Account(server);
  EXPECT_EQ(CheckMail(kCheckMailCommand), 0);
  EXPECT_EQ(InCount(), 0);
  EXPECT_EQ(std::filesystem::file_size(dir_.File("In.mbx")), 0u);
  const std::string expected = "The server went on sending message 1 past " + std::to_string(2 * 120 + 1024 * 1024) +
                               " bytes, although it gave its size as 120 bytes.  The message was stopped and not "
                               "stored; it stays on the server.";
  const auto texts = host_.DialogTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << (texts.empty() ? "" : texts[0]);
  server.WaitForSessions(1);
  for (const auto& line : server.Received()) EXPECT_NE(line.rfind("DELE", 0), 0u) << line;
}

// A check stopped while it stored a message leaves the journal beside the records; the next check finishes that
// message: stored with its summary, it is not fetched again; cut off without one, its piece is removed.
TEST_F(PopLoopbackTest, JournalOfAStoppedCheckIsFinishedByTheNext) {
  const std::string text = "From: a@example.org\r\nSubject: kept\r\nMessage-Id: <k@example.org>\r\n\r\nBody.\r\n";
  test::LoopbackServer server([&](test::ServerSide& side) {
    side.Send("+OK ready");
    std::string line;
    while (side.ReadLine(line)) {
      if (line == "STAT" || line.rfind("LIST", 0) == 0) side.Send("+OK 1 120");
      else if (line == "UIDL") side.SendRaw("+OK\r\n1 uid-1\r\n.\r\n");
      else if (line == "RETR 1") side.SendRaw("+OK\r\n" + text + ".\r\n");
      else side.Send("+OK");
      if (line == "QUIT") return;
    }
  });
  Account(server);
  SetIniShort(setting::LeaveMailOnServer, 1);
  ASSERT_EQ(CheckMail(kCheckMailCommand), 1);
  const auto stored = std::filesystem::file_size(dir_.File("In.mbx"));
  const std::string journal = std::to_string(RecordHash("uid-1")) + " ";
  // A new process after the kill: the records and the open mailboxes are read again from the disk.
  auto restart = [&](const std::string& journalText) {
    ThePOP().CurrentAccountRecord()->messages.at(0).read = ReadState::NotFetched;
    ASSERT_TRUE(ThePOP().SaveRecords());
    std::ofstream(dir_.File("lmos.jnl"), std::ios::binary) << journalText;
    CloseAllTocs();
    ResetPopForTest();
    RememberedPassword() = "hunter2";
  };
  const std::string piece = "From ???@??? Mon Jan 01 00:00:00 2024\r\nFrom: a@example.org\r\nSubject: stray\r\n\r\nhalf";
  const std::string later = "From ???@??? Mon Jan 01 00:00:00 2024\r\nFrom: b@example.org\r\nSubject: later\r\n\r\nx\r\n";
  enum class Said { InFlight, Stored, StoredThenNextInFlight };
  struct Row {
    const char* name;
    Said said;              ///< whether the journal says the text and summaries were on the disk
    std::string appended;   ///< what the mailbox holds after the stopped check's offset
    bool rebuilt;           ///< a table rebuilt from the mailbox lists what was appended
    bool fetchedAgain;
    size_t kept;            ///< bytes of what was appended that stay
  };
  const std::vector<Row> rows = {
      {"stored whole, record not saved", Said::Stored, "", false, false, 0},
      {"cut off inside RETR", Said::InFlight, piece, false, true, 0},
      {"a piece a rebuilt table took for a message", Said::InFlight, piece + "\r\n", true, true, 0},
      {"another program stored a message after the piece", Said::InFlight, piece + "\r\n" + later, true, true,
       piece.size() + 2 + later.size()},
      // A pipelined fetch keeps one journal: a batch sealed "stored", then where the next one began.
      {"a batch stored, the next cut off", Said::StoredThenNextInFlight, piece, false, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto before = std::filesystem::file_size(dir_.File("In.mbx"));
    const std::string inFlight = std::to_string(before) + "\r\n";
    restart(row.said == Said::InFlight ? journal + inFlight
            : row.said == Said::Stored ? journal + "0 stored\r\n"
                                       : journal + "0 stored\r\n" + "0 " + inFlight);
    std::ofstream(dir_.File("In.mbx"), std::ios::binary | std::ios::app) << row.appended;
    if (row.rebuilt) {
      CTocDoc rebuilt(dir_.File("In.mbx"), "In");
      ASSERT_TRUE(rebuilt.BuildToc());
    }
    const int sessions = int(server.Sessions().size());
    CheckMail(kCheckMailCommand);
    server.WaitForSessions(size_t(sessions) + 1);
    const auto lines = server.Sessions().back();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "RETR 1") != lines.end(), row.fetchedAgain);
    EXPECT_EQ(std::filesystem::file_size(dir_.File("In.mbx")), before + row.kept + (row.fetchedAgain ? stored : 0));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("lmos.jnl")));
    const std::string text = ReadFile(dir_.File("In.mbx"));
    CTocDoc* in = GetInToc();
    ASSERT_TRUE(in);
    for (const auto& summary : in->Summaries())
      EXPECT_EQ(text.substr(size_t(summary->m_Offset), 4), "From") << "every summary begins a message";
    if (row.rebuilt) {
      EXPECT_EQ(text.find("half\r\nFrom ???@???") != std::string::npos, row.kept > 0);
    }
  }
}

TEST(MessageByteLimitTest, TwiceTheListSizeAndAMegabyteWithinTheCap) {
  struct Row {
    const char* name;
    long listSize;
    int64_t limit;
  };
  const std::vector<Row> rows = {
      {"small message", 40, 80 + 1048576},
      {"first lines of a big one (negative size)", -50000, 100000 + 1048576},
      {"no size", 0, 1048576},
      {"a size beyond the cap", 2000000000L, kMessageSizeCap},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MessageByteLimit(row.listSize), row.limit);
  }
}

}  // namespace
}  // namespace tessel
