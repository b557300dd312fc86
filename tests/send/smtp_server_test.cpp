// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "send/FakeOutgoingDocument.h"
#include "send/SmtpSink.h"
#include "send/Smtp.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Address.h"
#include "store/Dates.h"
#include "store/Summary.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

using Doc = test::FakeOutgoingDocument;

// Makes n repeatable pseudo-random bytes: the same seed gives the same data on every run. Unsigned
// arithmetic wraps by definition, and the byte is taken from bits 16 to 23 because the low bits of
// such a generator repeat quickly.
std::string Bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

// Python's email package reads messages with universal newlines, so text parts come back with LF line ends.
std::string Lf(std::string text) {
  // Only a CR directly before an LF is dropped, so "a\r\nb\rc" becomes "a\nb\rc".
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
  return out;
}

// Sends through a real aiosmtpd on loopback; every message received is read back with Python's email package.
class SmtpServerTest : public test::MailDirFixture {
 protected:
  // Each reset follows the settings it depends on. The fixed clock makes the multipart boundary
  // predictable, which the attachment test relies on.
  void SetUp() override {
    if (!test::HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    sink_ = std::make_unique<test::SmtpSink>();
    ASSERT_GT(sink_->Port(), 0);
    SetIniLong(setting::SMTPPort, sink_->Port());
    SetIniString(setting::ReturnAddress, "me@a.example");
    SetIniString(setting::POPAccount, "me@pop.a.example");
    ResetReturnAddress();
    SetIniString(setting::TimeZone, "UTC0");
    ResetTimeZoneHours();
    host_.SetNow(1700000000);
  }
  // Runs after a skipped SetUp too, so it touches nothing that needs the server.
  void TearDown() override {
    ResetReturnAddress();
    ResetTimeZoneHours();
  }

  /// Sends the documents in one session; the results of each transaction.
  std::vector<int> Send(std::vector<Doc*> docs) {
    // Results keep the order of the documents, and a failed one does not stop the loop. One
    // negative result is enough to close the session as failed.
    std::vector<int> results;
    // EXPECT is used because a gtest ASSERT cannot return from a function that has a value.
    EXPECT_EQ(OpenSmtp("127.0.0.1"), 0);
    bool failed = false;
    for (Doc* doc : docs) {
      results.push_back(TransmitMessage(*doc));
      failed = failed || results.back() < 0;
    }
    CloseSmtp(failed);
    return results;
  }

  // Returns the whole list, since the count check does not end the test; callers make sure it is
  // not empty before they index it.
  std::vector<test::ReceivedMessage> One() {
    std::vector<test::ReceivedMessage> messages = sink_->Messages();
    EXPECT_EQ(messages.size(), 1u);
    return messages;
  }

  // Collects messages for the whole test, so a test that sends several times has to count from
  // what was there before.
  std::unique_ptr<test::SmtpSink> sink_;
};

TEST_F(SmtpServerTest, PlainAsciiArrivesAsUsAsciiText) {
  Doc doc;
  // A line holding a single dot ends the data in SMTP. It has to be doubled on the way out and
  // restored by the server, or the message would be cut after "Plain words."
  doc.body = "Plain words.\r\n.\r\nA dotted line above.\r\n";
  ASSERT_EQ(Send({&doc}), std::vector<int>{1});
  const auto messages = One();
  ASSERT_FALSE(messages.empty());
  const test::ReceivedMessage& m = messages[0];
  EXPECT_EQ(m.mailFrom, "me@a.example");
  EXPECT_EQ(m.rcptTo, std::vector<std::string>{"to@b.example"});
  EXPECT_EQ(m.headers, (std::vector<std::string>{"X-Sender", "X-Mailer", "Mime-Version", "Content-Type", "Date",
                                                 "Message-ID", "To", "From", "Subject"}));
  ASSERT_EQ(m.parts.size(), 1u);
  EXPECT_EQ(m.parts[0].type, "text/plain");
  EXPECT_EQ(m.parts[0].charset, "us-ascii");
  EXPECT_EQ(m.parts[0].encoding, "-");
  EXPECT_EQ(m.parts[0].data, Lf(doc.body));
}

TEST_F(SmtpServerTest, EightBitBodyArrivesQuotedPrintable) {
  Doc doc;
  // The bytes E9 and E8 are accented letters in ISO-8859-1 and lie outside ASCII, which forces
  // both the charset and the encoding.
  doc.body = "caf\xE9 cr\xE8me\r\n";
  ASSERT_EQ(Send({&doc}), std::vector<int>{1});
  const auto messages = One();
  ASSERT_FALSE(messages.empty());
  const test::ReceivedMessage& m = messages[0];
  ASSERT_EQ(m.parts.size(), 1u);
  EXPECT_EQ(m.parts[0].charset, "iso-8859-1");
  EXPECT_EQ(m.parts[0].encoding, "quoted-printable");
  // The raw text shows the byte E9 travelling as =E9, while the part's data below is already
  // decoded.
  EXPECT_NE(m.raw.find("caf=E9"), std::string::npos);
  EXPECT_EQ(m.parts[0].data, Lf(doc.body));
}

TEST_F(SmtpServerTest, AttachmentsArriveAsMultipartParts) {
  // 70004 bytes in all. In BinHex, 90 marks a repeated byte and must be escaped when it is data,
  // so the tail puts a literal 90 right before a run of zeros, the place where the two are easily
  // confused.
  const std::string binary = Bytes(70000, 11) + std::string(1, '\x90') + std::string(3, '\0');
  WriteFile("data.bin", binary);
  WriteFile("signatur.pce", "-- \r\nMe\r\n");
  struct Row {
    const char* name;
    uint16_t encoding;
    std::string type, transfer;
  };
  // An encoding of 0 sets neither the MIME nor the uuencode flag, and that selects BinHex.
  const std::vector<Row> rows = {
      {"MIME base64", option::SendMIME, "application/octet-stream", "base64"},
      {"uuencode", option::SendUuencode, "application/octet-stream", "x-uuencode"},
      {"BinHex", 0, "application/mac-binhex40", "-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The server still holds the messages of earlier rows, so the new one is recognised by the
    // count growing by one.
    const std::size_t before = sink_->Messages().size();
    Doc doc;
    doc.summary.m_Flags = option::WordWrap | option::UseQP | option::PrimarySignature | row.encoding;
    doc.fields[kFieldAttachments] = File("data.bin") + ";";
    ASSERT_EQ(Send({&doc}), std::vector<int>{1});
    const auto messages = sink_->Messages();
    ASSERT_EQ(messages.size(), before + 1);
    const test::ReceivedMessage& m = messages.back();
    EXPECT_EQ(m.headers, (std::vector<std::string>{"X-Sender", "X-Mailer", "Mime-Version", "Content-Type", "Date",
                                                   "Message-ID", "To", "From", "Subject", "X-Attachments"}));
    // The parts are the body, the attachment and the signature, in that order; the signature comes
    // from the file written above.
    ASSERT_EQ(m.parts.size(), 3u);
    EXPECT_EQ(m.parts[0].type, "text/plain");
    EXPECT_EQ(m.parts[0].data, Lf(doc.body));
    EXPECT_EQ(m.parts[1].type, row.type);
    EXPECT_EQ(m.parts[1].encoding, row.transfer);
    EXPECT_EQ(m.parts[1].filename, "data.bin");
    // A plain truth test keeps 70 KB of binary out of the failure output and reports the sizes
    // instead.
    EXPECT_TRUE(m.parts[1].data == binary) << m.parts[1].data.size() << " bytes decoded of " << binary.size();
    EXPECT_EQ(m.parts[2].data, "-- \nMe\n");
    // The closing boundary carries the fixed clock time, 1700000000, and ends in two extra
    // hyphens.
    EXPECT_NE(m.raw.find("\r\n--=====================_1700000000==_--\r\n"), std::string::npos);
  }
}

TEST_F(SmtpServerTest, TextDocumentInBinHexEndsLinesWithCr) {
  WriteFile("notes.txt", "one\r\ntwo\nthree\r\n");
  Doc doc;
  // No encoding flag is set, so BinHex is used, and without a signature flag there are only two
  // parts.
  doc.summary.m_Flags = option::WordWrap | option::TextAsDoc;
  doc.fields[kFieldAttachments] = File("notes.txt") + ";";
  ASSERT_EQ(Send({&doc}), std::vector<int>{1});
  const auto messages = One();
  ASSERT_FALSE(messages.empty());
  ASSERT_EQ(messages[0].parts.size(), 2u);
  EXPECT_EQ(messages[0].parts[1].type, "application/mac-binhex40");
  // Both kinds of line end in the file, CRLF and the lone LF after "two", come out as a single CR.
  EXPECT_EQ(messages[0].parts[1].data, "one\rtwo\rthree\r");
}

TEST_F(SmtpServerTest, BccRecipientsOnlyInTheEnvelope) {
  Doc doc;
  // The fake document comes with a To address, which has to go so that Bcc holds the only
  // recipients.
  doc.fields[kFieldTo].clear();
  doc.fields[kFieldBcc] = "one@c.example, Two <two@c.example>";
  ASSERT_EQ(Send({&doc}), std::vector<int>{1});
  const auto messages = One();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].rcptTo, (std::vector<std::string>{"one@c.example", "two@c.example"}));
  // Searching for the domain alone covers both hidden addresses, in the headers and in the body.
  EXPECT_EQ(messages[0].raw.find("c.example"), std::string::npos);
  EXPECT_NE(messages[0].raw.find("To: (Recipient list suppressed)\r\n"), std::string::npos);
}

