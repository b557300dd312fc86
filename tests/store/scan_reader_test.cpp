// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file/BufferedFile.h"
#include "store/ScanReader.h"
#include "store/Summary.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

constexpr std::size_t kBlock = kMailboxReaderBufferSize;
constexpr std::string_view kSeparator = "From ???@??? Tue Mar  5 09:04:05 1996\r\n";

struct Scanned {
  int32_t offset, length;
  uint16_t flags;
  std::string who, subject;
  bool operator==(const Scanned&) const = default;
};

std::vector<Scanned> ScanAll(ScanReader& reader, int32_t start = 0) {
  CurrentScanState() = ScanState{};
  CurrentScanState().position = start;
  std::vector<Scanned> found;
  for (int result = kScanMore; result == kScanMore;) {
    CSummary summary;
    result = ScanMessage(reader, false, summary);
    if (result == kScanFailed) break;
    if (summary.m_Length != 0)
      found.push_back({summary.m_Offset, summary.m_Length, summary.m_Flags, std::string(summary.Who()),
                       std::string(summary.Subject())});
  }
  CurrentScanState() = ScanState{};
  return found;
}

// Body lines of "p" up to exactly `size` bytes of mailbox.
void PadTo(std::string& text, std::size_t size) {
  constexpr std::size_t kLongest = 72, kShortest = 3;
  while (text.size() < size) {
    std::size_t n = std::min(kLongest, size - text.size());
    if (size - text.size() - n != 0 && size - text.size() - n < kShortest) n -= kShortest;
    text.append(n - 2, 'p').append("\r\n");
  }
}

void AddMessage(std::string& text, const std::string& subject) {
  text += std::string(kSeparator) + "From: Ann <ann@example.org>\r\nSubject: " + subject + "\r\n\r\n";
}

class ScanReaderTest : public test::MailDirFixture {};

// The mailbox reader passes over body lines a block at a time; a separator or attachment line placed on
// every kind of block edge must still be found, and the summaries must be those of a line-by-line scan. A reader
// reading ahead learns the initials at the scan's first body and finds the line starts of the blocks it reads
// after that; the layout placed behind five blocks of a first message lies wholly in such blocks.
TEST_F(ScanReaderTest, BodyLinesOnBlockEdgesScanAsLineByLine) {
  for (std::size_t lead : {std::size_t{0}, 5 * kBlock}) {
    SCOPED_TRACE("layout after " + std::to_string(lead) + " bytes");
    std::string text;
    std::vector<std::size_t> starts;
    auto message = [&](const std::string& subject) {
      starts.push_back(text.size());
      AddMessage(text, subject);
    };
    if (lead > 0) {
      message("before the layout");
      PadTo(text, lead);
    }
    const std::size_t attached = starts.size() + 1;
    message("first");
    text += "From here on a body line, not a separator\r\nApples are no attachment line\r\n";
    PadTo(text, lead + kBlock);
    message("starts on a block edge, attachment line across the next");
    PadTo(text, lead + 2 * kBlock - 3);
    text += "Attachment Converted: /mail/file.bin\r\n";
    message("holds a line longer than a block");
    text += std::string(kBlock + 100, 'x') + "\r\n";
    PadTo(text, lead + 4 * kBlock - 9);
    message("starts in the last bytes of a block");
    PadTo(text, lead + 5 * kBlock - 3);
    text += "ab\r\n";
    message("starts after a CR LF cut by a block edge");
    PadTo(text, lead + 6 * kBlock + 1);
    message("starts one byte into a block");
    text += "body without a line end";
    WriteFile("Big.mbx", text);

    BufferedFile file;
    ASSERT_GE(file.Open(File("Big.mbx"), kOpenRead), 0);
    BufferedScanReader lineByLine(file, 0);
    const std::vector<Scanned> reference = ScanAll(lineByLine);
    file.Close();

    for (MailboxRead mode : {MailboxRead::OnDemand, MailboxRead::Ahead}) {
      SCOPED_TRACE(mode == MailboxRead::Ahead ? "blocks read ahead" : "blocks read on demand");
      MailboxReader mailbox;
      ASSERT_TRUE(mailbox.Open(File("Big.mbx"), 0, mode));
      const std::vector<Scanned> fast = ScanAll(mailbox);
      EXPECT_EQ(fast, reference);
      ASSERT_EQ(fast.size(), starts.size());
      for (std::size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(fast[i].subject);
        EXPECT_EQ(static_cast<std::size_t>(fast[i].offset), starts[i]);
        EXPECT_EQ((fast[i].flags & option::HasAttachment) != 0, i == attached);
      }
      EXPECT_EQ(static_cast<std::size_t>(fast.back().offset + fast.back().length), text.size());
    }

    // The intake's reader over an open file, from a message start and from the file's start.
    ASSERT_GE(file.Open(File("Big.mbx"), kOpenRead), 0);
    const auto size = static_cast<int64_t>(text.size());
    BlockScanReader blocks(file, 0, size);
    EXPECT_EQ(ScanAll(blocks), reference);
    const auto from = static_cast<int64_t>(starts[attached]);
    BlockScanReader tail(file, from, size);
    EXPECT_EQ(ScanAll(tail, static_cast<int32_t>(from)),
              std::vector<Scanned>(reference.begin() + static_cast<std::ptrdiff_t>(attached), reference.end()));
    file.Close();

    // The split's reader over the text in memory, whole and from a message start.
    TextScanReader memory(text, 0);
    EXPECT_EQ(ScanAll(memory), reference);
    TextScanReader memoryTail(std::string_view(text).substr(starts[attached]), static_cast<int32_t>(from));
    EXPECT_EQ(ScanAll(memoryTail, static_cast<int32_t>(from)),
              std::vector<Scanned>(reference.begin() + static_cast<std::ptrdiff_t>(attached), reference.end()));
  }
}

