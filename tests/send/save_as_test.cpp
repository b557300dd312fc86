// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "send/SaveAsText.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/MailboxMap.h"
#include "store/Summary.h"
#include "store/TocDoc.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Opens a two-message mailbox as the In mailbox and saves both messages to one text file under
// three option settings, comparing the file byte for byte. The mailbox is built once and both
// settings are written for each row, so the rows differ only in their options. Every row saves to
// the same name, so each save has to replace the text before it. The destructor closes the open
// tables of contents before it resets the mailbox tree.
class SaveAsTest : public test::MailDirFixture {
 protected:
  ~SaveAsTest() override {
    CloseAllTocs();
    ResetMailboxTree();
  }
};

TEST_F(SaveAsTest, HeadersAndParagraphsFollowTheOptions) {
  // At 69 characters the line counts as wrapped, so with paragraphs guessed its break becomes a
  // space, while the break after the short "and it goes on." stays.
  const std::string line = "This line is long enough to have been wrapped by the sender's program";
  WriteFile("In.mbx",
            "From ???@??? Tue Mar 05 09:04:05 1996\r\nSubject: One\r\n\r\n" + line + "\r\nand it goes on.\r\n"
            "From ???@??? Tue Mar 05 09:05:05 1996\r\nSubject: Two\r\n\r\nShort.\r\n");
  RefreshTree(Dir());
  CTocDoc* in = GetInToc();
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(in->NumSums(), 2);
  struct Row {
    const char* name;
    bool headers, paragraphs;
    std::string text;
  } rows[] = {
      {"body only", false, false, line + "\r\nand it goes on.\r\nShort.\r\n"},
      {"with headers", true, false,
       "Subject: One\r\n\r\n" + line + "\r\nand it goes on.\r\nSubject: Two\r\n\r\nShort.\r\n"},
      {"paragraphs joined", false, true, line + " and it goes on.\r\nShort.\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetIniShort(setting::IncludeHeaders, row.headers ? 1 : 0);
    SetIniShort(setting::GuessParagraphs, row.paragraphs ? 1 : 0);
    ASSERT_TRUE(SaveMessagesAsText({in->GetSummary(0), in->GetSummary(1)}, File("saved.txt")));
    EXPECT_EQ(ReadFile(File("saved.txt")), row.text);
  }
  struct stat info{};
  ASSERT_EQ(::stat(File("saved.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "a saved message is readable by the user only";
}

}  // namespace
}  // namespace tessel