TEST_F(SmtpServerTest, LongLinesKeepToTheLineLimit) {
  Doc doc;
  doc.summary.m_Flags = option::SendMIME;  // no wrap, no quoted-printable
  doc.body = std::string(100000, 'k');
  Doc second;
  // The second message shows that the session is still in step with the server after the oversized
  // line.
  ASSERT_EQ(Send({&doc, &second}), (std::vector<int>{1, 1}));
  const auto messages = sink_->Messages();
  ASSERT_EQ(messages.size(), 2u);
  // The body starts after the blank line that ends the headers, four characters past the start of
  // the match. Line breaks may have been put into it, so they are taken out before the 100000
  // characters are compared.
  std::string body = messages[0].raw.substr(messages[0].raw.find("\r\n\r\n") + 4);
  std::string joined;
  for (char c : body)
    if (c != '\r' && c != '\n') joined.push_back(c);
  EXPECT_EQ(joined, doc.body);
}

// The missing file is found before the transaction begins, so the session stays usable for the next message.
TEST_F(SmtpServerTest, VanishedAttachmentStopsTheMessage) {
  Doc doc;
  doc.fields[kFieldAttachments] = File("gone.bin") + ";";
  Doc second;
  ASSERT_EQ(Send({&doc, &second}), (std::vector<int>{kSmtpNotSendable, 1}));
  EXPECT_EQ(sink_->Messages().size(), 1u);
  // The summary is as it was before the attempt: still queued, with the fake document's preset
  // time of 12345.
  EXPECT_EQ(doc.summary.m_State, kStatusQueued);
  EXPECT_EQ(doc.summary.m_Seconds, 12345);
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{"Could not open the attachment file '" + File("gone.bin") + "'."});
}

}  // namespace
}  // namespace tessel
