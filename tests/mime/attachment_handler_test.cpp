// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "DecoderFakes.h"
#include "mime/AttachmentHandler.h"
#include "mime/HeaderState.h"
#include "mime/Mappings.h"
#include "settings/AsciiText.h"

namespace tessel {
namespace {

using test::FakeDecoderOutput;
using test::ReadFixture;

// Runs single attachment parts through the handler with a fake output, then checks the message
// text, the files made and the counters that output recorded. Part describes the part; Save seeds
// the message, picks a decoder for the encoding and calls Begin, then Line for each body line,
// then End. The results land in a HandlerRun, and a test can set up its fake output beforehand,
// because Save itself replaces just the message in it. The cases cover the decoded bytes, the
// choice of file name, and what the message holds when a file is refused or the input is damaged.
constexpr std::string_view kPartHeader = "Content-Type: application/octet-stream\r\n\r\n";

HeaderState Part(std::string type, std::string subtype, std::vector<MimeParameter> parameters = {}) {
  HeaderState part;
  part.contentType = std::move(type);
  part.contentSubtype = std::move(subtype);
  part.parameters = std::move(parameters);
  part.mime10 = true;
  part.headerStart = 6;  // after "text\r\n"
  return part;
}

struct HandlerRun {
  FakeDecoderOutput out;
  bool ok = false;
};

// Returns void because ASSERT_TRUE needs that. A failed Begin leaves only this function, not the
// calling test, and run.ok then keeps its initial false.
void Save(HandlerRun& run, const HeaderState& part, const std::string& encoding, std::string_view body, bool atBoundary,
          bool noDecoding = false) {
  // The message must begin with exactly the 6 bytes that headerStart in Part skips, so the two
  // have to change together.
  run.out.message = "text\r\n" + std::string(kPartHeader);
  std::unique_ptr<TransferDecoder> decoder = MakeTransferDecoder(encoding);
  AttachmentHandler handler(run.out, decoder.get(), noDecoding);
  ASSERT_TRUE(handler.Begin(part, "Budget", 1000));
  bool ok = true;
  // Line stands on the left of && so that it still runs after an earlier failure; the other order
  // would stop feeding lines. End below is called first for the same reason.
  for (std::string_view line : SplitLines(body)) ok = handler.Line(line) && ok;
  run.ok = handler.End(atBoundary) && ok;
}

TEST(AttachmentHandlerTest, DecodedBytesGoToTheFile) {
  struct Row {
    const char* name;
    std::string encoding;
    std::string body;
    bool atBoundary;
    std::string expected;
  };
  // In the second base64 row "YQ0K" decodes to 61 0D 0A. That CR LF is content and stays, while in
  // the plain rows the final CR LF belongs to the boundary and goes when atBoundary is true.
  const std::vector<Row> rows = {
      {"base64 from Python's encoder", "base64", ReadFixture("sample.b64"), true, ReadFixture("sample.bin")},
      {"base64 keeps a decoded CR LF at a boundary", "base64", "YQ0K\r\n", true, "a\r\n"},
      {"plain text loses the CR LF before a boundary", "7bit", "a\r\nb\r\n", true, "a\r\nb"},
      {"plain text keeps its last line end at the end of the message", "7bit", "a\r\nb\r\n", false, "a\r\nb\r\n"},
      {"quoted-printable hard break before a boundary", "quoted-printable", "caf=E9\r\n", true, "caf\xe9"},
      {"quoted-printable soft break before a boundary keeps every byte", "quoted-printable", "abc=\r\n", true,
       "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HandlerRun run;
    Save(run, Part("application", "octet-stream", {{"name", "data.bin"}}), row.encoding, row.body, row.atBoundary);
    EXPECT_TRUE(run.ok);
    ASSERT_EQ(run.out.KeptFiles().size(), 1u);
    // A plain comparison keeps binary contents out of the failure output, which EXPECT_EQ would
    // print in full.
    EXPECT_TRUE(run.out.KeptFiles()[0].bytes == row.expected);
    EXPECT_EQ(run.out.message, "text\r\nAttachment Converted: /att/data.bin\r\n") << "the part header is cut";
    EXPECT_EQ(run.out.pushes, 1);
    EXPECT_EQ(run.out.pops, 1);
  }
}

TEST(AttachmentHandlerTest, ChoosesTheName) {
  struct Row {
    const char* name;
    std::vector<MimeParameter> parameters;
    std::string expected;
  };
  // The first row lists "name" ahead of "filename" and still expects f.txt, so the kind of
  // parameter decides and not its position.
  const std::vector<Row> rows = {
      {"filename first", {{"name", "n.txt"}, {"filename", "f.txt"}}, "f.txt"},
      {"then name", {{"name", "n.txt"}}, "n.txt"},
      {"an empty filename does not count", {{"filename", ""}, {"name", "n.txt"}}, "n.txt"},
      {"then the subject", {}, "Budget"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HandlerRun run;
    Save(run, Part("application", "octet-stream", row.parameters), "7bit", "x\r\n", true);
    ASSERT_EQ(run.out.files.size(), 1u);
    EXPECT_EQ(run.out.files[0].name, row.expected);
  }
  // The last fallback needs an empty subject, which Save cannot give because it passes "Budget".
  // The name is checked right after Begin, so the file must exist before any line arrives.
  FakeDecoderOutput out;
  out.message = "text\r\n" + std::string(kPartHeader);
  AttachmentHandler handler(out, nullptr, false);
  ASSERT_TRUE(handler.Begin(Part("text", "plain"), "", 10));
  ASSERT_EQ(out.files.size(), 1u);
  EXPECT_EQ(out.files[0].name, "Untitled");
}

TEST(AttachmentHandlerTest, MappingGivesTheExtension) {
  HandlerRun run;
  // The mapping ties image/gif to the extension gif. The part's name "picture" has no extension,
  // so the result shows that it was added from the mapping.
  run.out.mappings = ParseMappings("[Mappings]\nin=gif,,,image,gif\n");
  Save(run, Part("image", "gif", {{"name", "picture"}}), "base64", "R0lG\r\n", true);
  ASSERT_EQ(run.out.files.size(), 1u);
  EXPECT_EQ(run.out.files[0].name, "picture.gif");
}

TEST(AttachmentHandlerTest, WithoutFileThePartTextStays) {
  const std::string body = "R0lG\r\nODlh\r\n";
  struct Row {
    const char* name;
    bool refuse;
    bool noDecoding;
  };
  // Both rows must end the same way: no file, no failure reported, and the base64 text left
  // undecoded under its header. Only the last CR LF is missing, since the part ends at a boundary.
  for (const Row& row : {Row{"no file could be made", true, false}, Row{"decoding is off", false, true}}) {
    SCOPED_TRACE(row.name);
    HandlerRun run;
    run.out.refuseFiles = row.refuse;
    Save(run, Part("image", "gif", {{"name", "p.gif"}}), "base64", body, true, row.noDecoding);
    EXPECT_TRUE(run.ok);
    EXPECT_TRUE(run.out.files.empty());
    EXPECT_EQ(run.out.message, "text\r\n" + std::string(kPartHeader) + "R0lG\r\nODlh")
        << "the encoded text as it came, without the CR LF of the boundary";
  }
}

TEST(AttachmentHandlerTest, DamagedInputCountsErrorsAndKeepsWhatDecoded) {
  HandlerRun run;
  // With "=" and "!" skipped, the first two lines are YWJj and ZGVm, which give "abc" and "def".
  // The final Z carries only 6 bits, too few for a byte, so it adds an error and no output. None
  // of this makes the run fail.
  Save(run, Part("application", "octet-stream", {{"name", "d"}}), "base64", "YW=Jj\r\nZG!Vm\r\nZ\r\n", true);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.out.decodeErrors, 3) << "padding inside data, an invalid character, a lone last character";
  ASSERT_EQ(run.out.KeptFiles().size(), 1u);
  EXPECT_EQ(run.out.KeptFiles()[0].bytes, "abcdef");
}

// Parts much longer than one write: the bytes stay the same across the writes, and the CR LF before a
// boundary is dropped even when a write falls right after it.
TEST(AttachmentHandlerTest, LongPartsKeepEveryByteAcrossWrites) {
  std::string zeros;
  std::string base64;
  // Each line of 76 characters holds 19 groups of four and decodes to 57 zero bytes, so 5000 lines
  // give the 285000 bytes assigned below.
  for (int i = 0; i < 5000; ++i) base64 += std::string(76, 'A') + "\r\n";
  zeros.assign(5000 * 57, '\0');
  std::string text;
  for (int i = 0; i < 3000; ++i) text += std::string(100, static_cast<char>('a' + i % 26)) + "\r\n";
  struct Row {
    const char* name;
    std::string encoding;
    const std::string& body;
    bool atBoundary;
    std::string expected;
  };
  // The text contains no "=", so quoted-printable decoding must return it unchanged. Before a
  // boundary the expected bytes are two shorter, for the final CR LF.
  const std::vector<Row> rows = {
      {"base64", "base64", base64, true, zeros},
      {"quoted-printable before a boundary", "quoted-printable", text, true, text.substr(0, text.size() - 2)},
      {"quoted-printable at the end of the message", "quoted-printable", text, false, text},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HandlerRun run;
    Save(run, Part("application", "octet-stream", {{"name", "long.bin"}}), row.encoding, row.body, row.atBoundary);
    EXPECT_TRUE(run.ok);
    ASSERT_EQ(run.out.KeptFiles().size(), 1u);
    EXPECT_TRUE(run.out.KeptFiles()[0].bytes == row.expected);
  }
}

TEST(AttachmentHandlerTest, WriteFailureRemovesTheFile) {
  HandlerRun run;
  run.out.failWritesAfter = 100;
  Save(run, Part("application", "octet-stream", {{"name", "d"}}), "base64", ReadFixture("sample.b64"), true);
  // Unlike damaged input, a failed write makes the whole run fail, and no partial file may be
  // kept. Pushes and pops must still balance on this path.
  EXPECT_FALSE(run.ok);
  EXPECT_TRUE(run.out.KeptFiles().empty());
  EXPECT_EQ(run.out.pushes, run.out.pops);
}

TEST(AttachmentHandlerTest, HeaderWithOtherFieldsStays) {
  HandlerRun run;
  HeaderState part = Part("application", "octet-stream", {{"name", "d"}});
  // Part leaves this flag at its default, with which the other tests see the header cut. When it
  // is false the header has to survive, and the attachment line follows it.
  part.onlyMimeFields = false;
  Save(run, part, "7bit", "x\r\n", true);
  EXPECT_EQ(run.out.message, "text\r\n" + std::string(kPartHeader) + "Attachment Converted: /att/d\r\n");
}

}  // namespace
}  // namespace tessel
