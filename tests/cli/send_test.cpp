// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "pop/DovecotServer.h"
#include "send/SmtpSink.h"

namespace tessel::test {
namespace {

// tessel-cli send against a real aiosmtpd on loopback.
class SendCliTest : public CliFixture {
 protected:
  // The sink has to be listening before the settings are written, because its port goes into
  // SMTPPort. When aiosmtpd is missing the skip leaves sink_ null, and the test body does not run.
  void SetUp() override {
    if (!HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    sink_ = std::make_unique<SmtpSink>();
    ASSERT_GT(sink_->Port(), 0);
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"SMTPServer", "127.0.0.1"},
             {"SMTPPort", std::to_string(sink_->Port())},
             {"ReturnAddress", "me@a.example"},
             {"POPAccount", "me@pop.a.example"}}) {
      CliResult set = Run({"settings", "set", key, value});
      ASSERT_EQ(set.status, 0) << set.err;
    }
  }
  CliResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    return Cli(args, input, {{"TZ", "UTC0"}});
  }

  std::unique_ptr<SmtpSink> sink_;
};

TEST_F(SendCliTest, SendsTheQueuedMessages) {
  CliResult empty = Run({"--json", "send"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "{\"sent\":0,\"failed\":0}\n");

  WriteFile(File("notes.txt"), "attached\n");
  ASSERT_EQ(Run({"compose", "--to", "you@b.example", "--subject", "One", "--queue"}, "first\n").status, 0);
  // This message has only a Bcc recipient, so the address can show up at the server only through
  // the SMTP envelope, which rcptTo is checked for below.
  ASSERT_EQ(Run({"compose", "--bcc", "hidden@c.example", "--subject", "Two", "--attach", File("notes.txt"), "--queue"},
                "second\n").status, 0);
  CliResult sent = Run({"--json", "send"});
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out, "{\"sent\":2,\"failed\":0}\n");
  const std::vector<ReceivedMessage> messages = sink_->Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rcptTo, std::vector<std::string>{"you@b.example"});
  EXPECT_EQ(messages[1].rcptTo, std::vector<std::string>{"hidden@c.example"});
  // An ASSERT, because parts[1] is read next: part 0 is the typed body, part 1 the attachment.
  ASSERT_EQ(messages[1].parts.size(), 2u);
  EXPECT_EQ(messages[1].parts[1].filename, "notes.txt");
  EXPECT_EQ(messages[1].parts[1].data, "attached\n");
}

TEST_F(SendCliTest, VanishedAttachmentLeavesTheMessageQueued) {
  WriteFile(File("gone.txt"), "soon gone\n");
  ASSERT_EQ(Run({"compose", "--to", "you@b.example", "--attach", File("gone.txt"), "--queue"}, "body\n").status, 0);
  // The file exists while the message is queued and goes only afterwards, so the failure has to
  // come from the send opening it by its path.
  std::filesystem::remove(File("gone.txt"));
  CliResult sent = Run({"--json", "send"});
  // One failed message is enough for status 1, yet the counts are still printed on standard
  // output.
  EXPECT_EQ(sent.status, 1);
  EXPECT_EQ(sent.out, "{\"sent\":0,\"failed\":1}\n");
  EXPECT_NE(sent.err.find("Could not open the attachment file '" + File("gone.txt") + "'."), std::string::npos)
      << sent.err;
  EXPECT_TRUE(sink_->Messages().empty());
  // Status 7 in the listing shows that the failed message is still waiting in Out.
  CliResult list = Run({"--json", "list", "Out"});
  EXPECT_NE(list.out.find("\"status\":7"), std::string::npos) << list.out;
}

TEST_F(SendCliTest, UsageErrors) {
  EXPECT_EQ(Run({"send", "--bogus"}).status, 2);
}

// A mail check sends the queued messages: before or after the POP3 exchange, or inside it (UsePOPSend) over a
// connection of its own while the POP3 one stays open.
TEST_F(SendCliTest, CheckMailSendsTheQueue) {
  const std::string why = DovecotServer::Unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  DovecotServer pop;
  ASSERT_TRUE(pop.Start());
  // Replaces the account stored by SetUp, so the check logs in to the local Dovecot. The X-Sender
  // header expected below carries this same address.
  ASSERT_EQ(Run({"settings", "set", "POPAccount", "joe@127.0.0.1"}).status, 0);
  ASSERT_EQ(Run({"settings", "set", "POPPort", std::to_string(pop.port())}).status, 0);
  for (const char* usePopSend : {"0", "1"}) {
    SCOPED_TRACE(std::string("UsePOPSend ") + usePopSend);
    ASSERT_EQ(Run({"settings", "set", "UsePOPSend", usePopSend}).status, 0);
    // The sink keeps its messages over both rounds, so each round compares with the count before
    // it: 0 grows to 1, then 1 to 2.
    const std::size_t before = sink_->Messages().size();
    pop.AddMessage("From: Ann <ann@example.org>\nSubject: hello\n\nText.\n");
    ASSERT_EQ(Run({"compose", "--to", "you@b.example", "--subject", "From the check", "--queue"}, "body\n").status, 0);
    // Calls Cli directly because Run sets only TZ. Here the session bus address is also taken out
    // of the child's environment, and the password comes on standard input.
    CliResult check = Cli({"--json", "--password-stdin", "check"}, std::string(DovecotServer::kPassword) + "\n",
                          {{"TZ", "UTC0"}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
    EXPECT_EQ(check.status, 0) << check.err;
    // Only fetched mail is counted here, one message per round; the queued message that went out
    // is seen through the sink.
    EXPECT_EQ(check.out, "{\"stored\":1}\n");
    const std::vector<ReceivedMessage> messages = sink_->Messages();
    ASSERT_EQ(messages.size(), before + 1);
    // The password was known while sending, so the sender is not marked unverified.
    EXPECT_NE(messages.back().raw.find("X-Sender: joe@127.0.0.1\r\n"), std::string::npos) << messages.back().raw;
  }
}

}  // namespace
}  // namespace tessel::test
