// SPDX-License-Identifier: MIT
#include <string>

#include "cli/CliRunner.h"
#include "net/LoopbackServer.h"

namespace tessel::test {
namespace {

// Checks the finger and ph commands against a server on the loopback address that plays a scripted
// session. The server's port goes into the settings first, then the command runs, and its output
// and the lines the server received are compared.
class CliLookupTest : public CliFixture {};

TEST_F(CliLookupTest, FingerAsksTheNamedHostForTheUser) {
  LoopbackServer server([](ServerSide& side) {
    std::string line;
    if (side.ReadLine(line)) side.SendRaw("Login: " + line + "\r\nNo plan.\r\n");
  });
  ASSERT_EQ(Cli({"settings", "set", "FingerPort", std::to_string(server.port())}).status, 0);
  CliResult finger = Cli({"--json", "finger", "ann@127.0.0.1"});
  EXPECT_EQ(finger.status, 0) << finger.err;
  EXPECT_EQ(finger.out, "{\"text\":\"Login: ann\\r\\nNo plan.\\r\\n\"}\n");
  // The command may exit before the server's session has ended, so the received lines are read
  // only after this wait.
  server.WaitForSessions(1);
  EXPECT_EQ(server.Received(), std::vector<std::string>{"ann"});
}

TEST_F(CliLookupTest, PhShowsTheEntriesOfTheServer) {
  LoopbackServer server([](ServerSide& side) {
    std::string line;
    if (!side.ReadLine(line)) return;
    side.SendRaw("-200:1:  name: Ann Example\r\n-200:1:  email: ann@example.org\r\n200:Ok.\r\n");
    // Takes the closing "quit", which the test expects among the received lines.
    side.ReadLine(line);
  });
  ASSERT_EQ(Cli({"settings", "set", "PHPort", std::to_string(server.port())}).status, 0);
  CliResult ph = Cli({"ph", "--server", "127.0.0.1", "query", "name=ann"});
  EXPECT_EQ(ph.status, 0) << ph.err;
  std::string rule(60, '-');
  EXPECT_EQ(ph.out, rule + "\r\n  name: Ann Example\r\n  email: ann@example.org\r\n" + rule + "\r\nOk.\r\n");
  server.WaitForSessions(1);
  EXPECT_EQ(server.Received(), (std::vector<std::string>{"query name=ann", "quit"}));
}

}  // namespace
}  // namespace tessel::test
