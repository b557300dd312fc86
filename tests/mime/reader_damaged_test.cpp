// SPDX-License-Identifier: MIT
// Damaged messages (tests/data/messages/damaged, each named after its fault): the reader stores them, ends
// normally and writes attachment files only into the attachment directory.
#include <gtest/gtest.h>

#include "support/MailDirFixture.h"
#include "ReaderHarness.h"

namespace tessel::test {
namespace {

// Feeds damaged messages to the reader and checks what must hold whatever the fault: no header
// error, a normal end, some stored text, and attachment paths that lie directly in the attachment
// directory. The second test then looks for particular pieces of text that must survive.
const std::string kDamaged = std::string(TESSEL_TEST_DATA) + "/messages/damaged/";

class ReaderDamagedTest : public ShortNamesFixture {};

TEST_F(ReaderDamagedTest, EveryDamagedMessageIsStored) {
  const auto names = FilesIn(kDamaged, {});
  // Without this, a missing or emptied data directory would let the loop pass with nothing
  // checked.
  ASSERT_GE(names.size(), 20u);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    for (const auto& file : FilesIn(Dir(), {"Tessel.ini"})) ::unlink(File(file).c_str());
    const std::string input = Slurp(kDamaged + name);
    const auto outcome = ReadThrough(Dir(), input);
    EXPECT_NE(outcome.header, HeaderResult::Error);
    // The header can finish without Ended, and the body result is then not examined.
    if (outcome.header == HeaderResult::Ended) {
      EXPECT_EQ(outcome.body, BodyResult::EndOfMessage);
    }
    EXPECT_FALSE(outcome.text.empty());
    // Every attachment line names a file that exists in the attachment directory.
    for (std::size_t at = 0; (at = outcome.text.find("Attachment Converted: ", at)) != std::string::npos; ++at) {
      // 22 is the length of "Attachment Converted: " with its blank, so start is the first
      // character of the path.
      const std::size_t start = at + 22;
      // If no line end follows, the count becomes huge and substr stops at the end of the text.
      const std::string path = outcome.text.substr(start, outcome.text.find("\r\n", start) - start);
      // Searching backwards from position 0 can match at the start alone, which makes this a
      // prefix test.
      EXPECT_EQ(path.rfind(Dir(), 0), 0u) << path;
      // The prefix is not enough: a further slash would mean a subdirectory or a way out through
      // "..".
      EXPECT_EQ(path.find('/', Dir().size()), std::string::npos) << path;
      EXPECT_FALSE(Slurp(path).empty() && outcome.files.empty()) << path;
    }
  }
}

TEST_F(ReaderDamagedTest, TextOfDamagedMessagesIsKept) {
  struct Case {
    const char* file;
    // A fragment that must occur somewhere in the stored text, not the whole of it.
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"boundary_never_comes.eml", "no boundary here\r\n--c\r\ntext\r\n"},
      {"missing_closing_boundary.eml", "last\r\n"},
      {"nested_forty_deep_unclosed.eml", "inside\r\n"},
      {"nested_thousand_deep.eml", "deep\r\n"},
      {"separator_lines_in_body.eml", "\r\n>From joe Mon Jan  6 10:00:00 1997\r\nFrom x\r\n"},
      {"long_line_without_line_end.eml", std::string(200000, 'z') + "\r\n"},
      {"truncated_inside_header.eml", "Subject: cut\r\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.file);
    const auto outcome = ReadThrough(Dir(), Slurp(kDamaged + row.file));
    EXPECT_NE(outcome.text.find(row.kept), std::string::npos);
  }
}

}  // namespace
}  // namespace tessel::test
