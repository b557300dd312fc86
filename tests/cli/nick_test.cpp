// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliRunner.h"

namespace tessel::test {
namespace {

using NickCliTest = CliFixture;

TEST_F(NickCliTest, AddListExpandRemove) {
  ASSERT_EQ(Cli({"nick", "add", "team", "ann, bob@x.example", "--notes", "two\nlines", "--recipient"}).status, 0);
  ASSERT_EQ(Cli({"nick", "add", "ann", "Ann <ann@x.example>"}).status, 0);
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

  ASSERT_EQ(Cli({"nick", "remove", "team"}).status, 0);
  EXPECT_EQ(ReadFile(File("NNdbase.txt")), "alias ann Ann <ann@x.example>\r\n");
  EXPECT_EQ(ReadFile(File("RCPdbase.txt")), "");
}

TEST_F(NickCliTest, Refusals) {
  ASSERT_EQ(Cli({"nick", "add", "a", "a@x"}).status, 0);
  ASSERT_EQ(Cli({"nick", "add", "b", "a"}).status, 0);
  ASSERT_EQ(Cli({"nick", "add", "c", "b"}).status, 0);
  ASSERT_EQ(Cli({"nick", "add", "d", "c, d"}).status, 0);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"trailing space", {"nick", "add", "x ", "a@x"}, 1, "leading or trailing spaces or a comma"},
      {"same name in other case", {"nick", "add", "A", "a@x"}, 1, "already exists"},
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

}  // namespace
}  // namespace tessel::test
