// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliRunner.h"

namespace tessel::test {
namespace {

using ImportCliTest = CliFixture;

// Counts occurrences that do not overlap, because the search goes on behind the whole word: "aa"
// is found once in "aaa". The word must not be empty, or the position would stand still and the
// loop would not end.
int Count(const std::string& text, const std::string& word) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(word, at)) != std::string::npos; at += word.size()) ++n;
  return n;
}

// The mailbox file without its separator lines, whose time is the clock's.
std::string WithoutSeparators(const std::string& mailbox) {
  std::string text;
  std::size_t at = 0;
  while (at < mailbox.size()) {
    std::size_t end = mailbox.find('\n', at);
    // A last line without a newline runs to the end of the text. Adding one to npos would wrap to
    // 0 and send the loop back to the start.
    end = end == std::string::npos ? mailbox.size() : end + 1;
    const std::string line = mailbox.substr(at, end - at);
    if (line.rfind("From ???@??? ", 0) != 0) text += line;
    at = end;
  }
  return text;
}

const std::string kMessage =
    "From: Ann <ann@example.org>\nSubject: Report\nMime-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=zz\n\n--zz\nContent-Type: text/plain\n\nSee attached.\n"
    "--zz\nContent-Type: application/octet-stream; name=data.bin\nContent-Transfer-Encoding: base64\n\n"
    "AAECAw==\n--zz--\n";

TEST_F(ImportCliTest, RawFileIsStoredAsARetrievedMessage) {
  WriteFile(File("in/message.eml"), kMessage);
  const CliResult result = Cli({"--json", "import", File("in/message.eml")});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Count(result.out, "\"subject\":\"Report\""), 1);
  EXPECT_NE(result.out.find("\"flags\":32768"), std::string::npos);
  for (const char* key : {"index", "offset", "length", "seconds", "status", "flags", "priority", "label", "hash",
                          "date", "who", "subject"})
    EXPECT_NE(result.out.find("\"" + std::string(key) + "\":"), std::string::npos) << key;
  // The multipart body is reduced to its text part, and the other part becomes a note with the
  // path of the saved file. The top headers stay as they were, even the Content-Type that still
  // names a boundary.
  EXPECT_EQ(WithoutSeparators(ReadFile(File("In.mbx"))),
            "From: Ann <ann@example.org>\r\nSubject: Report\r\nMime-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=zz\r\n\r\nSee attached.\r\n"
            "Attachment Converted: " + File("Attach/data.bin") + "\r\n");
  // The length is given because the first byte is zero; built from the literal alone, the string
  // would be empty.
  EXPECT_EQ(ReadFile(File("Attach/data.bin")), std::string("\x00\x01\x02\x03", 4));
}

TEST_F(ImportCliTest, LfAndCrLfFilesStoreTheSameText) {
  std::string crlf;
  for (char c : kMessage) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  WriteFile(File("in/lf.eml"), kMessage);
  WriteFile(File("in/crlf.eml"), crlf);
  ASSERT_EQ(Cli({"import", "--mailbox", "Trash", File("in/lf.eml")}).status, 0);
  const std::string first = WithoutSeparators(ReadFile(File("Trash.mbx")));
  ASSERT_EQ(Cli({"import", "--mailbox", "Trash", File("in/crlf.eml")}).status, 0);
  const std::string both = WithoutSeparators(ReadFile(File("Trash.mbx")));
  // The second import finds data.bin taken and saves data1.bin. Its expected text is therefore the
  // first one cut before the file name, with the new name put in; the name first occurs in the
  // note, as the part's own headers are not stored.
  EXPECT_EQ(both, first + first.substr(0, first.find("data.bin")) + "data1.bin\r\n");
}

TEST_F(ImportCliTest, MailboxFileIsSplitAtSeparatorLines) {
  // One separator follows a text line directly and another a blank line, and both must split.
  // "From the start" begins like a separator but has no sender and date, so it has to stay in the
  // third body.
  WriteFile(File("in/box.mbox"),
            "From a@example.org Sat Dec 19 10:00:00 2026\nSubject: one\n\nfirst\n"
            "From b@example.org Sat Dec 19 10:01:00 2026\nSubject: two\n\nsecond\n\n"
            "From c@example.org Sat Dec 19 10:02:00 2026\nSubject: three\n\nFrom the start\n");
  const CliResult result = Cli({"--json", "import", "--mbox", File("in/box.mbox")});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Count(result.out, "\"subject\":"), 3);
  EXPECT_NE(result.out.find("\"subject\":\"three\""), std::string::npos);
  const CliResult list = Cli({"--json", "list", "In"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(Count(list.out, "\"subject\":"), 3);
  EXPECT_EQ(Count(ReadFile(File("In.mbx")), "From ???@??? "), 3);
  EXPECT_NE(ReadFile(File("In.mbx")).find("\r\nFrom the start\r\n"), std::string::npos);
}

TEST_F(ImportCliTest, BadUseAndMissingFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  // Status 2 stands for a command line that cannot be understood, 1 for a well-formed one that
  // fails. /dev/null can be opened, so the last row is not just another missing file.
  const std::vector<Case> cases = {
      {"no file", {"import"}, 2},
      {"unknown option", {"import", "--frobnicate", "x"}, 2},
      {"missing file", {"import", "/nonexistent/message.eml"}, 1},
      {"unknown mailbox", {"import", "--mailbox", "No Such Box", "/dev/null"}, 1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const CliResult result = Cli(row.args);
    EXPECT_EQ(result.status, row.status);
    EXPECT_TRUE(result.out.empty());
    EXPECT_FALSE(result.err.empty());
  }
}

}  // namespace
}  // namespace tessel::test
