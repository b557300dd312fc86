// SPDX-License-Identifier: MIT
#include <string>

#include "cli/CliRunner.h"
#include "net/LoopbackServer.h"
#include "pop/DovecotServer.h"

namespace tessel::test {
namespace {

std::string Message(int n) {
  return "From: Ann <ann@example.org>\nSubject: note " + std::to_string(n) + "\nMessage-Id: <n" + std::to_string(n) +
         "@example.org>\n\nText " + std::to_string(n) + ".\n";
}

std::string WithAttachment() {
  return "From: Ann <ann@example.org>\nSubject: report\nMime-Version: 1.0\n"
         "Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\nContent-Type: text/plain\n\nSee attached.\n"
         "--b1\nContent-Type: application/octet-stream; name=\"data.bin\"\nContent-Transfer-Encoding: base64\n\n"
         "aGVsbG8gd29ybGQ=\n--b1--\n";
}

class CliPopTest : public CliFixture {
 protected:
  CliResult Tessel(std::vector<std::string> args, const std::string& input = "") {
    return Cli(std::move(args), input, {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
  }
  void UseServer(int port) {
    ASSERT_EQ(Tessel({"settings", "set", "POPAccount", "joe@127.0.0.1"}).status, 0);
    ASSERT_EQ(Tessel({"settings", "set", "POPPort", std::to_string(port)}).status, 0);
  }
};

class CliDovecotTest : public CliPopTest {
 protected:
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
  CliResult check = Tessel({"--json", "--password-stdin", "check"}, "hunter2\n");
  EXPECT_EQ(check.status, 0) << check.err << ReadFile(File("tessel.log"));
  EXPECT_EQ(check.out, "{\"stored\":3}\n");
  EXPECT_EQ(server_->MessagesLeft(), 0);
  CliResult list = Tessel({"--json", "list", "In"});
  EXPECT_NE(list.out.find("\"subject\":\"note 1\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"subject\":\"report\""), std::string::npos);
  EXPECT_NE(list.out.find("\"subject\":\"note 3\""), std::string::npos);
  EXPECT_NE(list.out.find("\"flags\":32768"), std::string::npos) << "the attachment is marked";
  EXPECT_EQ(ReadFile(File("Attach/data.bin")), "hello world");
  EXPECT_EQ(Mode(File("lmos.dat")), 0600);
  EXPECT_EQ(ReadFile(File("Tessel.ini")).find("hunter2"), std::string::npos);
}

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
  CliResult check = Tessel({"--password-stdin", "check"}, "pw\n");
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("No POP Account entered."), std::string::npos) << check.err;
}

TEST_F(CliPopTest, CheckWithoutPasswordIsCancelled) {
  UseServer(1);
  CliResult check = Tessel({"check"});
  EXPECT_EQ(check.status, 3) << check.err;
}

TEST_F(CliPopTest, PasswdWithoutPasswordsIsCancelled) {
  UseServer(1);
  CliResult passwd = Tessel({"--json", "passwd"});
  EXPECT_EQ(passwd.status, 3) << passwd.err;
  EXPECT_EQ(passwd.out, "{\"changed\":false}\n");
}

TEST_F(CliPopTest, PasswdWithMistypedNewPasswordChangesNothing) {
  UseServer(1);
  CliResult passwd = Tessel({"--json", "--password-stdin", "passwd"}, "old\nnew1\nnew2\n");
  EXPECT_EQ(passwd.status, 1);
  EXPECT_EQ(passwd.out, "{\"changed\":false}\n");
  EXPECT_NE(passwd.err.find("Sorry, you did not re-enter your new password correctly."), std::string::npos);
}

}  // namespace
}  // namespace tessel::test
