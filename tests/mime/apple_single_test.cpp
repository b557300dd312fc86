// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "DecoderFakes.h"
#include "mime/AppleFileSaver.h"
#include "mime/AppleSingleDecoder.h"
#include "mime/Base64Decoder.h"
#include "mime/Mappings.h"
#include "settings/AsciiText.h"

namespace tessel {
namespace {

using test::FakeDecoderOutput;

// Builds AppleSingle streams byte by byte and checks what the decoder and the file saver make of
// them. Stream lays out header, descriptors and data, with numbers written high byte first. The
// decoder tests feed such a stream raw and let Collector record the calls; the saver tests go
// through Save, which wraps it in base64 lines and sends them to an AppleFileSaver writing into a
// FakeDecoderOutput. The saver is driven in a fixed order: Begin, one Line per text line, then
// End, after which the file name is read.
void Put32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

struct Entry {
  uint32_t id;
  std::string bytes;
  // An explicit offset changes the descriptor alone; the bytes still land in sequence. Offset 0
  // itself cannot be asked for.
  uint32_t offset = 0;   ///< 0: placed after the previous entry
  uint32_t length = UINT32_MAX;  ///< UINT32_MAX: the bytes' length
};

/// An AppleSingle stream (RFC 1740 appendix A) with the entries in the order given.
std::string Stream(const std::vector<Entry>& entries) {
  std::string out;
  Put32(out, 0x00051600);
  Put32(out, 0x00020000);
  out += std::string(16, '\0');
  out += static_cast<char>(entries.size() >> 8);
  out += static_cast<char>(entries.size() & 0xFF);
  // The header takes 4 + 4 + 16 + 2 = 26 bytes and each descriptor 12, so with four entries the
  // data starts at 26 + 48 = 74.
  uint32_t next = static_cast<uint32_t>(26 + 12 * entries.size());
  std::string data;
  for (const Entry& entry : entries) {
    Put32(out, entry.id);
    Put32(out, entry.offset != 0 ? entry.offset : next);
    Put32(out, entry.length != UINT32_MAX ? entry.length : static_cast<uint32_t>(entry.bytes.size()));
    // Advances by the real size even when the descriptor claims something else, so the offsets of
    // later entries stay true.
    next += static_cast<uint32_t>(entry.bytes.size());
    data += entry.bytes;
  }
  return out + data;
}

// Reads exactly eight characters, four of type and then four of creator, and pads with zeros to 32
// bytes.
std::string FinderInfo(const char* typeCreator) { return std::string(typeCreator, 8) + std::string(24, '\0'); }

std::string Base64Lines(std::string_view bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = 0;
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    // The cast keeps a byte of 0x80 or more from being sign-extended, which would overwrite the
    // bytes already in the group. Missing bytes count as 0.
    for (std::size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0);
    // A group of n bytes gives n + 1 letters, the rest is padding: the single byte "d" (0x64)
    // becomes "ZA==".
    for (std::size_t k = 0; k < 4; ++k) text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    // Breaks after every 19th group, which makes lines of 19 * 4 = 76 characters.
    if ((i / 3) % 19 == 18) text += "\r\n";
  }
  return text + "\r\n";
}

struct Collector : AppleSingleDecoder::Listener {
  AppleSingleInfo info;
  std::string data;
  int forks = 0;
  bool OnDataFork(const AppleSingleInfo& i) override {
    // Copied when the data fork is announced, so a name or Finder info that the decoder learnt
    // later would not show here.
    info = i;
    ++forks;
    return true;
  }
  bool OnData(std::string_view bytes) override {
    data += bytes;
    return true;
  }
};

// 331 bytes with line ends inside, so a changed line end would show, and long enough to spread
// over several base64 lines.
const std::string kData = "The data fork\r\nwith two lines\r\n" + std::string(300, 'x');

TEST(AppleSingleDecoderTest, ReadsNameFinderInfoAndDataAtEveryChunkSize) {
  const std::string stream = Stream({{3, "Report 1994"}, {9, FinderInfo("WDBNMSWD")}, {1, kData}, {2, "resource"}});
  for (std::size_t chunk : test::kChunkSizes) {
    SCOPED_TRACE("chunks of " + std::to_string(chunk));
    AppleSingleDecoder decoder;
    Collector collector;
    decoder.Start();
    // One decoder takes all pieces, so at chunk size 1 every number, descriptor and name arrives
    // split and has to be carried over between calls.
    for (std::string_view piece : test::Chunks(stream, chunk)) decoder.Feed(piece, collector);
    EXPECT_EQ(collector.forks, 1);
    EXPECT_EQ(collector.info.name, "Report 1994");
    EXPECT_TRUE(collector.info.haveFinderInfo);
    // Compares exactly four bytes, so no closing NUL is needed in the array.
    EXPECT_EQ(std::string(collector.info.type.data(), 4), "WDBN");
    EXPECT_EQ(std::string(collector.info.creator.data(), 4), "MSWD");
    EXPECT_EQ(collector.data, kData) << "entries after the data fork are not part of the file";
  }
}

TEST(AppleSingleDecoderTest, DamagedStreamsNeverCrash) {
  struct Row {
    const char* name;
    std::string stream;
    bool dataFork;
  };
  std::string hugeName = Stream({{3, std::string(1000, 'n')}, {1, "d"}});
  // The first row is the bytes 00 05 16 00, written in octal and given a length because the text
  // begins with a NUL: a good start with nothing behind it.
  const std::vector<Row> rows = {
      {"shorter than its header", std::string("\0\5\26\0", 4), false},
      {"data fork offset past the end", Stream({{3, "a"}, {1, "data", 0x7FFFFFF0}}), false},
      {"data fork length past the end", Stream({{3, "a"}, {1, "data", 0, 0xFFFFFFFF}}), true},
      {"offsets inside the descriptors", Stream({{1, "data", 4}, {3, "name", 2}}), false},
      {"no entries", Stream({}), false},
      {"real name of 1000 bytes", hugeName, true},
      {"garbage", std::string(500, '\xff'), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AppleSingleDecoder decoder;
    Collector collector;
    decoder.Start();
    decoder.Feed(row.stream, collector);
    EXPECT_EQ(collector.forks, row.dataFork ? 1 : 0);
    // Holds for the 1000-byte name too, whose data fork must still be announced.
    EXPECT_LE(collector.info.name.size(), 255u);
  }
}

/// Runs a base64 applefile part through the saver.
struct SaverRun {
  FakeDecoderOutput out;
  bool ok = false;
  std::string fileName;
};

// Returns nothing because the ASSERT macros leave the function with a plain return; the results
// travel in run, whose ok stays false if an assertion stops it early.
void Save(SaverRun& run, const std::string& stream, bool atBoundary = true) {
  run.out.message = "before\r\n";
  Base64Decoder decoder;
  AppleFileSaver saver(run.out, &decoder);
  ASSERT_TRUE(saver.Begin("fallback"));
  const std::string text = Base64Lines(stream);
  for (std::string_view line : SplitLines(text)) ASSERT_TRUE(saver.Line(line));
  run.ok = saver.End(atBoundary);
  run.fileName = saver.fileName();
}

TEST(AppleFileSaverTest, DataForkBecomesTheFile) {
  SaverRun run;
  // The mapping names the creator before the type, while the Finder info holds the type first.
  // MSWD with WDBN gives the extension "doc", so "Report" is saved as "Report.doc".
  run.out.mappings = ParseMappings("[Mappings]\nin=doc,MSWD,WDBN,,\n");
  Save(run, Stream({{3, "Report"}, {9, FinderInfo("WDBNMSWD")}, {1, kData}}));
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.out.message, "before\r\nAttachment Converted: /att/Report.doc\r\n");
  ASSERT_EQ(run.out.KeptFiles().size(), 1u);
  EXPECT_EQ(run.out.KeptFiles()[0].bytes, kData);
  EXPECT_EQ(run.out.pushes, 1);
  EXPECT_EQ(run.out.pops, 1);
}

TEST(AppleFileSaverTest, WithoutRealNameTheFallbackNamesTheFile) {
  SaverRun run;
  Save(run, Stream({{1, kData}}));
  ASSERT_EQ(run.out.KeptFiles().size(), 1u);
  EXPECT_EQ(run.out.KeptFiles()[0].name, "fallback");
}

TEST(AppleFileSaverTest, HeaderWithoutDataForkLeavesNothing) {
  // The header part of an AppleDouble pair: its name goes to the data part.
  SaverRun run;
  run.out.mappings = ParseMappings("[Mappings]\nin=doc,MSWD,WDBN,,\n");
  // Without a data fork End still succeeds, and neither a file nor the base64 text is left in the
  // message. The mapped name is available all the same.
  Save(run, Stream({{3, "Report"}, {9, FinderInfo("WDBNMSWD")}, {2, "resource"}}));
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.out.message, "before\r\n");
  EXPECT_TRUE(run.out.files.empty());
  EXPECT_EQ(run.fileName, "Report.doc");
}

