// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli/CliRunner.h"

namespace tessel::test {
namespace {

using NickCliTest = CliFixture;

// The steps share one address book, so each command sees only what earlier ones wrote to its
// files, and the order matters. Statuses of the commands that change the book are checked with
// ASSERT, because later expectations mean nothing once an add has failed.
TEST_F(NickCliTest, AddListExpandRemove) {
  ASSERT_EQ(Cli({"nick", "add", "team", "ann, bob@x.example", "--notes", "two\nlines", "--recipient"}).status, 0);
  ASSERT_EQ(Cli({"nick", "add", "ann", "Ann <ann@x.example>"}).status, 0);
  // The line break in the note is stored as byte 0x03, which keeps the note on a single line of
  // the file. The recipient mark is not in this file at all: it is the name's presence in
  // RCPdbase.txt.
  EXPECT_EQ(ReadFile(File("NNdbase.txt")),
            "alias team ann, bob@x.example\r\nnote team two\x03lines\r\nalias ann Ann <ann@x.example>\r\n");
  EXPECT_EQ(ReadFile(File("RCPdbase.txt")), "team\r\n");
  EXPECT_EQ(Mode(File("NNdbase.txt")), 0600);
  EXPECT_EQ(Mode(File("NNdbase.toc")), 0600);

  CliResult list = Cli({"--json", "nick", "list"});
  EXPECT_EQ(list.out,
            "[{\"name\":\"team\",\"addresses\":\"ann\\n bob@x.example\",\"notes\":\"two\\nlines\",\"recipient\":true},"
            "{\"name\":\"ann\",\"addresses\":\"Ann <ann@x.example>\",\"notes\":\"\",\"recipient\":false}]\n");

  CliResult expand = Cli({"--json", "nick", "expand", "TEAM, zed@q.example"});
  EXPECT_EQ(expand.out, "{\"text\":\"Ann <ann@x.example>, bob@x.example, zed@q.example\"}\n");

  // Removing a nickname must also take its note line and its recipient entry, leaving ann's line
  // untouched.
  ASSERT_EQ(Cli({"nick", "remove", "team"}).status, 0);
  EXPECT_EQ(ReadFile(File("NNdbase.txt")), "alias ann Ann <ann@x.example>\r\n");
  EXPECT_EQ(ReadFile(File("RCPdbase.txt")), "");
}

TEST_F(NickCliTest, Refusals) {
  ASSERT_EQ(Cli({"nick", "add", "a", "a@x"}).status, 0);
  ASSERT_EQ(Cli({"nick", "add", "b", "a"}).status, 0);
  ASSERT_EQ(Cli({"nick", "add", "c", "b"}).status, 0);
  // An entry that names itself is accepted when added; the circle is reported only on expansion.
  // The chain c, b, a before it ends properly in a@x, so "d" is the name the message must give.
  ASSERT_EQ(Cli({"nick", "add", "d", "c, d"}).status, 0);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Status 1 is a refused command and 2 a wrong command line. Name "A" collides with the "a" added
  // above because names are compared without regard to case.
  const std::vector<Row> rows = {
      {"trailing space", {"nick", "add", "x ", "a@x"}, 1, "leading or trailing spaces or a comma"},
      {"same name in other case", {"nick", "add", "A", "a@x"}, 1, "already exists"},
      {"name the file would read as quoted", {"nick", "add", "\"q", "a@x"}, 1, "double quote"},
      {"quote with a space", {"nick", "add", "a \"b", "a@x"}, 1, "double quote"},
      {"missing nickname", {"nick", "show", "zz"}, 1, "There is no nickname zz."},
      {"circular nickname", {"nick", "expand", "d"}, 1, "Circular reference in \"d\""},
      {"no verb", {"nick"}, 2, "usage"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CliResult result = Cli(row.args);
    EXPECT_EQ(result.status, row.status);
    EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
  }
}

// Hand-edited and restored address books, as a user meets them from the command line.
TEST_F(NickCliTest, HandEditedBooks) {
  std::string eight;
  // Each line is 19 bytes long, 152 in all, and its address begins at byte 9, after "alias n0 ".
  // The offsets in the garbled index below depend on these lengths.
  for (int i = 0; i < 8; ++i) eight += "alias n" + std::to_string(i) + " n" + std::to_string(i) + "@x.org\r\n";
  std::string eightJson = "[";
  for (int i = 0; i < 8; ++i) {
    std::string n = "n" + std::to_string(i);
    eightJson += std::string(i ? "," : "") + "{\"name\":\"" + n + "\",\"addresses\":\"" + n +
                 "@x.org\",\"notes\":\"\",\"recipient\":false}";
  }
  eightJson += "]\n";
  // Builds one index entry: the name, CR LF, then four 32-bit numbers, low byte first. An offset
  // of 28 becomes 1C 00 00 00, and each -1 becomes four FF bytes.
  auto record = [](const std::string& name, int32_t offset, int32_t length) {
    std::string out = name + "\r\n";
    for (int32_t n : {offset, length, -1, -1})
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<uint32_t>(n) >> (8 * i)) & 0xFF));
    return out;
  };
  // The explicit length keeps the zero byte, at which a plain C string would end.
  const std::string magic("\x2a\x00", 2);
  std::string garbled = magic;
  for (int i = 0; i < 8; ++i)
    garbled += record("n" + std::to_string(i), static_cast<int32_t>(i * 19 + 9), 0x7FFFFFFF);
  struct Row {
    const char* name;
    std::string text;
    std::string index;  // empty: none
    std::string listJson;
  };
  // The first index knows only "zz", placed at byte 152 where the text ends; the second has
  // correct offsets but lengths far beyond the text. Both must still list all eight names from the
  // text.
  const std::vector<Row> rows = {
      {"index of another file, newer than the text", eight, magic + record("zz", static_cast<int32_t>(eight.size()), 5),
       eightJson},
      {"lengths of two gigabytes", eight, garbled, eightJson},
      {"last line without a line end", "alias bob bob@x.org", "",
       "[{\"name\":\"bob\",\"addresses\":\"bob@x.org\",\"notes\":\"\",\"recipient\":false}]\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::unlink(File("NNdbase.toc").c_str());
    WriteFile(File("NNdbase.txt"), row.text);
    // The index is stamped 50 seconds after the text, so it looks up to date by its time and only
    // its content can give it away.
    if (!row.index.empty()) {
      WriteFile(File("NNdbase.toc"), row.index);
      struct stat st {};
      ASSERT_EQ(stat(File("NNdbase.txt").c_str(), &st), 0);
      struct timespec times[2] = {st.st_mtim, st.st_mtim};
      times[0].tv_sec += 50;
      times[1].tv_sec += 50;
      ASSERT_EQ(utimensat(AT_FDCWD, File("NNdbase.toc").c_str(), times, 0), 0);
    }
    CliResult list = Cli({"--json", "nick", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, row.listJson);
    EXPECT_EQ(list.err, "");
  }
  // Uses the book left by the last row, whose single line has no line end.
  CliResult expand = Cli({"nick", "expand", "bob"});
  EXPECT_EQ(expand.out, "bob@x.org\n");

  // A nickname file that cannot be read is said so, and the command fails.
  ::unlink(File("NNdbase.txt").c_str());
  // A directory under the file's name exists but cannot be read as a file, even by root, whom
  // permission bits would not stop.
  ASSERT_EQ(mkdir(File("NNdbase.txt").c_str(), 0700), 0);
  CliResult unreadable = Cli({"nick", "list"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_NE(unreadable.err.find("could not be read"), std::string::npos) << unreadable.err;
}

}  // namespace
}  // namespace tessel::test
