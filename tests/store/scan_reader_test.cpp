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

std::vector<Scanned> ScanAll(ScanReader& reader) {
  CurrentScanState() = ScanState{};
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
// every kind of block edge must still be found, and the summaries must be those of a line-by-line scan.
TEST_F(ScanReaderTest, BodyLinesOnBlockEdgesScanAsLineByLine) {
  std::string text;
  std::vector<std::size_t> starts;
  auto message = [&](const std::string& subject) {
    starts.push_back(text.size());
    AddMessage(text, subject);
  };
  message("first");
  text += "From here on a body line, not a separator\r\nApples are no attachment line\r\n";
  PadTo(text, kBlock);
  message("starts on a block edge, attachment line across the next");
  PadTo(text, 2 * kBlock - 3);
  text += "Attachment Converted: /mail/file.bin\r\n";
  message("holds a line longer than a block");
  text += std::string(kBlock + 100, 'x') + "\r\n";
  PadTo(text, 4 * kBlock - 9);
  message("starts in the last bytes of a block");
  PadTo(text, 5 * kBlock - 3);
  text += "ab\r\n";
  message("starts after a CR LF cut by a block edge");
  PadTo(text, 6 * kBlock + 1);
  message("starts one byte into a block");
  text += "body without a line end";
  WriteFile("Big.mbx", text);

  MailboxReader mailbox;
  ASSERT_TRUE(mailbox.Open(File("Big.mbx")));
  const std::vector<Scanned> fast = ScanAll(mailbox);
  BufferedFile file;
  ASSERT_GE(file.Open(File("Big.mbx"), kOpenRead), 0);
  BufferedScanReader lineByLine(file, 0);
  const std::vector<Scanned> reference = ScanAll(lineByLine);

  EXPECT_EQ(fast, reference);
  ASSERT_EQ(fast.size(), starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE(fast[i].subject);
    EXPECT_EQ(static_cast<std::size_t>(fast[i].offset), starts[i]);
    EXPECT_EQ((fast[i].flags & option::HasAttachment) != 0, i == 1);
  }
  EXPECT_EQ(static_cast<std::size_t>(fast.back().offset + fast.back().length), text.size());
}

}  // namespace
}  // namespace tessel
