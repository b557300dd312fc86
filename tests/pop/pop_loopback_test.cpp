// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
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
  for (const auto& line : server.Received()) EXPECT_NE(line.rfind("DELE", 0), 0u) << line;
  drop = false;
  host_.ClearRecords();
  EXPECT_EQ(CheckMail(kCheckMailCommand), 1);
  server.WaitForSessions(2);
  EXPECT_EQ(InCount(), 1) << "the next check fetches it again";
  auto second = server.Sessions().back();
  EXPECT_NE(std::find(second.begin(), second.end(), "DELE 1"), second.end());
}

}  // namespace
}  // namespace tessel
