// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <string>

#include "net/LoopbackServer.h"
#include "net/NetConnection.h"
#include "net/ScriptedConnection.h"
#include "net/SocketConnection.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// A host whose clock moves one second at every event pump, so a silent peer times out after a few polls
// instead of a real wait.
class TickingHost : public test::ScriptedHost {
 public:
  // The clock moves before the base class pumps, so each pump brings the timeout nearer, whatever
  // the base class returns.
  bool PumpEvents() override {
    Advance(1);
    return ScriptedHost::PumpEvents();
  }
};

class NetTest : public test::MailDirFixture {
 protected:
  // The caches outlive a single test; an address remembered by an earlier one would hide a lookup
  // that a later one expects to see.
  NetTest() { ClearNetCaches(); }
  std::vector<std::string> Texts() const { return host_.DialogTexts(); }
};

// One script of incoming bytes, the size passed to GetLine, and what successive calls must return.
// A result of 0 stands for the peer's close, and its text is not compared.
struct LineRow {
  const char* name;
  std::string input;
  int size;
  std::vector<std::pair<int, std::string>> lines;  // result and buffer text, in order
};

// With size 8 there is room for seven characters and the NUL. "abcdefghij" is cut to "abcdefg" and
// its rest is skipped, so the next call starts at "next". A cut line returns 6 although the text
// has seven characters, so the result is not the text's length there. "abcdef" with CR LF would
// need nine bytes, so it keeps only the LF. An unfinished line is lost when the peer closes.
TEST_F(NetTest, GetLineRules) {
  const LineRow rows[] = {
      {"bare line feed becomes CR LF", "abc\n", 512, {{5, "abc\r\n"}, {0, ""}}},
      {"CR LF kept", "abc\r\ndef\r\n", 512, {{5, "abc\r\n"}, {5, "def\r\n"}}},
      {"empty line", "\r\n\n", 512, {{2, "\r\n"}, {2, "\r\n"}}},
      {"long line cut, rest dropped", "abcdefghij\r\nnext\r\n", 8, {{6, "abcdefg"}, {6, "next\r\n"}}},
      {"cut right at the line end", "abcdef\nnext\n", 8, {{6, "abcdef\n"}, {6, "next\r\n"}}},
      {"peer closes mid-line", "abc", 512, {{0, ""}}},
  };
  // The second size forces refills: the 18 bytes of the long-line row do not fit into a 16-byte
  // buffer, so its line ends must be found across reads.
  for (int bufferSize : {4096, 16}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " / buffer " + std::to_string(bufferSize));
      ScriptedConnection net({SRaw(row.input), SClose()}, bufferSize);
      for (const auto& [result, text] : row.lines) {
        // The filler makes a missing terminator visible: without a NUL after the line, the
        // comparison would run on into the Z characters.
        std::string buffer(size_t(row.size), 'Z');
        int n = net.GetLine(buffer.data(), row.size);
        EXPECT_EQ(n, result);
        if (n > 0) {
          EXPECT_EQ(std::string(buffer.c_str()), text);
        }
      }
    }
  }
}

// Unlike GetLine, this call hands a long line out in pieces and drops nothing. The joined pieces
// must equal the whole input, with the bare LF after the long line turned into CR LF.
TEST_F(NetTest, GetLinePartLosesNothing) {
  std::string longLine(100, 'x');
  for (int bufferSize : {4096, 16}) {
    SCOPED_TRACE(bufferSize);
    ScriptedConnection net({SRaw(longLine + "\nshort\r\n" + std::string(9, 'y') + "\r\n"), SClose()}, bufferSize);
    std::string joined;
    char piece[11];
    int n;
    std::vector<int> lengths;
    // The array holds ten characters and a NUL. Nine y and the CR fill one piece, and the LF then
    // comes alone. The result counts the characters without the NUL, so it serves as the length to
    // append, and the close ends the loop with 0.
    while ((n = net.GetLinePart(piece, sizeof piece)) > 0) {
      joined.append(piece, size_t(n));
      lengths.push_back(n);
    }
    EXPECT_EQ(joined, longLine + "\r\nshort\r\n" + std::string(9, 'y') + "\r\n");
    // 100 x come as ten pieces of ten, then the line end; the CR of the last line's end is in the piece before
    // its LF, and that LF gets no second CR.
    EXPECT_EQ(lengths.front(), 10);
  }
}

// With a 16-byte buffer, 50 characters make three full buffers, so 48 are sent by Put itself and
// the last two wait for Flush. A caller that leaves out Flush would leave the tail unsent.
TEST_F(NetTest, PutSendsFullBuffersAndFlushSendsTheRest) {
  ScriptedConnection net({}, 16);
  std::string text;
  for (int i = 0; i < 50; ++i) text += char('a' + i % 26);
  EXPECT_EQ(net.Put(text), kNetSent);
  EXPECT_EQ(net.Sent(), text.substr(0, 48));
  EXPECT_EQ(net.Flush(), kNetSent);
  EXPECT_EQ(net.Sent(), text);
}

