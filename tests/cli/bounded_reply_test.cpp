// SPDX-License-Identifier: MIT
// A check against servers that never finish a reply: each ends with exit status 1 and a message, in bounded time.
#include <chrono>
#include <string>

#include "cli/CliRunner.h"
#include "net/LoopbackServer.h"

namespace tessel::test {
namespace {

// Runs the check command of tessel-cli against loopback servers that never complete a reply, and
// expects it to give up by itself. The handlers keep sending until the client hangs up, or until a
// fixed count is used up so that the server ends as well.
constexpr int kEndlessLines = 300000;

// Sends bytes; false once the client has gone.
bool Offer(ServerSide& side, const std::string& bytes) {
  // MSG_NOSIGNAL keeps a closed connection from ending the test process with SIGPIPE; a short send
  // counts as gone too.
  return ::send(side.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

void EndlessGreeting(ServerSide& side) {
  // Each line has 22 bytes, so 1000 lines make 22000 and the line limit is met before the 65536
  // bytes.
  for (int i = 0; i < kEndlessLines && Offer(side, "* still greeting you\r\n"); ++i) {
  }
}

void EndlessUidl(ServerSide& side) {
  std::string line;
  side.Send("+OK ready");
  // The last reply announces one message of 120 octets, which the listing below then exceeds by
  // far.
  for (const char* reply : {"+OK", "+OK", "+OK 1 120"}) {
    if (!side.ReadLine(line)) return;
    side.Send(reply);
  }
  if (!side.ReadLine(line)) return;  // UIDL
  side.Send("+OK");
  for (int i = 1; i < kEndlessLines && Offer(side, std::to_string(i) + " uid-" + std::to_string(i) + "\r\n"); ++i) {
  }
}

// A byte every 300 ms: never silent for a whole time-out, never done.
void Drip(ServerSide& side) {
  // 200 bytes at 300 ms take 60 seconds, twice the 30 that the test allows, so the client has to
  // end the wait itself.
  for (int i = 0; i < 200 && Offer(side, "*"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

class CliBoundedReplyTest : public CliFixture {};

TEST_F(CliBoundedReplyTest, CheckStopsAtRepliesThatNeverEnd) {
  struct Row {
    const char* name;
    LoopbackServer::Handler handler;
    std::string message;
  };
  const Row rows[] = {
      {"endless greeting", EndlessGreeting, "more than 1000 lines or 65536 bytes (greeting)"},
      {"endless listing", EndlessUidl, "more than 1001 lines"},
      {"a byte at a time", Drip, "did not finish its reply within"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoopbackServer server(row.handler);
    ASSERT_EQ(Cli({"settings", "set", "POPAccount", "joe@127.0.0.1"}).status, 0);
    // Each row starts its own server, so the port has to be stored again before the check.
    ASSERT_EQ(Cli({"settings", "set", "POPPort", std::to_string(server.port())}).status, 0);
    ASSERT_EQ(Cli({"settings", "set", "NetworkTimeout", "1"}).status, 0);
    const auto start = std::chrono::steady_clock::now();
    CliResult check = Cli({"--password-stdin", "check"}, "hunter2\n");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_NE(check.err.find(row.message), std::string::npos) << check.err;
    EXPECT_NE(check.err.find("127.0.0.1:" + std::to_string(server.port())), std::string::npos) << check.err;
    EXPECT_LT(seconds.count(), 30) << "the check ends within the command's deadline";
  }
}

}  // namespace
}  // namespace tessel::test
