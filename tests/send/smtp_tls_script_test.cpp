// SPDX-License-Identifier: MIT
// STARTTLS against a scripted server, for what real servers will not do: refuse STARTTLS after offering it,
// answer ahead of the handshake, drop the connection in the middle of the data.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <string>
#include <vector>

#include "compose_fixture.h"
#include "net/LoopbackServer.h"
#include "net/NetConnection.h"
#include "support/TestCertificates.h"

namespace tessel {
namespace {

// The server's side of a TLS connection on a blocking socket.
class TlsPeer {
 public:
  TlsPeer(const test::TestCertificates::Pair& pair, int fd) {
    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(context_, pair.cert.c_str());
    SSL_CTX_use_PrivateKey_file(context_, pair.key.c_str(), SSL_FILETYPE_PEM);
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd);
    ok_ = SSL_accept(ssl_) == 1;
  }
  ~TlsPeer() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
  }
  bool ok() const { return ok_; }
  void Send(const std::string& line) {
    std::string bytes = line + "\r\n";
    SSL_write(ssl_, bytes.data(), int(bytes.size()));
  }
  bool ReadLine(std::string& line) {
    line.clear();
    for (;;) {
      size_t end = pending_.find("\r\n");
      if (end != std::string::npos) {
        line = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        lines.push_back(line);
        return true;
      }
      char chunk[4096];
      int n = SSL_read(ssl_, chunk, sizeof chunk);
      if (n <= 0) return false;
      pending_.append(chunk, size_t(n));
    }
  }
  std::vector<std::string> lines;

 private:
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  bool ok_ = false;
  std::string pending_;
};

// Greets, answers EHLO with STARTTLS offered and reads the STARTTLS command.
bool UpToStartTls(test::ServerSide& side) {
  std::string line;
  side.Send("220 scripted ready");
  if (!side.ReadLine(line)) return false;
  side.SendRaw("250-scripted\r\n250 STARTTLS\r\n");
  return side.ReadLine(line) && line == "STARTTLS";
}

// Over TLS: EHLO again, then one transaction up to the data; drop decides whether it is finished.
void Transaction(TlsPeer& tls, bool drop) {
  std::string line;
  for (const char* reply : {"250 scripted", "250 reset", "250 sender ok", "250 recipient ok", "354 go ahead"}) {
    if (!tls.ReadLine(line)) return;
    tls.Send(reply);
  }
  if (drop) {
    tls.ReadLine(line);
    return;  // the socket closes without a TLS close notice, in the middle of the data
  }
  while (tls.ReadLine(line) && line != ".") {
  }
  tls.Send("250 accepted");
  if (tls.ReadLine(line)) tls.Send("221 bye");
}

class SmtpTlsScriptTest : public test::ComposeFixture {
 protected:
  void SetUp() override {
    if (!certificates_.ok()) GTEST_SKIP() << "the openssl program could not make the test certificates";
    SetSmtpSessionFactory([] { return CreateSmtpSession(); });
    SetIniString(setting::SMTPServer, "127.0.0.1");
    SetIniString(setting::SMTPSecurity, "starttls");
    SetIniString(setting::TLSCAFile, certificates_.CaFile());
    ClearNetCaches();
  }
  int Run(test::LoopbackServer& server, CSummary*& summary) {
    SetIniLong(setting::SMTPPort, server.port());
    summary = Queued("scripted");
    UpdateQueueState();
    int result = SendQueuedMessages(kSendDueNow);
    server.WaitForSessions(1);
    return result;
  }

  test::TestCertificates certificates_;
};

TEST_F(SmtpTlsScriptTest, StartTlsOfferedThenRefusedSendsNothing) {
  test::LoopbackServer server([](test::ServerSide& side) {
    if (!UpToStartTls(side)) return;
    side.Send("454 TLS not available due to temporary reason");
    side.WaitForClose();
  });
  CSummary* summary = nullptr;
  EXPECT_EQ(Run(server, summary), kSendStopped);
  EXPECT_EQ(summary->m_State, kStatusQueued);
  ASSERT_EQ(host_.DialogTexts().size(), 1u) << ::testing::PrintToString(host_.DialogTexts());
  EXPECT_NE(host_.DialogTexts()[0].find("refused STARTTLS: 454 TLS not available"), std::string::npos);
  for (const std::string& line : server.Received())
    EXPECT_TRUE(line.rfind("EHLO", 0) == 0 || line == "STARTTLS" || line == "QUIT") << "sent in clear: " << line;
}

TEST_F(SmtpTlsScriptTest, RepliesSentAheadOfTheHandshakeAreDiscarded) {
  const auto pair = certificates_.Good();
  std::vector<std::string> overTls;
  test::LoopbackServer server([&](test::ServerSide& side) {
    if (!UpToStartTls(side)) return;
    // A man in the middle queues answers to commands not yet sent, in the same segment as the go-ahead.
    side.SendRaw("220 go ahead\r\n554 injected refusal\r\n554 injected refusal\r\n");
    TlsPeer tls(pair, side.fd());
    if (!tls.ok()) return;
    Transaction(tls, false);
    overTls = tls.lines;
  });
  CSummary* summary = nullptr;
  EXPECT_EQ(Run(server, summary), kSendOk);
  EXPECT_EQ(summary->m_State, kStatusSent);
  EXPECT_TRUE(host_.DialogTexts().empty()) << ::testing::PrintToString(host_.DialogTexts());
  ASSERT_GE(overTls.size(), 2u);
  EXPECT_EQ(overTls[0].rfind("EHLO ", 0), 0u) << "EHLO again once TLS runs";
  // Had the injected refusal been read as the answer to EHLO, HELO would follow it.
  EXPECT_EQ(overTls[1], "RSET") << "the client kept in step with the server";
}

TEST_F(SmtpTlsScriptTest, TlsDroppedInTheDataKeepsTheMessageQueued) {
  const auto pair = certificates_.Good();
  test::LoopbackServer server([&](test::ServerSide& side) {
    if (!UpToStartTls(side)) return;
    side.Send("220 go ahead");
    TlsPeer tls(pair, side.fd());
    if (tls.ok()) Transaction(tls, true);
  });
  CSummary* summary = nullptr;
  EXPECT_EQ(Run(server, summary), kSendStopped);
  EXPECT_EQ(summary->m_State, kStatusQueued);
  ASSERT_EQ(host_.DialogTexts().size(), 1u) << ::testing::PrintToString(host_.DialogTexts());
  EXPECT_NE(host_.DialogTexts()[0].find("to 127.0.0.1:" + std::to_string(server.port())), std::string::npos)
      << host_.DialogTexts()[0];
}

}  // namespace
}  // namespace tessel
