// SPDX-License-Identifier: MIT
// Commands sent ahead to a server whose CAPA offers it, against a scripted POP3 server on loopback that checks
// the commands really arrive ahead, answers in order and can drop the connection in the middle of a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/Directories.h"
#include "net/LoopbackServer.h"
#include "net/NetConnection.h"
#include "pop/Password.h"
#include "pop/Pop.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/TocDoc.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

namespace tessel {
namespace {

// The clock moves a second at every event pump, so a client that waits for a reply the server holds back
// times out after a few polls instead of hanging the suite.
class TickingHost : public test::ScriptedHost {
 public:
  bool PumpEvents() override {
    Advance(1);
    return ScriptedHost::PumpEvents();
  }
};

std::string Message(int i) {
  return "From: a@example.org\r\nSubject: [m" + std::to_string(i) + "]\r\nMessage-Id: <m" + std::to_string(i) +
         "@example.org>\r\n\r\nText of message " + std::to_string(i) + ".\r\n.leading dot\r\n";
}

std::string Stuffed(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line[0] == '.') line.insert(0, ".");
    out += line + "\r\n";
    at = end + 2;
  }
  return out;
}

// A mailbox on a scripted server: deletions take effect at QUIT only, as RFC 1939 has it.
struct Mailbox {
  struct Held {
    std::string uid;
    std::string text;
  };
  std::vector<Held> held;
  bool pipelining = true;
  std::string aheadOf = "RETR";  ///< the command that must arrive ahead
  size_t gather = 0;             ///< at the first such command, this many of them must have arrived before a reply
  int dropAfter = -1;            ///< after this many whole RETR replies, half of the next one and a drop
  std::function<void(int)> onDele;  ///< called with the number of each DELE before it is answered
  // What the sessions showed.
  size_t mostAhead = 0;
  bool sentBeforeReply = false;  ///< a command came while the one before still waited for its reply
};

void Serve(Mailbox& box, test::ServerSide& side) {
  std::vector<bool> deleted(box.held.size(), false);
  std::deque<std::string> pending;
  bool gathered = false;
  int retrs = 0;
  auto next = [&](std::string& line) {
    if (pending.empty()) return side.ReadLine(line);
    line = pending.front();
    pending.pop_front();
    return true;
  };
  side.Send("+OK ready");
  for (std::string line; next(line);) {
    if (pending.empty() && !side.NothingPending()) box.sentBeforeReply = true;
    const std::string verb = line.substr(0, line.find(' '));
    const int n = line.size() > verb.size() ? std::atoi(line.c_str() + verb.size() + 1) : 0;
    const bool known = n >= 1 && n <= int(box.held.size());
    if (verb == box.aheadOf && box.gather > 0 && !gathered) {
      gathered = true;
      size_t ahead = 1;
      for (std::string more; ahead < box.gather && side.ReadLine(more);) {
        pending.push_back(more);
        if (more.rfind(box.aheadOf, 0) == 0) ++ahead;
      }
      box.mostAhead = std::max(box.mostAhead, ahead);
      if (ahead > 1) box.sentBeforeReply = true;
    }
    if (verb == "USER" || verb == "PASS" || verb == "NOOP") {
      side.Send("+OK");
    } else if (verb == "CAPA") {
      side.SendRaw(box.pipelining ? "+OK\r\nUSER\r\nUIDL\r\nPIPELINING\r\n.\r\n" : "+OK\r\nUSER\r\nUIDL\r\n.\r\n");
    } else if (verb == "STAT") {
      side.Send("+OK " + std::to_string(box.held.size()) + " 0");
    } else if (verb == "UIDL") {
      std::string reply = "+OK\r\n";
      for (size_t i = 0; i < box.held.size(); ++i) reply += std::to_string(i + 1) + " " + box.held[i].uid + "\r\n";
      side.SendRaw(reply + ".\r\n");
    } else if (verb == "LIST" && n == 0) {
      std::string reply = "+OK\r\n";
      for (size_t i = 0; i < box.held.size(); ++i)
        reply += std::to_string(i + 1) + " " + std::to_string(box.held[i].text.size()) + "\r\n";
      side.SendRaw(reply + ".\r\n");
    } else if (verb == "LIST" && known) {
      side.Send("+OK " + std::to_string(n) + " " + std::to_string(box.held[size_t(n - 1)].text.size()));
    } else if (verb == "RETR" && known) {
      const std::string text = Stuffed(box.held[size_t(n - 1)].text);
      if (retrs++ == box.dropAfter) {
        side.SendRaw("+OK\r\n" + text.substr(0, text.size() / 2));
        // The server's side ends here; the client reads to the close and may still send what it likes.
        ::shutdown(side.fd(), SHUT_WR);
        side.WaitForClose();
        return;
      }
      side.SendRaw("+OK\r\n" + text + ".\r\n");
    } else if (verb == "DELE" && known) {
      if (box.onDele) box.onDele(n);
      deleted[size_t(n - 1)] = true;
      side.Send("+OK");
    } else if (verb == "QUIT") {
      for (size_t i = deleted.size(); i-- > 0;)
        if (deleted[i]) box.held.erase(box.held.begin() + std::ptrdiff_t(i));
      side.Send("+OK bye");
      return;
    } else {
      side.Send("-ERR " + line);
    }
  }
}

