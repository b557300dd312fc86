// SPDX-License-Identifier: MIT
// The queue driver over TLS against a real aiosmtpd that wants a login, and TLS before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compose_fixture.h"
#include "file/Log.h"
#include "net/NetConnection.h"
#include "send/SmtpLogin.h"
#include "send/SmtpSink.h"
#include "support/TestCertificates.h"

namespace tessel {
namespace {

class SmtpTlsTest : public test::ComposeFixture {
 protected:
  void SetUp() override {
    if (!test::HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    if (!certificates_.ok()) GTEST_SKIP() << "the openssl program could not make the test certificates";
    SetSmtpSessionFactory([] { return CreateSmtpSession(); });
    SetIniString(setting::SMTPServer, "127.0.0.1");
    SetIniString(setting::SMTPUser, "joe");
    SetIniString(setting::TLSCAFile, certificates_.CaFile());
    SetIniShort(setting::LogLevel, 127);
    ClearNetCaches();
    ForgetSmtpPassword();
    ASSERT_TRUE(OpenLog());
  }
  // Google Test calls TearDown after a skip in SetUp too, so these steps also run with no log
  // opened and server_ still null.
  void TearDown() override {
    CloseLog();
    ForgetSmtpPassword();
    server_.reset();
  }
  void Serve(const std::string& mode, const std::string& excluded = "") { Serve(mode, excluded, certificates_.Good()); }
  void Serve(const std::string& mode, const std::string& excluded, const test::TestCertificates::Pair& pair) {
    // The old server goes before the new one starts; assigning over it would start the new one
    // first and have both running for a moment.
    server_.reset();
    // The script takes one argument of five fields joined by '|': mail directory, certificate,
    // key, mode and the login method to leave out.
    server_ = std::make_unique<test::LoopbackPythonServer>(
        "smtp_tls_sink.py", received_.path() + "|" + pair.cert + "|" + pair.key + "|" + mode + "|" + excluded);
    ASSERT_GT(server_->Port(), 0);
    SetIniLong(setting::SMTPPort, server_->Port());
  }
  // Counts the .eml files in the mail directory; each comparison adds 0 or 1.
  int Arrived() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(received_.path()))
      count += entry.path().extension() == ".eml";
    return count;
  }
  // The log is closed before its file is read and opened again afterwards, so that later sends of
  // the same test are still logged.
  std::string Log() {
    CloseLog();
    std::string log = ReadFile(File("tessel.log"));
    OpenLog();
    return log;
  }

  test::TestCertificates certificates_;
  test::TempDir received_;
  // Declared last and so destroyed first, ahead of the directory and the certificates whose paths
  // it was given.
  std::unique_ptr<test::LoopbackPythonServer> server_;
};

TEST_F(SmtpTlsTest, LogsInOverTlsAndSends) {
  struct Row {
    const char* name;
    const char* mode;
    const char* security;
    const char* excluded;
  };
  // mode goes to the server and security to the client's setting, so the two must agree in a row.
  // Leaving out PLAIN on the server drives the client to AUTH LOGIN.
  const Row rows[] = {
      {"STARTTLS, then AUTH PLAIN", "starttls", "starttls", ""},
      {"STARTTLS, then AUTH LOGIN", "starttls", "starttls", "PLAIN"},
      {"TLS from the start on a port of its own", "tls", "tls", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ForgetSmtpPassword();
    host_.ClearRecords();
    host_.AnswerPasswords({"hunter2"});
    Serve(row.mode, row.excluded);
    SetIniString(setting::SMTPSecurity, row.security);
    // Messages of the rows before are still in the directory, so arrival shows as a difference of
    // one.
    int before = Arrived();
    CSummary* summary = Queued(row.name);
    UpdateQueueState();
    EXPECT_EQ(SendQueuedMessages(kSendDueNow), kSendOk);
    EXPECT_EQ(summary->m_State, kStatusSent);
    EXPECT_EQ(Arrived(), before + 1);
    EXPECT_TRUE(host_.DialogTexts().empty()) << ::testing::PrintToString(host_.DialogTexts());
    std::string log = Log();
    EXPECT_NE(log.find("Secure connection to 127.0.0.1:"), std::string::npos);
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << "the password never reaches the log";
    EXPECT_EQ(log.find("AGpvZQBodW50ZXIy"), std::string::npos) << "nor its PLAIN encoding";
    EXPECT_EQ(log.find("aHVudGVyMg=="), std::string::npos) << "nor its LOGIN encoding";
  }
}

TEST_F(SmtpTlsTest, WrongPasswordShowsTheServersWordsAndAsksAgain) {
  Serve("starttls");
  SetIniString(setting::SMTPSecurity, "starttls");
  // The first answer is wrong; the second request is cancelled.
  host_.AnswerPasswords({"wrong", std::nullopt});
  CSummary* summary = Queued("wrong password");
  UpdateQueueState();
  EXPECT_NE(SendQueuedMessages(kSendDueNow), kSendOk);
  EXPECT_EQ(summary->m_State, kStatusQueued) << "the message stays queued";
  EXPECT_EQ(Arrived(), 0);
  EXPECT_EQ(host_.PasswordRequests().size(), 2u) << "the user is asked again";
  ASSERT_FALSE(host_.DialogTexts().empty());
  EXPECT_NE(host_.DialogTexts()[0].find("535"), std::string::npos) << host_.DialogTexts()[0];
  EXPECT_NE(host_.DialogTexts()[0].find("did not accept the login of \"joe\""), std::string::npos);
  // With the right password the same message goes out.
  host_.AnswerPasswords({"hunter2"});
  // The failed message is not queued a second time: the same summary goes from kStatusQueued to
  // kStatusSent, and one file arrives in all.
  UpdateQueueState();
  EXPECT_EQ(SendQueuedMessages(kSendDueNow), kSendOk);
  EXPECT_EQ(summary->m_State, kStatusSent);
  EXPECT_EQ(Arrived(), 1);
}

TEST_F(SmtpTlsTest, CertificateOfAnotherHostIsRefusedUntilPinned) {
  const test::TestCertificates::Pair pair = certificates_.WrongHost();
  Serve("starttls", "", pair);
  SetIniString(setting::SMTPSecurity, "starttls");
  host_.AnswerPasswords({"hunter2"});
  CSummary* summary = Queued("pinned");
  UpdateQueueState();
  EXPECT_NE(SendQueuedMessages(kSendDueNow), kSendOk);
  EXPECT_EQ(summary->m_State, kStatusQueued);
  ASSERT_EQ(host_.DialogTexts().size(), 1u) << ::testing::PrintToString(host_.DialogTexts());
  const std::string fingerprint = certificates_.Fingerprint(pair);
  EXPECT_NE(host_.DialogTexts()[0].find("SHA-256 fingerprint: " + fingerprint), std::string::npos)
      << host_.DialogTexts()[0];
  EXPECT_NE(host_.DialogTexts()[0].find("SMTPFingerprint"), std::string::npos);
  EXPECT_TRUE(host_.PasswordRequests().empty()) << "no password is asked for, let alone sent";
  SetIniString(setting::SMTPFingerprint, fingerprint);
  // Only the records are cleared. The answer scripted at the start is not given again, because the
  // refused attempt asked for no password and left it unused.
  host_.ClearRecords();
  UpdateQueueState();
  EXPECT_EQ(SendQueuedMessages(kSendDueNow), kSendOk);
  EXPECT_EQ(summary->m_State, kStatusSent);
  EXPECT_EQ(Arrived(), 1);
}

}  // namespace
}  // namespace tessel
