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

// Sends complete messages, built as strings, through ReadThrough into the fixture's directory and
// checks the stored text, the files written and the count of decode errors. Two tests feed damaged
// or unclosed BinHex. Two others read each table row twice, in whole runs and one line at a time,
// and demand equal outcomes; the expected result there is the slow path itself, not a literal. The
// body builders make lines that differ from their neighbours, so a lost or swapped line shows.
class DecodersInMessageTest : public test::ShortNamesFixture {};

// Parts must open with their own "--b" line and should end with a line end, because the closing
// delimiter is appended directly: a part ending in "end=" yields the line "end=--b--", which no
// longer starts with the delimiter.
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
  // The BinHex block comes first in the input, yet data.bin is expected first: the list is in name
  // order, not in order of decoding.
  EXPECT_EQ(outcome.files, (std::vector<std::string>{"data.bin", "photo.gif"}));
  // Both encoded fixtures hold the same bytes, so one reference file serves both. Comparing inside
  // EXPECT_TRUE keeps binary content out of a failure message.
  EXPECT_TRUE(ReadFile(File("photo.gif")) == ReadFixture("sample.bin"));
  EXPECT_TRUE(ReadFile(File("data.bin")) == ReadFixture("sample.bin"));
  // Cuts after the first empty line, so only the body is compared. The preamble, the delimiters
  // and the part headers must all be missing from it.
  const std::string body = outcome.text.substr(outcome.text.find("\r\n\r\n") + 4);
  // Each attachment line stands exactly where the encoded data was: the BinHex one lies between
  // the two text lines of its part.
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
  // Most rows put the odd lines between two blocks of 60 good ones, so a run has to stop and start
  // again. The long lines take 1024, 1025 and 3003 bytes with their line ends. The last two rows
  // bypass Multipart: one stops in the middle of a line without a delimiter, the other declares no
  // boundary, so its "--b--" is ordinary body data.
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
    // The order fixes the indexes used below: 0 is reading in runs, 1 is line by line.
    for (bool oneLineAtATime : {false, true}) {
      outcomes.push_back(test::ReadThrough(Dir(), row.input, {}, oneLineAtATime));
      contents.emplace_back();
      // Files are read and then removed before the next pass, because both passes write to the
      // same directory and must be able to use the same name.
      for (const auto& name : outcomes.back().files) {
        contents.back().push_back(ReadFile(File(name)));
        ::unlink(File(name).c_str());
      }
    }
    // Two passes that stored nothing would also be equal, so one file is required first. A failure
    // here ends the whole test, including the rows that follow.
    ASSERT_EQ(outcomes[0].files.size(), 1u);
    EXPECT_EQ(outcomes[0].files, outcomes[1].files);
    EXPECT_TRUE(contents[0] == contents[1]);
    EXPECT_EQ(outcomes[0].text, outcomes[1].text);
    EXPECT_EQ(outcomes[0].decodeErrors, outcomes[1].decodeErrors);
    EXPECT_EQ(outcomes[0].body, outcomes[1].body);
    EXPECT_EQ(outcomes[0].attachmentLine, outcomes[1].attachmentLine);
  }
}

std::string QpBody(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    for (std::size_t j = 0; j < 70; ++j)
      text += (i * 7 + j * 13) % 17 == 0 ? std::string("=E9") : std::string(1, static_cast<char>('a' + (i + j) % 26));
    text += i % 3 == 0 ? "=\r\n" : "\r\n";
  }
  return text;
}

