// SPDX-License-Identifier: MIT
// tessel-cli check over TLS against a real Dovecot that requires it, the password from a command.
#include <fstream>
#include <string>

#include "cli/CliRunner.h"
#include "pop/DovecotServer.h"
#include "support/TestCertificates.h"

namespace tessel::test {
namespace {

// Lets the program fetch mail from a local Dovecot and checks the result, the server's mailbox and
// the files written on the way. SetUp makes the server from generated certificates or skips the
// test where the tools are lacking; the test then adds mail, starts the server, stores the
// settings one run at a time and runs the check.
class CliTlsTest : public CliFixture {
 protected:
  void SetUp() override {
    std::string why = DovecotServer::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    if (!certificates_.ok()) GTEST_SKIP() << "the openssl program could not make the test certificates";
    server_ = std::make_unique<DovecotServer>(certificates_.Good().cert, certificates_.Good().key);
  }
  CliResult Tessel(std::vector<std::string> args, const std::string& input = "") {
    return Cli(std::move(args), input, {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
  }

  // Members are destroyed in reverse order, so the server goes before the certificates whose files
  // it was given.
  TestCertificates certificates_;
  std::unique_ptr<DovecotServer> server_;
};

TEST_F(CliTlsTest, CheckOverTlsWithThePasswordFromACommand) {
  for (int n = 1; n <= 2; ++n)
    server_->AddMessage("From: a@example.org\nSubject: tls " + std::to_string(n) + "\nMessage-Id: <t" +
                        std::to_string(n) + "@example.org>\n\nText.\n");
  ASSERT_TRUE(server_->Start());
  // The command prints what a keyring would: the password, from a file of its own.
  const std::string secret = File("keyring-secret");
  std::ofstream(secret) << DovecotServer::kPassword << "\n";
  // LogLevel 127 switches on the bits 1 to 64, which include sent and received lines, so a
  // password written to the log would show up there.
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"POPAccount", "joe@127.0.0.1"},
           {"POPPort", std::to_string(server_->tlsPort())},
           {"POPSecurity", "tls"},
           {"TLSCAFile", certificates_.CaFile()},
           {"PasswordCommand", "cat '" + secret + "'"},
           {"LogLevel", "127"}})
    ASSERT_EQ(Tessel({"settings", "set", key, value}).status, 0) << key;
  EXPECT_EQ(Tessel({"settings", "get", "POPSecurity"}).out, "tls\n");
  CliResult check = Tessel({"--json", "check"}, "");
  EXPECT_EQ(check.status, 0) << check.err;
  // Searching with rfind from position 0 matches only at the start. The text ends after "TLSv1."
  // so that either 1.2 or 1.3 will do.
  EXPECT_EQ(check.out.rfind("{\"stored\":2,\"tls\":\"TLSv1.", 0), 0u) << check.out;
  EXPECT_EQ(server_->MessagesLeft(), 0);
  const std::string log = ReadFile(File("tessel.log"));
  EXPECT_NE(log.find("Secure connection to 127.0.0.1:"), std::string::npos);
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << "the password never reaches the log";
  // The settings file keeps the command, not what the command prints.
  EXPECT_EQ(ReadFile(File("Tessel.ini")).find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace tessel::test
