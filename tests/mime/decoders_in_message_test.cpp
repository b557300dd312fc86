// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include "DecoderFakes.h"
#include "ReaderHarness.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

using test::Crlf;
using test::ReadFixture;

class DecodersInMessageTest : public test::ShortNamesFixture {};

std::string Multipart(const std::string& parts) {
  return Crlf({"From: sender@example.com", "Subject: files", "Mime-Version: 1.0",
               "Content-Type: multipart/mixed; boundary=\"b\"", "", "preamble"}) +
         parts + Crlf({"--b--"});
}

TEST_F(DecodersInMessageTest, BinHexAndBase64AttachmentsBecomeFiles) {
  const std::string input = Multipart(
      Crlf({"--b", "Content-Type: text/plain", "", "See below."}) + ReadFixture("data_fork.hqx") +
      Crlf({"After the block.", "--b", "Content-Type: application/octet-stream; name=\"data.bin\"",
            "Content-Transfer-Encoding: base64", ""}) +
      ReadFixture("sample.b64"));
  const test::ReaderOutcome outcome = test::ReadThrough(Dir(), input);
  EXPECT_EQ(outcome.decodeErrors, 0);
  EXPECT_EQ(outcome.files, (std::vector<std::string>{"data.bin", "photo.gif"}));
  EXPECT_TRUE(ReadFile(File("photo.gif")) == ReadFixture("sample.bin"));
  EXPECT_TRUE(ReadFile(File("data.bin")) == ReadFixture("sample.bin"));
  const std::string body = outcome.text.substr(outcome.text.find("\r\n\r\n") + 4);
  EXPECT_EQ(body, Crlf({"See below.", "Attachment Converted: " + File("photo.gif"), "After the block.",
                        "Attachment Converted: " + File("data.bin")}));
}

std::string Base64Body(std::size_t lines) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    for (std::size_t j = 0; j < 76; ++j) text += kAlphabet[(i * 7 + j * 13) % 64];
    text += "\r\n";
  }
  return text;
}

// Whole runs of base64 lines decode to the same file, message, errors and result as the lines one by one,
// whatever stops a run.
TEST_F(DecodersInMessageTest, Base64RunsStoreWhatSingleLinesStore) {
  const std::string separator = "From ann@example.org Sat Dec 19 10:00:00 2026";
  const std::string partHeader =
      Crlf({"--b", "Content-Type: application/octet-stream; name=\"f.bin\"", "Content-Transfer-Encoding: base64", ""});
  struct Row {
    const char* name;
    std::string input;
  };
  const std::vector<Row> rows = {
      {"many runs and block refills", Multipart(partHeader + Base64Body(3000))},
      {"LF-only lines between", Multipart(partHeader + Base64Body(60) + "QUJD\nREVG\n" + Base64Body(60))},
      {"separator and From lines inside", Multipart(partHeader + Base64Body(60) + separator + "\r\nFrom x\r\n" +
                                                    Base64Body(60))},
      {"dash line that is no boundary", Multipart(partHeader + Base64Body(60) + "-QUJD\r\n--c\r\n" + Base64Body(60))},
      {"lines longer than a piece", Multipart(partHeader + Base64Body(60) + std::string(1022, 'Q') + "\r\n" +
                                              std::string(1023, 'R') + "\r\n" + std::string(3001, 'S') + "\r\n" +
                                              Base64Body(60))},
      {"padding and bad bytes inside", Multipart(partHeader + Base64Body(60) + "QQ==QUJD\r\n*!\r\nQ\r\n" +
                                                 Base64Body(60))},
      {"ends without its boundary", Crlf({"From: a@example.com", "Subject: s", "Mime-Version: 1.0",
                                          "Content-Type: multipart/mixed; boundary=b", ""}) +
                                        partHeader + Base64Body(200) + "QUJ"},
      {"whole message is the attachment", Crlf({"From: a@example.com", "Subject: s", "Mime-Version: 1.0",
                                                "Content-Type: application/octet-stream",
                                                "Content-Transfer-Encoding: base64", ""}) +
                                              Base64Body(500) + "--b--\r\n" + Base64Body(3)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<test::ReaderOutcome> outcomes;
    std::vector<std::vector<std::string>> contents;
    for (bool oneLineAtATime : {false, true}) {
      outcomes.push_back(test::ReadThrough(Dir(), row.input, {}, oneLineAtATime));
      contents.emplace_back();
      for (const auto& name : outcomes.back().files) {
        contents.back().push_back(ReadFile(File(name)));
        ::unlink(File(name).c_str());
      }
    }
    ASSERT_EQ(outcomes[0].files.size(), 1u);
    EXPECT_EQ(outcomes[0].files, outcomes[1].files);
    EXPECT_TRUE(contents[0] == contents[1]);
    EXPECT_EQ(outcomes[0].text, outcomes[1].text);
    EXPECT_EQ(outcomes[0].decodeErrors, outcomes[1].decodeErrors);
    EXPECT_EQ(outcomes[0].body, outcomes[1].body);
    EXPECT_EQ(outcomes[0].attachmentLine, outcomes[1].attachmentLine);
  }
}

TEST_F(DecodersInMessageTest, DamagedBinHexStaysInTheMessage) {
  const std::string block = ReadFixture("bad_data_crc.hqx");
  const std::string input = Crlf({"From: sender@example.com", "Subject: files", "", "Text."}) + block;
  const test::ReaderOutcome outcome = test::ReadThrough(Dir(), input);
  EXPECT_EQ(outcome.decodeErrors, 1);
  EXPECT_TRUE(outcome.files.empty());
  EXPECT_NE(outcome.text.find(block), std::string::npos);
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{"CRC error encountered while decoding attachment."});
}

TEST_F(DecodersInMessageTest, BinHexWithoutClosingColonBeforeABoundary) {
  std::string block = ReadFixture("data_fork.hqx");
  block.erase(block.rfind(':'), 1);
  const std::string input = Multipart(Crlf({"--b", "Content-Type: text/plain", ""}) + block +
                                      Crlf({"--b", "Content-Type: text/plain", "", "Second part."}));
  const test::ReaderOutcome outcome = test::ReadThrough(Dir(), input);
  EXPECT_EQ(outcome.files, std::vector<std::string>{"photo.gif"});
  EXPECT_NE(outcome.text.find("Attachment Converted: " + File("photo.gif") + "\r\nSecond part.\r\n"),
            std::string::npos)
      << outcome.text;
}

}  // namespace
}  // namespace tessel