// Only the call that meets the cancel returns kNetCancelled. It also marks the connection broken,
// so later calls return kNetFailed; a caller has to note the cancel at the first result.
TEST_F(NetTest, EscapeDuringATransferCancelsSilently) {
  ScriptedConnection net({SCancel()});
  std::string line;
  EXPECT_EQ(net.GetLine(line), kNetCancelled);
  EXPECT_TRUE(net.IsBroken());
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(net.GetLine(line), kNetFailed) << "a cancelled connection fails at once";
}

// Messages carry Winsock numbers on this platform too: ECONNRESET is shown as 10054, ECONNREFUSED
// as 10061 and EAI_NONAME as 11001. For a number without a text the cause is empty, which leaves
// two blanks before "(10001)".
TEST_F(NetTest, ErrorsAreShownWithTheirCause) {
  struct Row {
    const char* name;
    int error;
    std::string text;
  };
  const Row rows[] = {
      {"reset", SocketErrorNumber(ECONNRESET),
       "Error reading from network\r\n\r\nCause: connection reset by remote side (10054)"},
      {"refused", SocketErrorNumber(ECONNREFUSED), "Error reading from network\r\n\r\nCause: connection refused (10061)"},
      {"unknown host", ResolverErrorNumber(EAI_NONAME, 0), "Error reading from network\r\n\r\nCause: host not found (11001)"},
      {"number without a text", 10001, "Error reading from network\r\n\r\nCause:  (10001)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Records add up over the rows, so without this the check for exactly one dialog would fail
    // from the second row on.
    host_.ClearRecords();
    ScriptedConnection net({SError(row.error)});
    std::string line;
    EXPECT_EQ(net.GetLine(line), kNetFailed);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0], row.text);
  }
}

// The setting is checked when the connection is created: the caller gets null and the user one
// dialog, and no current connection is registered.
TEST_F(NetTest, OfflineMakesNoConnection) {
  SetIniShort(setting::Offline, 1);
  EXPECT_EQ(CreateNetConnection(), nullptr);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0],
            "Connection Method set to Offline.  Go to the Settings dialog under the Special menu to change the "
            "Connection Method.");
  EXPECT_EQ(CurrentConnection(), nullptr);
}

// Connections nest: a new one becomes current, and its end makes the one before it current again.
// The inner block exists to destroy the second while the first is still alive.
TEST_F(NetTest, CurrentConnectionFollowsTheObjects) {
  {
    auto net = CreateNetConnection();
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(CurrentConnection(), net.get());
    {
      auto second = CreateNetConnection();
      EXPECT_EQ(CurrentConnection(), second.get());
    }
    EXPECT_EQ(CurrentConnection(), net.get()) << "the first is current again when the second goes";
  }
  EXPECT_EQ(CurrentConnection(), nullptr);
}

// Handler that greets first, as a mail server does, and then answers line by line. It returns when
// ReadLine reports that the client closed or the server is stopping, which lets the server's
// destructor join its thread.
void Echo(test::ServerSide& side) {
  side.Send("+OK hello");
  std::string line;
  while (side.ReadLine(line)) side.Send("echo " + line);
}

TEST_F(NetTest, ConnectsToLoopbackAddresses) {
  test::LoopbackServer v4(Echo);
  test::LoopbackServer v6(Echo, true);
  ASSERT_TRUE(v4.ok());
  struct Row {
    const char* name;
    std::string host;
    int port;
  };
  std::vector<Row> rows = {
      {"dotted address", "127.0.0.1", v4.port()},
      {"dotted address in brackets", "[127.0.0.1]", v4.port()},
      {"name from the hosts file", "localhost", v4.port()},
      {"blanks around the name", "  127.0.0.1 ", v4.port()},
  };
  // A machine without IPv6 cannot bind ::1, so this row runs only when the second server is really
  // listening.
  if (v6.ok()) rows.push_back({"IPv6 address", "::1", v6.port()});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SocketConnection net;
    ASSERT_EQ(net.Open(row.host, "no-such-service-name", row.port, true), kNetOk) << ::testing::PrintToString(Texts());
    std::string line;
    // Nine characters and CR LF make 11; the echoed line below has the same length by chance.
    EXPECT_EQ(net.GetLine(line), 11);
    EXPECT_EQ(line, "+OK hello\r\n");
    EXPECT_EQ(net.Write("ping\r\n"), kNetSent);
    EXPECT_EQ(net.GetLine(line), 11);
    EXPECT_EQ(line, "echo ping\r\n");
    // The first Close succeeds and the second finds nothing open, so closing twice is allowed but
    // reported as a failure.
    EXPECT_EQ(net.Close(), 0);
    EXPECT_EQ(net.Close(), kNetFailed);
  }
  EXPECT_TRUE(Texts().empty()) << "an unknown service silently takes the default port";
}

