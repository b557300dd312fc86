// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliRunner.h"

namespace tessel::test {
namespace {

// Puts a settings file in place before a test's first command runs. Only ReturnAddress is set: the
// Message-ID check and the "by way of" check below both depend on this exact address.
class ComposeCliTest : public CliFixture {
 protected:
  ComposeCliTest() {
    WriteFile(File("Tessel.ini"), "[Settings]\r\nReturnAddress=me@home.example\r\n");
  }
};

TEST_F(ComposeCliTest, ComposeStoresAndQueuesInOut) {
  WriteFile(File("a.txt"), "a");
  WriteFile(File("b.txt"), "b");
  // The body comes in on standard input with bare LF line ends, while the mailbox is expected to
  // hold CR LF.
  CliResult queued = Cli({"--json", "compose", "--to", "Ann <ann@x.example>", "--subject", "Hi", "--attach",
                          File("a.txt"), "--attach", File("b.txt"), "--priority", "2", "--queue"},
                         "Line one\nLine two\n");
  ASSERT_EQ(queued.status, 0) << queued.err;
  EXPECT_NE(queued.out.find("\"status\":7"), std::string::npos) << queued.out;
  EXPECT_NE(queued.out.find("\"priority\":2"), std::string::npos);
  EXPECT_NE(queued.out.find("\"who\":\"Ann\""), std::string::npos);
  std::string out = ReadFile(File("Out.mbx"));
  // The paths stand in the order of the --attach options, with "; " between them and a closing
  // ";". Message-ID must be the very next header line.
  EXPECT_NE(out.find("\r\nX-Attachments: " + File("a.txt") + "; " + File("b.txt") + ";\r\nMessage-ID: <"),
            std::string::npos)
      << out;
  // The right side of the Message-ID is the domain of ReturnAddress, and the empty line straight
  // after it makes it the last header.
  EXPECT_NE(out.find("@home.example>\r\n\r\nLine one\r\nLine two\r\n"), std::string::npos) << out;
  EXPECT_EQ(Mode(File("Out.mbx")), 0600);

  CliResult listed = Cli({"list", "Out"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("Q"), std::string::npos);
}

TEST_F(ComposeCliTest, ComposeRefusals) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  // Status 2 goes with options that are wrong in themselves, such as a priority of 9 or --queue
  // beside --send. Status 1 goes with a well-formed request that cannot be carried out.
  const std::vector<Row> rows = {
      {"queue without a recipient", {"compose", "--subject", "x", "--queue"}, 1},
      {"priority out of range", {"compose", "--to", "a@b", "--priority", "9"}, 2},
      {"queue and send together", {"compose", "--to", "a@b", "--queue", "--send"}, 2},
      {"answer to a missing message", {"reply", "In", "4"}, 1},
      {"unknown mailbox", {"forward", "Nowhere", "0"}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Cli(row.args, "body\n").status, row.status);
  }
}

TEST_F(ComposeCliTest, ReplyAndRedirectOfAReceivedMessage) {
  WriteFile(File("In.mbx"),
            "From ???@??? Tue Mar 05 09:04:05 1996\r\nFrom: Sender <s@far.example>\r\nTo: me@home.example\r\n"
            "Subject: Lunch\r\n\r\nShall we?\r\n");
  CliResult reply = Cli({"--json", "reply", "In", "0"});
  ASSERT_EQ(reply.status, 0) << reply.err;
  EXPECT_NE(reply.out.find("\"subject\":\"Re: Lunch\""), std::string::npos) << reply.out;
  EXPECT_NE(reply.out.find("\"who\":\"Sender\""), std::string::npos);

  CliResult redirect = Cli({"--json", "redirect", "In", "0", "--to", "boss@far.example", "--queue"});
  ASSERT_EQ(redirect.status, 0) << redirect.err;
  EXPECT_NE(redirect.out.find("\"status\":7"), std::string::npos);
  std::string out = ReadFile(File("Out.mbx"));
  EXPECT_NE(out.find("From: Sender <s@far.example> (by way of me@home.example)\r\n"), std::string::npos);

  // The original now shows the last answer made from it.
  CliResult in = Cli({"--json", "list", "In"});
  // In holds one message, so this search can only meet that message's status. The reply came first
  // and the redirect second, and 4 is the redirect's mark.
  EXPECT_NE(in.out.find("\"status\":4"), std::string::npos) << in.out;
}

}  // namespace
}  // namespace tessel::test
