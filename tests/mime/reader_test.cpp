// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "mime/MimeReader.h"
#include "support/MailDirFixture.h"
#include "ReaderHarness.h"

namespace tessel::test {
namespace {

// Reads complete messages and checks what is left in the stored text and which attachment files
// appear. Plain text parts stay in the text, decoded attachments become files with an "Attachment
// Converted" line in their place, and structure such as boundaries is dropped or kept according to
// the kind of multipart. Shown makes the stored text independent of the temporary directory so
// that it can be compared with literals. Tests that read several messages delete the files in
// between, because outcome.files reflects what the shared directory holds.
class ReaderTest : public ShortNamesFixture {
 protected:
  // The stored text with the attachment directory replaced by "DIR/".
  std::string Shown(const ReaderOutcome& outcome) const {
    std::string text = outcome.text;
    // The search restarts from the beginning and ends when no path is left, which relies on "DIR/"
    // not containing Dir() itself. The new text has a slash because Dir() ends with one.
    for (std::size_t at; (at = text.find(Dir())) != std::string::npos;) text.replace(at, Dir().size(), "DIR/");
    return text;
  }
};

TEST(IsBoundaryTest, ComparesTheWholeBoundaryLine) {
  struct Case {
    const char* name;
    std::string line;
    BoundaryMatch match;
  };
  // The boundary is passed with its two leading hyphens, and the line must equal it plus CR LF, or
  // plus "--" and CR LF for the closing form. A prefix test would not do: in the forty-level test
  // below, --n10 would then be taken for --n1.
  const std::vector<Case> cases = {
      {"boundary", "--xyz\r\n", BoundaryMatch::Boundary},
      {"closing", "--xyz--\r\n", BoundaryMatch::Closing},
      {"longer word", "--xyzw\r\n", BoundaryMatch::None},
      {"trailing blank", "--xyz \r\n", BoundaryMatch::None},
      {"one hyphen after", "--xyz-\r\n", BoundaryMatch::None},
      {"no line end", "--xyz", BoundaryMatch::None},
      {"prefix only", "--xy\r\n", BoundaryMatch::None},
      {"text", "hello\r\n", BoundaryMatch::None},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsBoundary(row.line, "--xyz"), row.match);
  }
}

// Ends with the blank line that closes the header, so a test can append the body directly,
// starting with a preamble or with --b1.
const std::string kMixedHeader = Crlf({"From: Ann <ann@example.org>", "Subject: Report", "Mime-Version: 1.0",
                                       "Content-Type: multipart/mixed; boundary=\"b1\"", ""});

TEST_F(ReaderTest, MixedMessageKeepsTextAndConvertsTheAttachment) {
  const std::string input = kMixedHeader + Crlf({"This is a multi-part message in MIME format.", "--b1",
                                                 "Content-Type: text/plain; charset=us-ascii", "",
                                                 "Hello there.", "", "--b1",
                                                 "Content-Type: application/octet-stream; name=\"data.bin\"",
                                                 "Content-Transfer-Encoding: base64",
                                                 "Content-Disposition: attachment; filename=\"data.bin\"", "",
                                                 "AAECA/8A", "/w==", "--b1--", "epilogue"});
  const auto outcome = ReadThrough(Dir(), input);
  EXPECT_EQ(outcome.body, BodyResult::EndOfMessage);
  // The preamble, the epilogue and both part headers are gone. The empty line after "Hello there."
  // is gone too, because the CR LF in front of a boundary line belongs to the boundary.
  EXPECT_EQ(Shown(outcome), kMixedHeader + Crlf({"Hello there.", "Attachment Converted: DIR/data.bin"}));
  ASSERT_EQ(outcome.files, std::vector<std::string>{"data.bin"});
  // AAECA/8A decodes to 00 01 02 03 ff 00 and /w== to ff. The length 7 is given because the data
  // contains zero bytes, at which a plain literal would end.
  EXPECT_EQ(Slurp(File("data.bin")), std::string("\x00\x01\x02\x03\xff\x00\xff", 7));
  // Zero stands for no attachment line, as the test without decoding expects.
  EXPECT_NE(outcome.attachmentLine, 0);
  EXPECT_EQ(outcome.decodeErrors, 0);
}

std::string Repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST_F(ReaderTest, StructureTable) {
  struct Case {
    const char* name;
    std::string input;
    std::string stored;
    std::vector<std::string> files;
  };
  // In a digest a part without Content-Type counts as message/rfc822, so the empty line after --d
  // ends an empty part header and the lines after it are the header of the enclosed message.
  const std::string digestHeader = Crlf({"Subject: D", "Mime-Version: 1.0",
                                         "Content-Type: multipart/digest; boundary=d", ""});
  // An enclosed message keeps its header, whereas a part header made of MIME fields alone is
  // dropped. Without any matching boundary the body is stored whole, preamble included, since
  // otherwise the text would be lost. In the separator row =46 decodes to F, so the quoting has to
  // look at the decoded line; "From here" lacks the shape of a separator and stays bare. Enriched
  // text loses its tags even where the alternative keeps its structure.
  const std::vector<Case> cases = {
      {"digest parts without type are enclosed messages",
       digestHeader + Crlf({"--d", "", "From: x@y", "Subject: one", "", "first", "--d", "", "From: z@y",
                            "Subject: two", "", "second", "--d--"}),
       digestHeader + Crlf({"From: x@y", "Subject: one", "", "first", "From: z@y", "Subject: two", "", "second"}),
       {}},
      {"attachment disposition on text/plain makes a file",
       kMixedHeader + Crlf({"--b1", "Content-Type: text/plain", "Content-Disposition: attachment; filename=notes.txt",
                            "", "line one", "line two", "--b1--"}),
       kMixedHeader + Crlf({"Attachment Converted: DIR/notes.txt"}),
       {"notes.txt"}},
      {"part header with other fields stays",
       kMixedHeader + Crlf({"--b1", "Content-Type: text/plain", "Content-Description: greeting", "", "hi", "--b1--"}),
       kMixedHeader + Crlf({"Content-Type: text/plain", "Content-Description: greeting", "", "hi"}),
       {}},
      {"message/rfc822 inside a digest inside mixed",
       kMixedHeader + Crlf({"--b1", "Content-Type: text/plain", "", "intro", "--b1",
                            "Content-Type: multipart/digest; boundary=d", "", "--d", "",
                            "Subject: inner", "Mime-Version: 1.0", "Content-Type: text/plain",
                            "Content-Transfer-Encoding: quoted-printable", "", "caf=E9", "--d--", "--b1--"}),
       kMixedHeader + Crlf({"intro", "Subject: inner", "Mime-Version: 1.0", "Content-Type: text/plain", "",
                            "caf\xE9"}),
       {}},
      {"boundary never comes: everything stays",
       kMixedHeader + Crlf({"preamble", "--other", "text"}),
       kMixedHeader + Crlf({"preamble", "--other", "text"}),
       {}},
      {"missing closing boundary keeps the last part",
       kMixedHeader + Crlf({"--b1", "Content-Type: text/plain", "", "last words"}),
       kMixedHeader + Crlf({"last words"}),
       {}},
      {"nested alternative inside mixed",
       kMixedHeader + Crlf({"--b1", "Content-Type: multipart/alternative; boundary=b2", "", "--b2",
                            "Content-Type: text/plain", "", "plain", "--b2", "Content-Type: text/enriched", "",
                            "<bold>rich</bold>", "--b2--", "alt epilogue", "--b1", "Content-Type: text/plain", "",
                            "after", "--b1--"}),
       // An alternative keeps its headers and boundaries, so the reader can show one of its parts.
       kMixedHeader + Crlf({"Content-Type: multipart/alternative; boundary=b2", "", "--b2", "Content-Type: text/plain",
                            "", "plain", "--b2", "Content-Type: text/enriched", "", "rich", "--b2--", "after"}),
       {}},
      {"decoded text that looks like a separator is quoted",
       Crlf({"Mime-Version: 1.0", "Content-Transfer-Encoding: quoted-printable", "",
             "=46rom joe Mon Jan  6 10:00:00 1997", "From here"}),
       Crlf({"Mime-Version: 1.0", "", ">From joe Mon Jan  6 10:00:00 1997", "From here"}),
       {}},
      {"uuencoded text stays",
       Crlf({"Mime-Version: 1.0", "Content-Type: application/octet-stream", "Content-Transfer-Encoding: x-uuencode",
             "", "begin 644 a", "#86)C", "end"}),
       Crlf({"Mime-Version: 1.0", "Content-Type: application/octet-stream", "Content-Transfer-Encoding: x-uuencode",
             "", "begin 644 a", "#86)C", "end"}),
       {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Rows share one directory, so a file such as notes.txt from an earlier row would otherwise
    // show up in the next row's list.
    for (const auto& name : FilesIn(Dir(), {"Tessel.ini"})) ::unlink(File(name).c_str());
    const auto outcome = ReadThrough(Dir(), row.input);
    EXPECT_EQ(outcome.body, BodyResult::EndOfMessage);
    EXPECT_EQ(Shown(outcome), row.stored);
    EXPECT_EQ(outcome.files, row.files);
  }
}

// Uses the plain fixture in place of the short-name one, so long names can be tested; attachments
// then land in Attach/ below Dir().
class ReaderFullNamesTest : public MailDirFixture {};

// A name is decoded from its whole parameter, however long its encoded form, before it is cleaned and shortened
// to what the file system holds.
TEST_F(ReaderFullNamesTest, LongNamesAreDecodedWholeThenShortenedBeforeTheirExtension) {
  struct Case {
    const char* name;
    std::string disposition;
    std::string file;
  };
  // The results fit in 255 bytes. The letter in the first row takes two bytes, so beside ".pdf"
  // there is room for 251 bytes, and 125 letters use 250 because half a letter may not be kept.
  // The quoted row fills all 251. The sections join to 240 bytes plus ".tar.gz", 247 in all, so
  // nothing is cut; the third section has no star after its number and is taken literally.
  const std::vector<Case> cases = {
      {"percent-encoded", "attachment; filename*=utf-8''" + Repeated("%C3%A4", 150) + ".pdf",
       Repeated("\xC3\xA4", 125) + ".pdf"},
      {"in sections", "attachment; filename*0*=utf-8''" + Repeated("%C3%BC", 60) + ";\r\n filename*1*=" +
                          Repeated("%C3%BC", 60) + ";\r\n filename*2=\".tar.gz\"",
       Repeated("\xC3\xBC", 120) + ".tar.gz"},
      {"quoted", "attachment; filename=\"" + std::string(300, 'L') + ".pdf\"", std::string(251, 'L') + ".pdf"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto outcome = ReadThrough(
        Dir(), kMixedHeader + Crlf({"--b1", "Content-Type: application/pdf", "Content-Disposition: " + row.disposition,
                                    "", "x", "--b1--"}));
    const std::string path = Dir() + "Attach/" + row.file;
    EXPECT_NE(outcome.text.find("Attachment Converted: " + path + "\r\n"), std::string::npos) << outcome.text;
    // The file holds x without a line end, again because that CR LF belongs to the boundary.
    EXPECT_EQ(Slurp(path), "x");
  }
}

TEST_F(ReaderTest, NoDecodingStoresTheBodyAsReceived) {
  const std::string body = Crlf({"--b1", "Content-Type: image/gif; name=a.gif", "Content-Transfer-Encoding: base64",
                                 "", "R0lGODlh", "--b1--"});
  // The first option turns decoding off, so the base64 text itself must be found in the output and
  // no file may appear.
  const auto outcome = ReadThrough(Dir(), kMixedHeader + body, {true, 0});
  EXPECT_TRUE(outcome.files.empty());
  EXPECT_NE(outcome.text.find("R0lGODlh"), std::string::npos);
  EXPECT_EQ(outcome.attachmentLine, 0);
}

TEST_F(ReaderTest, BinHexBlocksInTextBecomeFiles) {
  const std::string decoders = std::string(TESSEL_TEST_DATA) + "/decoders/";
  const std::string header = Crlf({"Subject: Mac file", ""});
  const std::string good = Slurp(decoders + "data_fork.hqx");
  // The BinHex block sits in a message without any MIME fields, so it has to be recognised from
  // the text itself. The lines around it must survive in their order.
  const auto converted = ReadThrough(Dir(), header + "Before.\r\n" + good + "After.\r\n");
  EXPECT_EQ(Shown(converted), header + Crlf({"Before.", "Attachment Converted: DIR/photo.gif", "After."}));
  EXPECT_EQ(converted.files, std::vector<std::string>{"photo.gif"});
  EXPECT_NE(converted.attachmentLine, 0);

  ::unlink(File("photo.gif").c_str());
  // photo.gif is deleted first so that the empty file list below speaks for the damaged block
  // alone.
  const std::string bad = Slurp(decoders + "bad_data_crc.hqx");
  const auto kept = ReadThrough(Dir(), header + bad);
  // When the checksum fails, the block stays in the text, tested here by its first line, and the
  // failure is counted once.
  EXPECT_NE(kept.text.find(bad.substr(0, bad.find('\n'))), std::string::npos);
  EXPECT_TRUE(kept.files.empty());
  EXPECT_EQ(kept.decodeErrors, 1);
}

TEST_F(ReaderTest, LongLinesArriveInPiecesAndDecodeWhole) {
  std::string data;
  // Stepping by 7, which shares no factor with 256, runs through all byte values, zero and those
  // above 127 included.
  for (int i = 0; i < 30000; ++i) data += static_cast<char>((i * 7) % 256);
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  // 30000 is divisible by 3, so data[i + 2] stays in range and no = padding is needed. The result
  // is one line of 40000 characters.
  for (std::size_t i = 0; i < data.size(); i += 3) {
    // The casts matter where char is signed: a negative value would set the upper bits and spoil
    // the neighbouring bytes.
    const uint32_t n = static_cast<uint8_t>(data[i]) << 16 | static_cast<uint8_t>(data[i + 1]) << 8 |
                       static_cast<uint8_t>(data[i + 2]);
    // Takes the 24 bits in groups of six, highest first. The first three bytes 0, 7 and 14 give
    // the values 0, 0, 28 and 14, hence "AAcO".
    for (int shift : {18, 12, 6, 0}) encoded += kAlphabet[(n >> shift) & 63];
  }
  const std::string text(5000, 't');
  const auto outcome = ReadThrough(
      Dir(), kMixedHeader + Crlf({"--b1", "Content-Type: text/plain", "", text, "--b1",
                                  "Content-Type: application/octet-stream; name=long.bin",
                                  "Content-Transfer-Encoding: base64", "", encoded, "--b1--"}));
  // The 5000 letters must come out as one line, with no break where two pieces meet.
  EXPECT_EQ(Shown(outcome), kMixedHeader + Crlf({text, "Attachment Converted: DIR/long.bin"}));
  EXPECT_EQ(Slurp(File("long.bin")), data);
}

TEST_F(ReaderTest, FortyNestedMultipartsStillReachTheText) {
  std::string input = Crlf({"Subject: deep", "Mime-Version: 1.0", "Content-Type: multipart/mixed; boundary=n0", ""});
  std::string closing;
  // Part i opens with --n(i) and announces n(i+1), so the loop leaves n40 declared but not yet
  // used.
  for (int i = 0; i < 40; ++i) {
    input += Crlf({"--n" + std::to_string(i),
                   "Content-Type: multipart/mixed; boundary=n" + std::to_string(i + 1), ""});
    // Closing lines are put in front of the earlier ones, so the innermost multipart closes first:
    // after two rounds the order is --n1--, --n0--.
    closing = Crlf({"--n" + std::to_string(i) + "--"}) + closing;
  }
  // The text part lies in n40, which is closed here; closing then ends n39 down to n0.
  input += Crlf({"--n40", "Content-Type: text/plain", "", "deep text", "--n40--"}) + closing;
  const auto outcome = ReadThrough(Dir(), input);
  EXPECT_EQ(outcome.body, BodyResult::EndOfMessage);
  // Of 41 multipart levels just the outermost header is kept; the inner ones hold nothing but
  // Content-Type and leave no trace.
  EXPECT_EQ(outcome.text, Crlf({"Subject: deep", "Mime-Version: 1.0", "Content-Type: multipart/mixed; boundary=n0",
                                "", "deep text"}));
}

}  // namespace
}  // namespace tessel::test