// Runs of whole quoted-printable or plain text lines, decoded with one call, store the same message, files and
// errors as the lines one by one, whatever the decoded text holds where a run is cut.
TEST_F(DecodersInMessageTest, TextRunsStoreWhatSingleLinesStore) {
  const std::string separator = "From ann@example.org Sat Dec 19 10:00:00 2026";
  auto part = [](const std::string& encoding, const std::string& charset = "iso-8859-1") {
    return Crlf({"--b", "Content-Type: text/plain; charset=" + charset, "Content-Transfer-Encoding: " + encoding, ""});
  };
  const std::string qp = part("quoted-printable");
  const std::string plain = part("8bit");
  const std::string marker = "(This file must be converted with BinHex 4.0)";
  struct Row {
    const char* name;
    std::string input;
  };
  // Several rows hide a line start or a marker that appears only after decoding: =46 is F, =28 is
  // an opening parenthesis, =0A puts a line feed inside a line, and "Fro=" joins the "m" of the
  // next line. A run decoded in one call must notice these just as single lines do.
  const std::vector<Row> rows = {
      {"many runs and block refills", Multipart(qp + QpBody(4000))},
      {"decoded separators at a line start and after an encoded line feed",
       Multipart(qp + QpBody(30) + "=46rom ann@example.org Sat Dec 19 10:00:00 2026\r\n" + QpBody(30) +
                 "x=0AFrom ann@example.org Sat Dec 19 10:00:00 2026\r\nabc=0A=\r\nFrom x\r\n" + QpBody(30))},
      {"a separator after a soft break",
       Multipart(qp + QpBody(30) + "Fro=\r\nm" + separator.substr(4) + "\r\n" + QpBody(3))},
      {"raw separators and From lines", Multipart(qp + QpBody(30) + separator + "\r\nFrom x\r\n" + QpBody(30))},
      {"malformed escapes and a lone = at a run's end",
       Multipart(qp + QpBody(30) + "=ZZ=4\r\n=G1=\r\n=\r\n==41\r\nab=\r\n" + QpBody(30) + "end=")},
      {"LF-only and long lines", Multipart(qp + QpBody(30) + "a=E9\nb\n" + std::string(1023, 'q') + "=\r\n" +
                                           std::string(3000, 'r') + "\r\n" + QpBody(30))},
      {"BinHex marker, plain and encoded", Multipart(qp + QpBody(20) + marker + "\r\n" + QpBody(5) + "=28" +
                                                     marker.substr(1) + "\r\n" + QpBody(20))},
      {"BinHex block in plain text", Multipart(plain + QpBody(20) + ReadFixture("data_fork.hqx") + QpBody(20))},
      {"BinHex block in quoted-printable text", Multipart(qp + QpBody(20) + ReadFixture("data_fork.hqx") + QpBody(20))},
      {"BinHex block behind an encoded marker",
       Multipart(qp + QpBody(20) + "=28" + ReadFixture("data_fork.hqx").substr(1) + QpBody(20))},
      {"BinHex block behind a bad pair",
       Multipart(qp + QpBody(20) + "=ZZ" + ReadFixture("data_fork.hqx") + QpBody(20))},
      {"lines that begin with escapes",
       Multipart(qp + QpBody(20) + "=0aFrom ann@example.org Sat Dec 19 10:00:00 2026\r\n" +
                 "=E9t=E9\r\n=\r\n=46rom x\r\n=4\r\n=3D=3D\r\n" + QpBody(20))},
      {"own charset, 8-bit only when decoded", Multipart(part("quoted-printable", "utf-8") + "plain\r\n" +
                                                         std::string(200, 'a') + "\r\n=C3=A9\r\n")},
      {"own charset, plain US-ASCII", Multipart(part("7bit", "utf-8") + QpBody(50) + "--c\r\n" + QpBody(50))},
      {"whole message quoted-printable, no boundary", Crlf({"From: a@example.com", "Subject: s", "Mime-Version: 1.0",
                                                           "Content-Transfer-Encoding: quoted-printable", ""}) +
                                                         QpBody(500) + "--b--\r\n" + QpBody(3) + "=4"},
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
    // No file count is required here, since many rows hold only text; two empty lists are a valid
    // match.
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
  // The encoded lines must be stored byte for byte, although the checksum error shows only once
  // they have been decoded.
  EXPECT_NE(outcome.text.find(block), std::string::npos);
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{"CRC error encountered while decoding attachment."});
}

TEST_F(DecodersInMessageTest, BinHexWithoutClosingColonBeforeABoundary) {
  std::string block = ReadFixture("data_fork.hqx");
  // Removes the last colon, which closes the data, but keeps the line end, so the next delimiter
  // still starts a line.
  block.erase(block.rfind(':'), 1);
  const std::string input = Multipart(Crlf({"--b", "Content-Type: text/plain", ""}) + block +
                                      Crlf({"--b", "Content-Type: text/plain", "", "Second part."}));
  const test::ReaderOutcome outcome = test::ReadThrough(Dir(), input);
  EXPECT_EQ(outcome.files, std::vector<std::string>{"photo.gif"});
  // The delimiter must end the block, and it must still count as a delimiter: the second part
  // follows directly, without its header.
  EXPECT_NE(outcome.text.find("Attachment Converted: " + File("photo.gif") + "\r\nSecond part.\r\n"),
            std::string::npos)
      << outcome.text;
}

}  // namespace
}  // namespace tessel