TEST_F(NetTest, ConnectFailuresName) {
  int closedPort;
  {
    // This server lives only long enough to be given a free port. Its destructor closes the
    // listening socket at the end of the block, so a connect to that port is then refused.
    test::LoopbackServer gone(Echo);
    closedPort = gone.port();
  }
  struct Row {
    const char* name;
    std::string host;
    std::string text;
  };
  const Row rows[] = {
      {"refused names host and port", "127.0.0.1",
       "Could not connect to \"127.0.0.1\"\r\n\r\nCause: connection refused (10061) to 127.0.0.1:" +
           std::to_string(closedPort)},
      {"bracket not closed goes to the resolver", "[127.0.0.1",
       "Error getting network address for \"[127.0.0.1\"\r\n\r\nCause: host not found (11001) to [127.0.0.1:" +
           std::to_string(closedPort)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host_.ClearRecords();
    SocketConnection net;
    EXPECT_EQ(net.Open(row.host, "", closedPort, true), kNetFailed);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0], row.text);
  }
}

// The steps build on each other: the first open looks the name up, the second uses the cached
// address, the failed one drops it, and the last must look it up again.
TEST_F(NetTest, HostCacheSkipsTheSecondLookupUntilAConnectFails) {
  test::LoopbackServer server(Echo);
  auto resolvingShown = [&] {
    for (const auto& view : host_.ProgressViews())
      if (view.detail == "Resolving address for \"localhost\"" || view.message == "Resolving address for \"localhost\"")
        return true;
    return false;
  };
  // Records are cleared before each open, so resolvingShown tells about the latest one only. The
  // connection is local and ends with each call; only the cache carries over.
  auto open = [&](int port) {
    host_.ClearRecords();
    SocketConnection net;
    return net.Open("localhost", "", port, false);
  };
  EXPECT_EQ(open(server.port()), kNetOk);
  EXPECT_TRUE(resolvingShown());
  EXPECT_EQ(open(server.port()), kNetOk);
  EXPECT_FALSE(resolvingShown());
  int closedPort;
  {
    test::LoopbackServer gone(Echo);
    closedPort = gone.port();
  }
  EXPECT_EQ(open(closedPort), kNetFailed);
  EXPECT_EQ(open(server.port()), kNetOk) << ::testing::PrintToString(Texts());
  EXPECT_TRUE(resolvingShown()) << "a failed connect drops the cached address";
}

// This test needs a host of its own kind and so does without the fixture; it must clear settings
// and caches itself.
TEST(NetTimeoutTest, SilentServerTimesOut) {
  TickingHost host;
  ResetSettingsForTest();
  ClearNetCaches();
  test::LoopbackServer silent([](test::ServerSide& side) { side.WaitForClose(); });
  SetIniLong(setting::NetworkTimeout, 45);
  SocketConnection net;
  // Open needs no more than the TCP handshake, so it succeeds with a server that never speaks; the
  // silence is first met in GetLine.
  ASSERT_EQ(net.Open("127.0.0.1", "", silent.port(), true), kNetOk);
  std::string line;
  EXPECT_EQ(net.GetLine(line), kNetFailed);
  ASSERT_EQ(host.DialogTexts().size(), 1u);
  EXPECT_EQ(host.DialogTexts()[0], "Error reading from network\r\n\r\nCause: connection timed out (10060) to 127.0.0.1:" +
                                        std::to_string(silent.port()));
  EXPECT_TRUE(net.IsBroken());
  net.Close();
  // Settings are shared by the whole program, so the changed timeout must not reach the tests that
  // follow.
  ResetSettingsForTest();
}

TEST(NetTimeoutTest, StopRequestDuringAWaitCancels) {
  test::ScriptedHost host;
  ResetSettingsForTest();
  test::LoopbackServer silent([](test::ServerSide& side) { side.WaitForClose(); });
  SocketConnection net;
  ASSERT_EQ(net.Open("127.0.0.1", "", silent.port(), true), kNetOk);
  // Armed only after Open, so pumps made while connecting do not use up the five and the stop
  // falls into the wait for a line.
  host.StopAfterPumps(5);
  std::string line;
  EXPECT_LT(net.GetLine(line), 0);
  EXPECT_TRUE(net.IsCancelled());
  EXPECT_TRUE(host.DialogTexts().empty());
  net.Close();
}

}  // namespace
}  // namespace tessel