// A reader closed in the middle of the file stops its reading thread; one opened again reads from its start.
TEST_F(ScanReaderTest, ReaderClosedMidFileStopsAndReopens) {
  std::string text;
  AddMessage(text, "first");
  PadTo(text, 3 * kBlock + 5);
  AddMessage(text, "second");
  WriteFile("Big.mbx", text);
  MailboxReader mailbox;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(mailbox.Open(File("Big.mbx"), 0, MailboxRead::Ahead));
    std::string_view line;
    ASSERT_EQ(mailbox.ReadLine(line), 1);
    EXPECT_EQ(line, kSeparator.substr(0, kSeparator.size() - 1));
    // The rest of the header, then the body up to the second separator.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(mailbox.ReadLine(line), 1);
    ASSERT_EQ(mailbox.SkipLines("F"), 1);
    EXPECT_EQ(mailbox.Position(), static_cast<int32_t>(3 * kBlock + 5));
    ASSERT_EQ(mailbox.ReadLine(line), 1);
    EXPECT_EQ(line, kSeparator.substr(0, kSeparator.size() - 1));
  }
  ASSERT_TRUE(mailbox.Open(File("Big.mbx"), 0, MailboxRead::Ahead));
  mailbox.Close();
}

// Each vector search of the body lines must find what the scalar one finds, from every start to every end of
// the buffer, so line feeds and initials on the edges of the 16- and 32-byte blocks are all covered.
TEST(LineSearchTest, VectorSearchesFindWhatTheScalarSearchFinds) {
  struct Row {
    const char* name;
    std::string text;
    std::string_view initials;
  };
  const std::string filler(40, 'p');
  const std::vector<Row> rows = {
      {"initial after each line feed", "\nF\nA\nFrom \nAttachment\n", "FA"},
      {"line feed last, no byte after it", filler + "\n", "FA"},
      {"line feed and initial on the 16-byte edge", std::string(15, 'p') + "\nF" + filler, "FA"},
      {"line feed and initial on the 32-byte edge", std::string(31, 'p') + "\nA" + filler, "FA"},
      {"initial first in the next block", std::string(16, 'p') + "\nF" + std::string(30, 'q') + "\nA", "FA"},
      {"initials without a line feed before them", "FAFAFA" + filler + "F\rA\tF", "FA"},
      {"line feeds followed by other bytes", filler + "\nf\na\n\n\r\n\x80\nG" + filler + "\nF", "FA"},
      {"high bytes as initials", filler + "\n\xff" + filler + "\n\x80", "\x80\xff"},
      {"four initials", filler + "\nd\nc\nb\na" + filler, "abcd"},
      {"five initials go to the scalar search", filler + "\ne\nd" + filler, "abcde"},
      {"no initials", filler + "\nF\nA", ""},
      {"line feed as an initial", filler + "\n\n\n" + filler, "\n"},
  };
  constexpr detail::LineSearch kVector[] = {detail::LineSearch::Sse2, detail::LineSearch::Avx2};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A buffer of the exact size, so that a read past its end is caught by the address sanitizer.
    const std::vector<char> bytes(row.text.begin(), row.text.end());
    const char* const data = bytes.data();
    for (detail::LineSearch search : kVector) {
      if (!detail::LineSearchAvailable(search)) continue;
      for (std::size_t from = 0; from <= bytes.size(); ++from)
        for (std::size_t to = from; to <= bytes.size(); ++to) {
          const char* expected =
              detail::NextLineWithInitial(data + from, data + to, row.initials, detail::LineSearch::Scalar);
          ASSERT_EQ(detail::NextLineWithInitial(data + from, data + to, row.initials, search), expected)
              << "search " << static_cast<int>(search) << " from " << from << " to " << to;
        }
    }
  }
}

}  // namespace
}  // namespace tessel
