// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "DecoderFakes.h"
#include "mime/BinHexDecoder.h"
#include "mime/BinHexScan.h"
#include "mime/Mappings.h"
#include "settings/AsciiText.h"

namespace tessel {
namespace {

using test::FakeDecoderOutput;
using test::ReadFixture;

/// Collects what the stream decoder hands over.
struct Collector : BinHexDecoder::Listener {
  BinHexHeader header;
  std::string data;
  bool refuse = false;
  bool OnHeader(const BinHexHeader& h) override {
    header = h;
    return !refuse;
  }
  // Appends, because the data of one block can arrive in several calls, above all when the input
  // is fed in small chunks.
  bool OnData(std::string_view bytes) override {
    data += bytes;
    return true;
  }
};

/// The characters between the opening and the closing ":" of a fixture.
std::string BlockCharacters(const std::string& hqx) {
  // The first colon in the fixture has to be the opening one, so the marker line before it must
  // not contain any. For ":abc:" open is 0, the closing colon is at 4, and the length is 4 - 0 - 1
  // = 3. Line breaks inside the block stay in the result.
  const std::size_t open = hqx.find(':');
  return hqx.substr(open + 1, hqx.find(':', open + 1) - open - 1);
}

TEST(BinHexCrcTest, CheckValue) {
  BinHexCrc crc;
  crc.Add("123456789");
  // The CRC closed with two zero bytes is CRC-16/XMODEM of the bytes.
  EXPECT_EQ(crc.Value(), 0x31C3);
}

TEST(BinHexDecoderTest, MatchesMacutilsAtEveryChunkSize) {
  struct Row {
    const char* name;
    const char* fixture;
    const char* expected;
    const char* fileName;
  };
  // In BinHex the byte 0x90 introduces a run count, and a count of zero means a literal 0x90. The
  // first row therefore exercises both meanings, also when a chunk ends between the marker and its
  // count.
  const std::vector<Row> rows = {
      {"data fork with runs and literal 0x90 bytes", "data_fork.hqx", "sample.bin", "photo.gif"},
      {"TEXT file: CR becomes CR LF", "text_fork.hqx", "mactext.crlf", "notes"},
      {"empty data fork: the resource fork is the file", "resource_fork.hqx", "sample.bin", "icons"},
      {"both forks empty", "empty_forks.hqx", nullptr, "empty"},
  };
  for (const Row& row : rows) {
    const std::string characters = BlockCharacters(ReadFixture(row.fixture));
    const std::string expected = row.expected ? ReadFixture(row.expected) : std::string();
    // Four characters carry three bytes, so small chunks split groups and the decoder has to keep
    // the unfinished bits between calls to Feed. A new decoder and collector for each size keep
    // the runs independent.
    for (std::size_t chunk : test::kChunkSizes) {
      SCOPED_TRACE(std::string(row.name) + " in chunks of " + std::to_string(chunk));
      BinHexDecoder decoder;
      Collector collector;
      decoder.Start();
      for (std::string_view piece : test::Chunks(characters, chunk)) decoder.Feed(piece, collector);
      // BlockCharacters leaves out the closing colon, so success has to follow from the decoded
      // content alone, without waiting for the end mark.
      EXPECT_EQ(decoder.status(), BinHexDecoder::Status::Succeeded);
      EXPECT_EQ(collector.header.name, row.fileName);
      EXPECT_TRUE(collector.data == expected) << collector.data.size() << " bytes, expected " << expected.size();
    }
  }
}

TEST(BinHexDecoderTest, DamagedBlocksFail) {
  struct Row {
    const char* name;
    std::string characters;
    BinHexError error;
  };
  std::string illegal = BlockCharacters(ReadFixture("data_fork.hqx"));
  // "~" is not in the BinHex alphabet, so the block is illegal whichever character it replaces at
  // this index.
  illegal[300] = '~';
  std::string earlyColon = BlockCharacters(ReadFixture("data_fork.hqx")).substr(0, 500) + ":";
  // The row with the wrong length gets its colon back, because without an end mark the decoder
  // would just wait for more input. The NUL row passes its length of 7 explicitly; otherwise the
  // string would end at the NUL after four characters.
  const std::vector<Row> rows = {
      {"wrong header CRC", BlockCharacters(ReadFixture("bad_header_crc.hqx")), BinHexError::Crc},
      {"wrong data CRC", BlockCharacters(ReadFixture("bad_data_crc.hqx")), BinHexError::Crc},
      {"length field larger than the data", BlockCharacters(ReadFixture("lying_length.hqx")) + ":",
       BinHexError::PrematureEnd},
      {"character outside the alphabet", illegal, BinHexError::IllegalCharacter},
      {"NUL byte", std::string("!!!!\0!!", 7), BinHexError::IllegalCharacter},
      {"colon before the end", earlyColon, BinHexError::PrematureEnd},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BinHexDecoder decoder;
    Collector collector;
    decoder.Start();
    decoder.Feed(row.characters, collector);
    EXPECT_EQ(decoder.status(), BinHexDecoder::Status::Failed);
    EXPECT_EQ(decoder.error(), row.error);
  }
}

TEST(BinHexDecoderTest, StopsAtTheColonAndLeavesIt) {
  BinHexDecoder decoder;
  Collector collector;
  decoder.Start();
  const std::string text = "!!:rest";
  // Feed returns the count of characters it consumed: the two "!" before the colon. The colon and
  // "rest" are left to the caller, and since two characters cannot complete a header, the block
  // counts as ended too early.
  EXPECT_EQ(decoder.Feed(text, collector), 2u);
  EXPECT_EQ(decoder.error(), BinHexError::PrematureEnd);
}

/// A message: text, a BinHex block, text.
std::string Message(const std::string& block) { return "Hello\r\n\r\n" + block + "Bye\r\n"; }

// Plays the part of the caller: a line goes to the message only when Line returns true. Finish
// tells the scan that the text is over, which it cannot learn from the lines, so a block still
// open at the end is settled there.
void Scan(FakeDecoderOutput& out, const std::string& text, bool finish = true) {
  BinHexScan scan(out);
  for (std::string_view line : SplitLines(text))
    if (scan.Line(line)) out.WriteMessage(line);
  if (finish) scan.Finish();
}

TEST(BinHexScanTest, GoodBlockBecomesAnAttachmentLine) {
  FakeDecoderOutput out;
  // The mapping offers the extension gif, but the name in the block is already photo.gif, so the
  // attachment line must not show it twice.
  out.mappings = ParseMappings("[Mappings]\nin=gif,8BIM,GIFf,,\n");
  Scan(out, Message(ReadFixture("data_fork.hqx")));
  EXPECT_EQ(out.message, "Hello\r\n\r\nAttachment Converted: /att/photo.gif\r\nBye\r\n");
  ASSERT_EQ(out.KeptFiles().size(), 1u);
  EXPECT_TRUE(out.KeptFiles()[0].bytes == ReadFixture("sample.bin"));
  EXPECT_EQ(out.decodeErrors, 0);
  EXPECT_TRUE(out.warnings.empty());
  EXPECT_EQ(out.pushes, 1);
  EXPECT_EQ(out.pops, 1);
}

TEST(BinHexScanTest, SeveralBlocksInOneMessage) {
  FakeDecoderOutput out;
  // One scan object handles both blocks, so its state has to be ready for a new block after the
  // first, and the line between them must pass through as ordinary text.
  Scan(out, Message(ReadFixture("text_fork.hqx") + "between\r\n" + ReadFixture("resource_fork.hqx")));
  EXPECT_EQ(out.message,
            "Hello\r\n\r\nAttachment Converted: /att/notes\r\nbetween\r\nAttachment Converted: /att/icons\r\nBye\r\n");
  ASSERT_EQ(out.KeptFiles().size(), 2u);
  EXPECT_EQ(out.KeptFiles()[0].bytes, ReadFixture("mactext.crlf"));
}

TEST(BinHexScanTest, FailedBlocksStayAsTextWithoutFile) {
  std::string illegal = ReadFixture("data_fork.hqx");
  // The offset counts from the opening colon, so the damage falls inside the block and not in the
  // marker line before it.
  illegal[illegal.find(':') + 100] = '~';
  std::string truncated = ReadFixture("data_fork.hqx");
  // The added colon ends the block explicitly, so the failure is found while lines are still being
  // read. PartEndingInsideABlockRemovesTheFile covers the case without a colon.
  truncated = truncated.substr(0, truncated.size() / 2) + ":\r\n";
  struct Row {
    const char* name;
    std::string block;
    std::string warning;
  };
  const std::vector<Row> rows = {
      {"wrong data CRC", ReadFixture("bad_data_crc.hqx"), "CRC error encountered while decoding attachment."},
      {"wrong header CRC", ReadFixture("bad_header_crc.hqx"), "CRC error encountered while decoding attachment."},
      {"length field larger than the data", ReadFixture("lying_length.hqx"), "Premature end of BinHex attachment"},
      {"illegal character", illegal, "Illegal BinHex character found: '~'"},
      {"block cut short", truncated, "Premature end of BinHex attachment"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeDecoderOutput out;
    Scan(out, Message(row.block));
    // Compares the whole message, so the marker, each line of the block and the text after it must
    // come out unchanged and in order.
    EXPECT_EQ(out.message, Message(row.block)) << "the BinHex text stays in the message";
    EXPECT_TRUE(out.KeptFiles().empty());
    // One bad block counts as one error with one warning, however many of its lines follow the
    // place where decoding failed.
    EXPECT_EQ(out.decodeErrors, 1);
    EXPECT_EQ(out.warnings, std::vector<std::string>{row.warning});
    EXPECT_EQ(out.pushes, out.pops);
  }
}

TEST(BinHexScanTest, PartEndingInsideABlockRemovesTheFile) {
  std::string block = ReadFixture("data_fork.hqx");
  block = block.substr(0, block.size() / 2);
  // Cuts back to the last complete line, so the input ends between two lines and the missing
  // remainder is the only damage.
  block = block.substr(0, block.rfind('\n') + 1);
  FakeDecoderOutput out;
  Scan(out, "Hello\r\n" + block);
  EXPECT_EQ(out.message, "Hello\r\n" + block);
  // The file was already created when the text ran out. The fake keeps removed files in its list
  // with a flag, which shows that the file was made and then taken away.
  ASSERT_EQ(out.files.size(), 1u);
  EXPECT_TRUE(out.files[0].removed);
  EXPECT_EQ(out.decodeErrors, 1);
  EXPECT_EQ(out.warnings, std::vector<std::string>{"Premature end of BinHex attachment"});
  EXPECT_EQ(out.pushes, out.pops);
}

TEST(BinHexScanTest, DecodedBlockWithoutClosingColonKeepsTextAndFile) {
  // The resource fork is not needed once the data fork's CRC matched, so decoding ends before the text does.
  std::string block = ReadFixture("data_fork.hqx");
  // The last colon is the closing one, so the opening colon stays and the block is still
  // recognized.
  block.erase(block.rfind(':'), 1);
  FakeDecoderOutput out;
  Scan(out, "Hello\r\n" + block);
  // Without the closing colon the block is not replaced: its text stays and the attachment line
  // comes after it. The file is kept because its data was complete.
  EXPECT_EQ(out.message, "Hello\r\n" + block + "Attachment Converted: /att/photo.gif\r\n");
  EXPECT_EQ(out.KeptFiles().size(), 1u);
  EXPECT_EQ(out.decodeErrors, 0);
}

TEST(BinHexScanTest, NoFileMeansTheTextStaysWithoutError) {
  FakeDecoderOutput out;
  out.refuseFiles = true;
  Scan(out, Message(ReadFixture("data_fork.hqx")));
  EXPECT_EQ(out.message, Message(ReadFixture("data_fork.hqx")));
  // A refused file is not a decoding error, so neither the counter nor the warnings change. A
  // failed write, tested next, leaves the same text but counts one error.
  EXPECT_EQ(out.decodeErrors, 0);
  EXPECT_TRUE(out.warnings.empty());
}

TEST(BinHexScanTest, WriteFailureRemovesTheFile) {
  FakeDecoderOutput out;
  out.failWritesAfter = 100;
  Scan(out, Message(ReadFixture("data_fork.hqx")));
  EXPECT_EQ(out.message, Message(ReadFixture("data_fork.hqx")));
  EXPECT_TRUE(out.KeptFiles().empty());
  EXPECT_EQ(out.decodeErrors, 1);
}

TEST(BinHexScanTest, MarkerRules) {
  struct Row {
    const char* name;
    std::string marker;
    bool converts;
  };
  // The first 41 characters end with the space after "BinHex", so the version number is not
  // compared and 5.0 passes. The leading "> " in the third row shifts the text by two, which shows
  // that the match is tied to the start of the line.
  const std::vector<Row> rows = {
      {"full marker", "(This file must be converted with BinHex 4.0)\r\n", true},
      {"first 41 characters suffice", "(This file must be converted with BinHex 5.0)\r\n", true},
      {"marker text later in the line", "> (This file must be converted with BinHex 4.0)\r\n", false},
      {"another program's wording", "(This file must be converted; you knew that already.)\r\n", false},
  };
  const std::string fixture = ReadFixture("data_fork.hqx");
  // Drops the fixture's own marker line, so that the row's marker is the only one in front of the
  // block.
  const std::string body = fixture.substr(fixture.find('\n') + 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeDecoderOutput out;
    Scan(out, Message(row.marker + body));
    EXPECT_EQ(out.KeptFiles().size(), row.converts ? 1u : 0u);
  }
}

}  // namespace
}  // namespace tessel
