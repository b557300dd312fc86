// SPDX-License-Identifier: MIT
// Mail checks over TLS against a real Dovecot that requires it, with certificates the test makes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "file/Log.h"
#include "net/NetConnection.h"
#include "pop/DovecotServer.h"
#include "pop/Password.h"
#include "pop/Pop.h"
#include "pop/SecretStore.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/TocDoc.h"
#include "support/MailDirFixture.h"
#include "support/TestCertificates.h"

namespace tessel {
namespace {

std::string Message(int n) {
  return "From: Ann <ann@example.org>\nTo: joe@example.org\nSubject: secure " + std::to_string(n) +
         "\nMessage-Id: <s" + std::to_string(n) + "@example.org>\n\nBody of " + std::to_string(n) + ".\n";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class PopTlsTest : public test::MailDirFixture {
 protected:
  // A skip here leaves out the test body, but GoogleTest still runs TearDown, which therefore has
  // to cope with a log that was not opened and a null server_.
  void SetUp() override {
    std::string why = test::DovecotServer::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    if (!certificates_.ok()) GTEST_SKIP() << "the openssl program could not make the test certificates";
    ResetPopForTest();
    ClearNetCaches();
    // The store is handed over by address and belongs to the fixture, so TearDown sets it back to
    // nullptr before the fixture is destroyed; otherwise the pointer would dangle into the next
    // test.
    SetSecretStore(&secrets_);
    // The host part is what the certificate is checked against and what the refusal dialog names,
    // so the Good() certificate has to be valid for 127.0.0.1.
    SetIniString(setting::POPAccount, "joe@127.0.0.1");
    SetIniString(setting::TLSCAFile, certificates_.CaFile());
    SetIniShort(setting::Sound, 0);
    SetIniShort(setting::Alert, 0);
    // Every level, so that the test sees what was sent and that the password never is.
    SetIniShort(setting::LogLevel, 127);
    ASSERT_TRUE(OpenLog());
    WriteFile("In.mbx", "");
    // An answer for checks that start without RememberedPassword(), as the first one in the pinned
    // fingerprint test does.
    host_.AnswerPasswords({test::DovecotServer::kPassword});
  }
  void TearDown() override {
    CloseLog();
    CloseAllTocs();
    ResetPopForTest();
    SetSecretStore(nullptr);
    server_.reset();
  }

  // Without tls the pair is ignored, so callers may pass {}. Messages are added before Start().
  // Assigning server_ builds the new server while an old one still lives, so tests that serve more
  // than once reset server_ first.
  void Serve(const test::TestCertificates::Pair& pair, int messages, bool tls = true) {
    server_ = tls ? std::make_unique<test::DovecotServer>(pair.cert, pair.key) : std::make_unique<test::DovecotServer>();
    for (int n = 1; n <= messages; ++n) server_->AddMessage(Message(n));
    ASSERT_TRUE(server_->Start()) << "dovecot did not start";
  }
  // Gives -1 when there is no In mailbox to open, which keeps that case apart from an empty one.
  int InCount() {
    CTocDoc* in = GetInToc();
    return in ? in->NumSums() : -1;
  }
  // Closes the log so that everything written is in the file, then opens it again for the checks
  // that follow. Callers that cut off the length of an earlier result rely on the reopened log
  // continuing the same file.
  std::string Log() {
    CloseLog();
    std::string log = ReadFile(File("tessel.log"));
    OpenLog();
    return log;
  }

  // Declared before server_, so it is destroyed after the server that was given its certificate
  // and key.
  test::TestCertificates certificates_;
  MemorySecretStore secrets_{true};
  std::unique_ptr<test::DovecotServer> server_;
};

TEST_F(PopTlsTest, ImplicitTlsAndStlsFetchAndDelete) {
  struct Row {
    const char* name;
    const char* security;
    bool tlsPort;
  };
  for (const Row& row : {Row{"TLS from the start", "tls", true}, Row{"STLS on the clear port", "stls", false}}) {
    SCOPED_TRACE(row.name);
    Serve(certificates_.Good(), 3);
    // Clears what the previous row left in the mail code; the password is set after it because the
    // reset would otherwise come last.
    ResetPopForTest();
    RememberedPassword() = test::DovecotServer::kPassword;
    SetIniString(setting::POPSecurity, row.security);
    SetIniLong(setting::POPPort, row.tlsPort ? server_->tlsPort() : server_->port());
    // Both rows fetch into the same mailbox, so the count is relative: the second row starts at 3
    // and has to end at 6, although its messages repeat the ids of the first. A missing mailbox
    // counts as 0.
    int before = InCount() < 0 ? 0 : InCount();
    EXPECT_EQ(CheckMail(kCheckMailCommand), 1);
    EXPECT_EQ(InCount(), before + 3) << "each message stored once";
    EXPECT_EQ(server_->MessagesLeft(), 0);
    EXPECT_TRUE(host_.DialogTexts().empty()) << ::testing::PrintToString(host_.DialogTexts());
    EXPECT_FALSE(LastTlsDescription().empty());
    std::string log = Log();
    EXPECT_TRUE(Contains(log, "Secure connection to 127.0.0.1:")) << "the log names the TLS version and cipher";
    EXPECT_TRUE(Contains(log, "TLSv1."));
    EXPECT_FALSE(Contains(log, test::DovecotServer::kPassword)) << "the password never reaches the log";
    server_.reset();
  }
}

// Large messages come in many TLS records, and a read takes all that arrived: every byte of every message is
// stored once, whatever record boundaries fall inside lines or between replies.
TEST_F(PopTlsTest, MessagesOfManyRecordsArriveWhole) {
  server_ = std::make_unique<test::DovecotServer>(certificates_.Good().cert, certificates_.Good().key);
  std::vector<std::string> bodies;
  for (int n = 1; n <= 12; ++n) {
    // Kept under the size at which a message is split, about three records each.
    std::string body, stored;
    // Messages 3, 6, 9 and 12 get 600 lines, roughly 40,000 characters each; the others get 3 + n,
    // so message 1 has 4 lines. Large and small replies thus follow each other on one connection.
    const int lines = n % 3 == 0 ? 600 : 3 + n;
    for (int i = 0; i < lines; ++i) {
      // The filler runs from 0 to 96 letters and starts over, so line ends fall at changing
      // offsets within the records. The message and line numbers make a lost or swapped line show
      // up.
      const std::string line = "message " + std::to_string(n) + " line " + std::to_string(i) + " " +
                               std::string(size_t(i % 97), 'x');
      body += line + "\n";
      // The server is given bare line feeds, while the mailbox is expected to hold CRLF, so the
      // text to search for is built separately.
      stored += line + "\r\n";
    }
    bodies.push_back(stored);
    server_->AddMessage("From: Ann <ann@example.org>\nSubject: big " + std::to_string(n) + "\nMessage-Id: <b" +
                        std::to_string(n) + "@example.org>\n\n" + body);
  }
  ASSERT_TRUE(server_->Start()) << "dovecot did not start";
  RememberedPassword() = test::DovecotServer::kPassword;
  SetIniString(setting::POPSecurity, "tls");
  SetIniLong(setting::POPPort, server_->tlsPort());
  EXPECT_EQ(CheckMail(kCheckMailCommand), 1);
  EXPECT_EQ(InCount(), 12);
  EXPECT_EQ(server_->MessagesLeft(), 0);
  EXPECT_TRUE(host_.DialogTexts().empty()) << ::testing::PrintToString(host_.DialogTexts());
  // The mailbox is closed before its file is read directly from disk.
  CloseAllTocs();
  const std::string mailbox = ReadFile(File("In.mbx"));
  for (const std::string& body : bodies) {
    const size_t at = mailbox.find(body);
    EXPECT_NE(at, std::string::npos) << body.substr(0, 30);
    // Searching on from at + 1 finds a second copy. If the body is missing, npos + 1 wraps to 0
    // and this search finds nothing either, so just the check above fails.
    EXPECT_EQ(mailbox.find(body, at + 1), std::string::npos) << "stored twice: " << body.substr(0, 30);
  }
}

TEST_F(PopTlsTest, UntrustedCertificatesAreRefusedBeforeAnythingIsSent) {
  struct Row {
    const char* name;
    test::TestCertificates::Pair pair;
    // A part of the verification error that the dialog has to contain, so that a refusal for some
    // other cause does not pass.
    const char* reason;
  };
  const Row rows[] = {
      {"another host's name", certificates_.WrongHost(), "address mismatch"},
      {"expired", certificates_.Expired(), "expired"},
      {"unknown CA", certificates_.UnknownCa(), "local issuer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Serve(row.pair, 2);
    ResetPopForTest();
    // Dialog texts pile up across rows, and each row expects exactly one.
    host_.ClearRecords();
    RememberedPassword() = test::DovecotServer::kPassword;
    SetIniString(setting::POPSecurity, "tls");
    SetIniLong(setting::POPPort, server_->tlsPort());
    // Taken after the server is up and before the check, so its length marks where this row's log
    // begins.
    std::string logBefore = Log();
    EXPECT_EQ(CheckMail(kCheckMailCommand), 0);
    ASSERT_EQ(host_.DialogTexts().size(), 1u) << ::testing::PrintToString(host_.DialogTexts());
    const std::string dialog = host_.DialogTexts()[0];
    EXPECT_TRUE(Contains(dialog, "The certificate of 127.0.0.1:" + std::to_string(server_->tlsPort()))) << dialog;
    EXPECT_TRUE(Contains(dialog, row.reason)) << dialog;
    EXPECT_TRUE(Contains(dialog, "SHA-256 fingerprint: " + certificates_.Fingerprint(row.pair))) << dialog;
    std::string log = Log().substr(logBefore.size());
    EXPECT_FALSE(Contains(log, "Sent: \"USER")) << "nothing is sent over an untrusted connection\n" << log;
    // Both messages are still there, so the refused check deleted nothing.
    EXPECT_EQ(server_->MessagesLeft(), 2);
    server_.reset();
  }
}

// The certificate for another host is one the previous test sees refused, so the success here
// comes from the pin. The second half keeps the pin and changes the server, which shows that a pin
// replaces the CA check in both directions.
TEST_F(PopTlsTest, PinnedFingerprintLetsTheSameCertificateThrough) {
  Serve(certificates_.WrongHost(), 2);
  SetIniString(setting::POPSecurity, "tls");
  SetIniLong(setting::POPPort, server_->tlsPort());
  // Pasted as a user would: lower case, without colons.
  std::string pin = certificates_.Fingerprint(certificates_.WrongHost());
  // A fingerprint such as AB:0C becomes ab0c, so the comparison has to ignore case and colons.
  std::erase(pin, ':');
  for (char& c : pin) c = char(std::tolower(static_cast<unsigned char>(c)));
  SetIniString(setting::POPFingerprint, pin);
  EXPECT_EQ(CheckMail(kCheckMailCommand), 1);
  EXPECT_EQ(InCount(), 2);
  EXPECT_TRUE(host_.DialogTexts().empty()) << ::testing::PrintToString(host_.DialogTexts());
  // A pin of another certificate refuses even one the CA signed for this host.
  server_.reset();
  Serve(certificates_.Good(), 1);
  ResetPopForTest();
  RememberedPassword() = test::DovecotServer::kPassword;
  // The new server has its own port, while POPSecurity and POPFingerprint stay as set above.
  SetIniLong(setting::POPPort, server_->tlsPort());
  EXPECT_EQ(CheckMail(kCheckMailCommand), 0);
  // One dialog in total, with no clearing in between, because the first check showed none.
  ASSERT_EQ(host_.DialogTexts().size(), 1u);
  EXPECT_TRUE(Contains(host_.DialogTexts()[0], "pinned fingerprint")) << host_.DialogTexts()[0];
  EXPECT_EQ(server_->MessagesLeft(), 1);
}

TEST_F(PopTlsTest, StlsChosenButNotOfferedSendsNothing) {
  // A server without a certificate has no STLS to offer; the empty pair is not used.
  Serve({}, 2, false);
  SetIniString(setting::POPSecurity, "stls");
  SetIniLong(setting::POPPort, server_->port());
  std::string logBefore = Log();
  EXPECT_EQ(CheckMail(kCheckMailCommand), 0);
  ASSERT_EQ(host_.DialogTexts().size(), 1u) << ::testing::PrintToString(host_.DialogTexts());
  EXPECT_TRUE(Contains(host_.DialogTexts()[0], "does not offer STLS")) << host_.DialogTexts()[0];
  std::string log = Log().substr(logBefore.size());
  EXPECT_FALSE(Contains(log, "Sent: \"USER")) << "never a silent fall back to clear text\n" << log;
  EXPECT_EQ(server_->MessagesLeft(), 2);
}

}  // namespace
}  // namespace tessel
