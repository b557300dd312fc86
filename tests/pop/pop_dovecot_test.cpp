// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "file/Log.h"
#include "net/NetConnection.h"
#include "pop/DovecotServer.h"
#include "pop/Password.h"
#include "pop/Pop.h"
#include "pop/SecretStore.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Summary.h"
#include "store/TocDoc.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Runs whole mail checks against a real Dovecot server and compares the In mailbox with what is
// left on the server. SetUp points the settings at a fresh server, a test adds messages and starts
// it, and CheckMail returns 1 when mail came in and 0 when none did. The clock, password answers
// and dialogs come from the fixture's host, so no user is needed.
std::string Message(int n, const std::string& extra = {}) {
  return "From: Ann <ann@example.org>\nTo: joe@example.org\nSubject: message " + std::to_string(n) +
         "\nMessage-Id: <m" + std::to_string(n) + "@example.org>\nDate: Mon, 4 Dec 1995 10:00:00 +0000\n\nBody of " +
         std::to_string(n) + ".\n" + extra;
}

class PopDovecotTest : public test::MailDirFixture {
 protected:
  void SetUp() override {
    std::string why = test::DovecotServer::Unavailable();
    // The skip leaves SetUp at once, before a server exists. TearDown still runs and must cope
    // with an empty server_.
    if (!why.empty()) GTEST_SKIP() << why;
    ResetPopForTest();
    ClearNetCaches();
    // The store is a member of the fixture, so TearDown takes the pointer back before the member
    // is destroyed.
    SetSecretStore(&secrets_);
    server_ = std::make_unique<test::DovecotServer>();
    SetIniString(setting::POPAccount, "joe@127.0.0.1");
    SetIniLong(setting::POPPort, server_->port());
    SetIniShort(setting::Sound, 0);
    SetIniShort(setting::Alert, 0);
    WriteFile("In.mbx", "");
    host_.AnswerPasswords({test::DovecotServer::kPassword});
  }
  void TearDown() override {
    CloseAllTocs();
    ResetPopForTest();
    SetSecretStore(nullptr);
    server_.reset();
  }

  // The assertion leaves only this helper, so after a failed start the calling test goes on and
  // fails in its own checks.
  void StartWith(int messages) {
    for (int n = 1; n <= messages; ++n) server_->AddMessage(Message(n));
    ASSERT_TRUE(server_->Start()) << "dovecot did not start";
  }
  // Gives -1 when there is no In toc, so that case is not mistaken for an empty mailbox.
  int InCount() {
    CTocDoc* in = GetInToc();
    return in ? in->NumSums() : -1;
  }
  // The index must be below InCount(); the tests assert the count first.
  std::string Subject(int i) { return std::string(GetInToc()->GetSummary(i)->Subject()); }

  MemorySecretStore secrets_{true};
  std::unique_ptr<test::DovecotServer> server_;
};

TEST_F(PopDovecotTest, UserPassFetchesAndDeletes) {
  StartWith(3);
  EXPECT_EQ(CheckMail(kCheckMailCommand), 1);
  ASSERT_EQ(InCount(), 3);
  EXPECT_EQ(Subject(0), "message 1");
  EXPECT_EQ(Subject(2), "message 3");
  EXPECT_EQ(server_->MessagesLeft(), 0);
  EXPECT_TRUE(host_.DialogTexts().empty()) << ::testing::PrintToString(host_.DialogTexts());
  EXPECT_EQ(CheckMail(kCheckMailCommand), 0) << "a second check finds nothing new";
  EXPECT_EQ(InCount(), 3);
}

