// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "DecoderFakes.h"
#include "ReaderHarness.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

using test::Crlf;
using test::ReadFixture;

class DecodersInMessageTest : public test::MailDirFixture {};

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
