// SPDX-License-Identifier: MIT
#include <string>

#include "cli/CliRunner.h"
#include "net/LoopbackServer.h"
#include "pop/DovecotServer.h"

namespace tessel::test {
namespace {

// The number goes into the subject, the Message-Id and the text, so messages with different
// numbers can be told apart in the listing and by their ids.
std::string Message(int n) {
  return "From: Ann <ann@example.org>\nSubject: note " + std::to_string(n) + "\nMessage-Id: <n" + std::to_string(n) +
         "@example.org>\n\nText " + std::to_string(n) + ".\n";
}

// The second part is the attachment that the check test expects to find decoded as
// Attach/data.bin, with the content "hello world".
std::string WithAttachment() {
  return "From: Ann <ann@example.org>\nSubject: report\nMime-Version: 1.0\n"
         "Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\nContent-Type: text/plain\n\nSee attached.\n"
         "--b1\nContent-Type: application/octet-stream; name=\"data.bin\"\nContent-Transfer-Encoding: base64\n\n"
         "aGVsbG8gd29ybGQ=\n--b1--\n";
}

class CliPopTest : public CliFixture {
 protected:
  // Commands in these tests go through here rather than straight to Cli, so that all of them get
  // the same override of DBUS_SESSION_BUS_ADDRESS. Input is what the command reads on standard
  // input, empty unless given.
  CliResult Tessel(std::vector<std::string> args, const std::string& input = "") {
    return Cli(std::move(args), input, {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
  }
  // Stores the account and port in the settings, where later commands of the same test find them.
  // A failed ASSERT leaves only this helper: the calling test goes on, though it is marked as
  // failed.
  void UseServer(int port) {
    ASSERT_EQ(Tessel({"settings", "set", "POPAccount", "joe@127.0.0.1"}).status, 0);
    ASSERT_EQ(Tessel({"settings", "set", "POPPort", std::to_string(port)}).status, 0);
  }
};

class CliDovecotTest : public CliPopTest {
 protected:
  // When Dovecot cannot be used, the skip returns before server_ is created and the test body does
  // not run, so no test meets the null pointer. The server is created but not started: a test adds
  // its messages, calls Start, and only then passes port() to UseServer.
  void SetUp() override {
    std::string why = DovecotServer::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    server_ = std::make_unique<DovecotServer>();
  }
  std::unique_ptr<DovecotServer> server_;
};

TEST_F(CliDovecotTest, CheckStoresEveryMessageAndDeletesOnTheServer) {
  server_->AddMessage(Message(1));
  server_->AddMessage(WithAttachment());
  server_->AddMessage(Message(3));
  ASSERT_TRUE(server_->Start());
  UseServer(server_->port());
  // The first line of input is the password. SetPassword is not called here, so the login relies
  // on the server's default being the same word.
  CliResult check = Tessel({"--json", "--password-stdin", "check"}, "hunter2\n");
  EXPECT_EQ(check.status, 0) << check.err << ReadFile(File("tessel.log"));
  EXPECT_EQ(check.out, "{\"stored\":3}\n");
  // Mail is removed from the server after storing because LeaveMailOnServer has not been set; the
  // test that sets it expects the messages to stay.
  EXPECT_EQ(server_->MessagesLeft(), 0);
  CliResult list = Tessel({"--json", "list", "In"});
  EXPECT_NE(list.out.find("\"subject\":\"note 1\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"subject\":\"report\""), std::string::npos);
  EXPECT_NE(list.out.find("\"subject\":\"note 3\""), std::string::npos);
  // This compares the printed number, not a single bit, so another flag set on the same message
  // would change the text and fail the test.
  EXPECT_NE(list.out.find("\"flags\":32768"), std::string::npos) << "the attachment is marked";
  EXPECT_EQ(ReadFile(File("Attach/data.bin")), "hello world");
  EXPECT_EQ(Mode(File("lmos.dat")), 0600);
  // The password given on standard input must not end up in the settings file.
  EXPECT_EQ(ReadFile(File("Tessel.ini")).find("hunter2"), std::string::npos);
}

// The server keeps a Latin-1 password in Latin-1 (the form the window program sends it in) and any other in
// UTF-8: the same characters piped into tessel-cli in UTF-8 log in to either. (The password change asks through
// the same prompt, so a new password goes in the same form.)
TEST_F(CliDovecotTest, PasswordTypedInUtf8LogsInAsTheWindowProgramDoes) {
  struct Row {
    const char* name;
    std::string onServer;
    std::string typed;
  };
  // The literals are split before "e" because it is a hex digit and would otherwise be read as
  // part of the escape. In the first row ü is FC on the server but C3 BC as typed, so it must be
  // converted; in the second both sides hold the same bytes.
  const std::vector<Row> rows = {
      {"Latin-1 characters", "gr\xFC\xDF" "e", "gr\xC3\xBC\xC3\x9F" "e"},
      {"beyond Latin-1", "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C",
       "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts its own server with its own password, and UseServer points the settings at
    // the new port. The fixture's server_ is never started here.
    DovecotServer server;
    server.SetPassword(row.onServer);
    server.AddMessage(Message(1));
    ASSERT_TRUE(server.Start());
    UseServer(server.port());
    CliResult check = Tessel({"--json", "--password-stdin", "check"}, row.typed + "\n");
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "{\"stored\":1}\n");
  }
}

// The three checks store 2, 0 and 1: what has been fetched is remembered from one run to the next,
// and a message added while the server runs is still picked up. All three remain on the server.
TEST_F(CliDovecotTest, LeftOnServerNothingIsFetchedTwice) {
  server_->AddMessage(Message(1));
  server_->AddMessage(Message(2));
  ASSERT_TRUE(server_->Start());
  UseServer(server_->port());
  ASSERT_EQ(Tessel({"settings", "set", "LeaveMailOnServer", "1"}).status, 0);
  EXPECT_EQ(Tessel({"--json", "--password-stdin", "check"}, "hunter2\n").out, "{\"stored\":2}\n");
  EXPECT_EQ(Tessel({"--json", "--password-stdin", "check"}, "hunter2\n").out, "{\"stored\":0}\n");
  server_->AddMessage(Message(3));
  EXPECT_EQ(Tessel({"--json", "--password-stdin", "check"}, "hunter2\n").out, "{\"stored\":1}\n");
  EXPECT_EQ(server_->MessagesLeft(), 3);
}

TEST_F(CliPopTest, CheckWithoutAccountFails) {
  // A password is supplied so that the absent account is the only thing that can stop the run.
  CliResult check = Tessel({"--password-stdin", "check"}, "pw\n");
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("No POP Account entered."), std::string::npos) << check.err;
}

// As cron runs it: no terminal, no password given, none saved. Nothing can be asked, so the run fails and says how
// to give the password; with --json the failure is a document too.
TEST_F(CliPopTest, PasswordThatCannotBeAskedForIsAFailureThatSaysHow) {
  // An account must be set, or the run could stop at the "No POP Account entered." message
  // instead. No server is started, since the command has to fail for want of a password.
  UseServer(1);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    const char* says;
  };
  // The last row gives one line where passwd needs three: the old password, the new one and its
  // repetition.
  const std::vector<Row> rows = {
      {"check without a terminal", {"check"}, "", "--password-stdin"},
      {"check with an empty standard input", {"--password-stdin", "check"}, "", "PasswordCommand"},
      {"passwd without a terminal", {"passwd"}, "", "--password-stdin"},
      {"passwd with too few lines", {"--password-stdin", "passwd"}, "old\n", "--password-stdin"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CliResult plain = Tessel(row.args, row.input);
    EXPECT_EQ(plain.status, 1) << plain.err;
    EXPECT_NE(plain.err.find("missing"), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find(row.says), std::string::npos) << plain.err;
    EXPECT_EQ(plain.out, "");
    // Each row runs a second time with --json in front. Only the start and end of the document are
    // compared, which leaves the wording of the message free.
    std::vector<std::string> args = row.args;
    args.insert(args.begin(), "--json");
    CliResult json = Tessel(args, row.input);
    EXPECT_EQ(json.status, 1);
    EXPECT_TRUE(json.out.starts_with("{\"error\":\"tessel-cli: ")) << json.out;
    EXPECT_TRUE(json.out.ends_with(",\"status\":1}\n")) << json.out;
  }
}

TEST_F(CliPopTest, PasswdWithMistypedNewPasswordChangesNothing) {
  UseServer(1);
  // The second and third lines differ, so the change is refused. Unlike a password that cannot be
  // asked for, this still prints a normal result, "changed" being false, with the explanation on
  // standard error.
  CliResult passwd = Tessel({"--json", "--password-stdin", "passwd"}, "old\nnew1\nnew2\n");
  EXPECT_EQ(passwd.status, 1);
  EXPECT_EQ(passwd.out, "{\"changed\":false}\n");
  EXPECT_NE(passwd.err.find("Sorry, you did not re-enter your new password correctly."), std::string::npos);
}

}  // namespace
}  // namespace tessel::test