TEST(AppleFileSaverTest, NoFileKeepsThePartText) {
  const std::string stream = Stream({{3, "Report"}, {1, kData}});
  for (bool atBoundary : {true, false}) {
    SCOPED_TRACE(atBoundary ? "ended by a boundary" : "ended by the message");
    SaverRun run;
    // With no file to write to, the saver has to put the part's original base64 text into the
    // message.
    run.out.refuseFiles = true;
    Save(run, stream, atBoundary);
    std::string text = Base64Lines(stream);
    // The line end before a MIME boundary belongs to the boundary, so the kept text loses its last
    // CR LF there; at the end of the message it stays.
    if (atBoundary) text.resize(text.size() - 2);
    EXPECT_EQ(run.out.message, "before\r\n" + text);
    EXPECT_EQ(run.out.decodeErrors, 0);
  }
}

TEST(AppleFileSaverTest, WriteFailureRemovesTheFile) {
  SaverRun run;
  // The data fork has 331 bytes, so writing fails well before its end. Save cannot be used here,
  // as it asserts that every line succeeds.
  run.out.failWritesAfter = 10;
  run.out.message = "before\r\n";
  Base64Decoder decoder;
  AppleFileSaver saver(run.out, &decoder);
  ASSERT_TRUE(saver.Begin("x"));
  bool ok = true;
  const std::string text = Base64Lines(Stream({{1, kData}}));
  // Line is called before ok is looked at, so the saver also gets the lines after the failure; the
  // other way round they would be skipped.
  for (std::string_view line : SplitLines(text)) ok = saver.Line(line) && ok;
  EXPECT_FALSE(ok);
  EXPECT_FALSE(saver.End(true));
  EXPECT_TRUE(run.out.KeptFiles().empty());
  // Progress must be popped on the failing path too.
  EXPECT_EQ(run.out.pushes, run.out.pops);
}

}  // namespace
}  // namespace tessel