class PopPipelineTest : public ::testing::Test {
 protected:
  PopPipelineTest() {
    ResetSettingsForTest();
    SetDirectoriesForTest(dir_.path(), dir_.path(), dir_.path());
    SetSettingsFiles(dir_.File("Tessel.ini"), "");
    ResetPopForTest();
    ClearNetCaches();
    RememberedPassword() = "hunter2";
    SetIniShort(setting::Sound, 0);
    SetIniShort(setting::Alert, 0);
    Reset();
    SetIniString(setting::POPAccount, "joe@127.0.0.1");
    SetIniLong(setting::POPPort, server_.port());
  }
  ~PopPipelineTest() override {
    CloseAllTocs();
    ResetPopForTest();
    ResetSettingsForTest();
  }
  // An empty mail directory, and the server's mailbox full again.
  void Reset() {
    CloseAllTocs();
    std::ofstream(dir_.File("In.mbx"), std::ios::trunc);
    std::remove(dir_.File("In.toc").c_str());
    std::remove(dir_.File("lmos.dat").c_str());
    box_.held.clear();
    for (int i = 1; i <= kCount; ++i) box_.held.push_back({"uid-" + std::to_string(i), Message(i)});
  }
  // A new check as a new process would run it, so nothing of the last one is kept in memory.
  int Check() {
    CloseAllTocs();
    ResetPopForTest();
    RememberedPassword() = "hunter2";
    const size_t sessions = server_.Sessions().size();
    int result = CheckMail(kCheckMailCommand);
    server_.WaitForSessions(sessions + 1);
    return result;
  }
  // How often each message is in In.mbx, and how many summaries In has.
  std::vector<int> Stored() {
    std::ifstream in(dir_.File("In.mbx"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int> counts;
    for (int i = 1; i <= kCount; ++i) {
      const std::string subject = "Subject: [m" + std::to_string(i) + "]";
      int n = 0;
      for (size_t at = text.find(subject); at != std::string::npos; at = text.find(subject, at + 1)) ++n;
      counts.push_back(n);
    }
    return counts;
  }
  int InCount() {
    CTocDoc* in = GetInToc();
    return in ? in->NumSums() : -1;
  }
  std::vector<std::string> Commands(size_t session, const std::string& verb) {
    std::vector<std::string> found;
    const auto sessions = server_.Sessions();
    for (const auto& line : sessions.at(session))
      if (line.rfind(verb, 0) == 0) found.push_back(line);
    return found;
  }

  static constexpr int kCount = 10;
  test::TempDir dir_;
  TickingHost host_;
  Mailbox box_;
  test::LoopbackServer server_{[this](test::ServerSide& side) { Serve(box_, side); }};
};

TEST_F(PopPipelineTest, CommandsGoAheadOnlyWhenTheServerOffersIt) {
  struct Row {
    const char* name;
    bool offered;
    int setting;
    bool ahead;
  };
  const Row rows[] = {
      {"offered", true, 1, true},
      {"not offered", false, 1, false},
      {"offered but switched off", true, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset();
    box_.pipelining = row.offered;
    box_.gather = row.ahead ? 4 : 0;
    box_.mostAhead = 0;
    box_.sentBeforeReply = false;
    SetIniShort(setting::POPPipelining, row.setting);
    EXPECT_EQ(Check(), 1);
    const size_t session = server_.Sessions().size() - 1;
    EXPECT_EQ(Stored(), std::vector<int>(kCount, 1));
    EXPECT_EQ(InCount(), kCount);
    EXPECT_TRUE(box_.held.empty()) << "every message deleted once stored";
    EXPECT_EQ(Commands(session, "RETR").size(), size_t(kCount));
    EXPECT_EQ(Commands(session, "DELE").size(), size_t(kCount));
    EXPECT_EQ(box_.sentBeforeReply, row.ahead) << "commands ahead of their replies";
    if (row.ahead) {
      EXPECT_GE(box_.mostAhead, 4u);
    }
    // Every DELE comes after its own RETR.
    const auto lines = server_.Sessions().at(session);
    for (int i = 1; i <= kCount; ++i) {
      auto retr = std::find(lines.begin(), lines.end(), "RETR " + std::to_string(i));
      auto dele = std::find(lines.begin(), lines.end(), "DELE " + std::to_string(i));
      EXPECT_LT(retr, dele) << i;
    }
  }
}

// The connection drops half-way through the seventh reply, with more RETRs and DELEs in flight when commands go
// ahead, or with the six before it stored but not yet made durable when they go one at a time: the six stored stay,
// the seventh leaves nothing, and the next check fetches exactly the four not stored.
TEST_F(PopPipelineTest, DropMidWindowRefetchesExactlyWhatWasNotStored) {
  const std::pair<bool, bool> rows[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  for (const auto& [ahead, leave] : rows) {
    SCOPED_TRACE(std::string(ahead ? "ahead, " : "one at a time, ") +
                 (leave ? "mail left on the server" : "mail deleted"));
    Reset();
    SetIniShort(setting::LeaveMailOnServer, leave);
    box_.pipelining = ahead;
    box_.gather = ahead ? 4 : 0;
    box_.dropAfter = 6;
    EXPECT_EQ(Check(), 1) << "what was stored is new mail";
    std::vector<int> half(kCount, 0);
    std::fill(half.begin(), half.begin() + 6, 1);
    EXPECT_EQ(Stored(), half);
    EXPECT_EQ(InCount(), 6) << "the cut-off message has no summary";
    EXPECT_EQ(box_.held.size(), size_t(kCount)) << "without QUIT the server deletes nothing";
    for (const auto& dele : Commands(server_.Sessions().size() - 1, "DELE"))
      EXPECT_LE(std::atoi(dele.c_str() + 5), 6) << dele << " went out before its message was stored";

    box_.dropAfter = -1;
    box_.gather = 0;
    EXPECT_EQ(Check(), 1);
    const size_t session = server_.Sessions().size() - 1;
    EXPECT_EQ(Commands(session, "RETR"), (std::vector<std::string>{"RETR 7", "RETR 8", "RETR 9", "RETR 10"}));
    EXPECT_EQ(Stored(), std::vector<int>(kCount, 1));
    EXPECT_EQ(InCount(), kCount);
    EXPECT_EQ(box_.held.size(), leave ? size_t(kCount) : 0u);
    EXPECT_EQ(Check(), 0);
    EXPECT_EQ(Stored(), std::vector<int>(kCount, 1)) << "a further check stores nothing again";
  }
}

// Whether the commands go ahead or one at a time, when the server is asked to delete a message its text and summary
// are on the disk already.
TEST_F(PopPipelineTest, EachDeleComesOnceItsMessageIsOnTheDisk) {
  for (bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "ahead" : "one at a time");
    Reset();
    box_.pipelining = ahead;
    box_.sentBeforeReply = false;
    std::vector<int> notOnDisk;
    box_.onDele = [&](int n) {
      std::ifstream toc(dir_.File("In.toc"), std::ios::binary);
      const std::string header((std::istreambuf_iterator<char>(toc)), std::istreambuf_iterator<char>());
      const int summaries = header.size() > 103 ? int(uint8_t(header[102]) | uint8_t(header[103]) << 8) : 0;
      // The messages come in order, so message n is stored when the table on the disk lists n.
      if (summaries < n || Stored()[size_t(n - 1)] != 1) notOnDisk.push_back(n);
    };
    EXPECT_EQ(Check(), 1);
    box_.onDele = nullptr;
    EXPECT_TRUE(notOnDisk.empty()) << ::testing::PrintToString(notOnDisk);
    EXPECT_TRUE(box_.held.empty());
    EXPECT_EQ(Stored(), std::vector<int>(kCount, 1));
    if (!ahead) {
      EXPECT_FALSE(box_.sentBeforeReply) << "no command before the reply to the one before";
    }
  }
}

// Messages stored by an earlier check are deleted by the next one's delete pass, its DELEs sent ahead.
TEST_F(PopPipelineTest, DeletePassSendsItsDeletesAhead) {
  SetIniShort(setting::LeaveMailOnServer, 1);
  ASSERT_EQ(Check(), 1);
  ASSERT_EQ(box_.held.size(), size_t(kCount));
  SetIniShort(setting::LeaveMailOnServer, 0);
  box_.aheadOf = "DELE";
  box_.gather = kCount;
  EXPECT_EQ(Check(), 0);
  EXPECT_GE(box_.mostAhead, size_t(kCount));
  EXPECT_TRUE(box_.held.empty());
  EXPECT_EQ(Stored(), std::vector<int>(kCount, 1));
}

}  // namespace
}  // namespace tessel