// With POPPipelining off, every command waits for the reply to the one before; the messages are still made
// durable together and deleted once they are.
TEST_F(PopDovecotTest, OneAtATimeFetchesAndDeletesEachOnce) {
  SetIniShort(setting::POPPipelining, 0);
  StartWith(40);
  EXPECT_EQ(CheckMail(kCheckMailCommand), 1);
  ASSERT_EQ(InCount(), 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(Subject(i), "message " + std::to_string(i + 1));
  EXPECT_EQ(server_->MessagesLeft(), 0);
  EXPECT_EQ(CheckMail(kCheckMailCommand), 0) << "a second check finds nothing new";
  EXPECT_EQ(InCount(), 40);
}

TEST_F(PopDovecotTest, ApopLogsInWithTheDigest) {
  SetIniShort(setting::AuthenticateAPOP, 1);
  // Set before OpenLog so that the login itself is logged, which the search for the masked APOP
  // line needs.
  SetIniShort(setting::LogLevel, 0xFF);
  ASSERT_TRUE(OpenLog());
  StartWith(1);
  EXPECT_EQ(CheckMail(kCheckMailCommand), 1);
  CloseLog();
  EXPECT_EQ(InCount(), 1);
  std::string log = ReadFile(File("tessel.log"));
  EXPECT_NE(log.find("APOP joe <shhhh!  Don't tell anyone.>"), std::string::npos) << "the digest stays out of the log";
  EXPECT_EQ(log.find(test::DovecotServer::kPassword), std::string::npos);
}

TEST_F(PopDovecotTest, LeftOnServerEachMessageComesOnce) {
  SetIniShort(setting::LeaveMailOnServer, 1);
  StartWith(2);
  EXPECT_EQ(CheckMail(kCheckMailCommand), 1);
  EXPECT_EQ(CheckMail(kCheckMailCommand), 0);
  // Added while the server runs, so the third check must fetch this one and skip the two it has
  // already seen.
  server_->AddMessage(Message(3));
  EXPECT_EQ(CheckMail(kCheckMailCommand), 1);
  ASSERT_EQ(InCount(), 3);
  EXPECT_EQ(Subject(2), "message 3");
  EXPECT_EQ(server_->MessagesLeft(), 3);
}

TEST_F(PopDovecotTest, LeftOnServerForSomeDays) {
  SetIniShort(setting::LeaveMailOnServer, 1);
  SetIniShort(setting::DeleteMailFromServer, 1);
  SetIniShort(setting::LeaveOnServerDays, 7);
  StartWith(2);
  EXPECT_EQ(CheckMail(kCheckMailCommand), 1);
  // Moves the test clock only. With a limit of 7 days, 6 days keep the messages and 2 more make 8,
  // which deletes them.
  host_.Advance(6 * 86400);
  CheckMail(kCheckMailCommand);
  EXPECT_EQ(server_->MessagesLeft(), 2) << "six days old: kept";
  host_.Advance(2 * 86400);
  CheckMail(kCheckMailCommand);
  EXPECT_EQ(server_->MessagesLeft(), 0) << "eight days old: deleted";
  // The checks in between did not fetch the kept messages a second time.
  EXPECT_EQ(InCount(), 2);
}

TEST_F(PopDovecotTest, BigMessagesArriveInPartAndStay) {
  SetIniShort(setting::SkipBigMessages, 1);
  std::string filler;
  while (filler.size() < 50000) filler += std::string(70, 'x') + "\n";
  // The server is started by hand here, because StartWith would add its own messages without the
  // filler.
  server_->AddMessage(Message(1, filler));
  server_->AddMessage(Message(2));
  ASSERT_TRUE(server_->Start());
  EXPECT_EQ(CheckMail(kCheckMailCommand), 1);
  ASSERT_EQ(InCount(), 2);
  std::string mailbox = ReadFile(File("In.mbx"));
  EXPECT_NE(mailbox.find("WARNING: The remainder of this message has not been transferred."), std::string::npos);
  EXPECT_EQ(server_->MessagesLeft(), 1) << "the big one stays on the server";
  // The big message alone has over 50000 bytes, so a mailbox below 20000 shows that only its
  // beginning was stored.
  EXPECT_LT(mailbox.size(), 20000u);
}

TEST_F(PopDovecotTest, WrongPasswordIsForgottenAndAskedAgain) {
  // With a password already remembered the first check does not ask, so the right answer queued in
  // SetUp is still there for the second.
  RememberedPassword() = "wrong";
  StartWith(1);
  EXPECT_EQ(CheckMail(kCheckMailCommand), 0);
  ASSERT_FALSE(host_.DialogTexts().empty());
  // The dialog quotes the failed command with the password masked.
  EXPECT_NE(host_.DialogTexts()[0].find("PASS <shhhh!  Don't tell anyone.>"), std::string::npos);
  EXPECT_TRUE(RememberedPassword().empty());
  EXPECT_EQ(CheckMail(kCheckMailCommand), 1) << "the next check asks and logs in";
  EXPECT_EQ(InCount(), 1);
}

}  // namespace
}  // namespace tessel
