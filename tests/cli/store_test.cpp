// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliRunner.h"

namespace tessel::test {
namespace {

// Drives the command line program through its mailbox commands and compares the exit status, the
// printed JSON and the files left in the test's mail directory with what is expected. Most tests
// first put a fixture mailbox in place and then run several commands. Those commands share state
// through the mailbox files and their tables of contents, so what one leaves behind is what the
// next one works on. The order of the runs within a test therefore matters, and so do the message
// indexes, which shift after a delete or a move.
class StoreCliTest : public CliFixture {
 protected:
  // Runs with a fixed time zone, so that date texts and seconds are the same everywhere.
  CliResult Run(const std::vector<std::string>& args) { return Cli(args, "", {{"TZ", "UTC0"}}); }
  static std::string Data(const std::string& name) { return std::string(TESSEL_TEST_DATA) + "/store/" + name; }
  // Only the mailbox is copied, without a table of contents, so the first command that needs
  // Friends.toc has to make it from the message text.
  void UseFriends() { WriteFile(File("Friends.mbx"), ReadFile(Data("friends.mbx"))); }
  // The four messages of the fixture mailbox, split at their separator lines.
  static std::vector<std::string> FriendsMessages() {
    const std::string all = ReadFile(Data("friends.mbx"));
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < all.size()) {
      // The pattern begins with the line end before a separator, so a separator standing at start
      // itself is not matched again. Adding 2 leaves that CR LF with the message it ends, and the
      // parts joined together give the file back byte for byte.
      std::size_t next = all.find("\r\nFrom ???@???", start);
      next = next == std::string::npos ? all.size() : next + 2;
      parts.push_back(all.substr(start, next - start));
      start = next;
    }
    return parts;
  }
};

// The test writes no mailbox itself; the first command has to create all of them along with
// descmap.pce.
TEST_F(StoreCliTest, NewMailDirectoryListsTheThreeMailboxes) {
  CliResult result = Run({"--json", "mailboxes"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Each text stops after the kind, so the fields that follow it are left open.
  for (const char* entry : {"{\"name\":\"In\",\"path\":\"In.mbx\",\"kind\":\"in\",",
                            "{\"name\":\"Out\",\"path\":\"Out.mbx\",\"kind\":\"out\",",
                            "{\"name\":\"Trash\",\"path\":\"Trash.mbx\",\"kind\":\"trash\","})
    EXPECT_NE(result.out.find(entry), std::string::npos) << result.out;
  const std::string map = ReadFile(File("descmap.pce"));
  for (const char* line : {"In,In.mbx,S,", "Out,Out.mbx,S,", "Trash,Trash.mbx,S,"})
    EXPECT_NE(map.find(line), std::string::npos) << map;
  for (const char* file : {"In.mbx", "Out.mbx", "Trash.mbx", "descmap.pce"}) EXPECT_EQ(Mode(File(file)), 0600) << file;
}

TEST_F(StoreCliTest, FoldersAppearWithTheirChildren) {
  WriteFile(File("Work.fol/Alpha.mbx"), "");
  CliResult result = Run({"--json", "mailboxes"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("{\"name\":\"Work\",\"path\":\"Work.fol\",\"kind\":\"folder\",\"unread\":0,\"children\":["
                            "{\"name\":\"Alpha\",\"path\":\"Work.fol/Alpha.mbx\",\"kind\":\"mailbox\",\"unread\":0}]}"),
            std::string::npos)
      << result.out;
  // The mailbox is found by a lower-case path without the .fol and .mbx endings, and an empty
  // mailbox lists as an empty array.
  EXPECT_EQ(Run({"--json", "list", "work/alpha"}).out, "[]\n");
}

TEST_F(StoreCliTest, HandWrittenMailboxIsListedAsStored) {
  UseFriends();
  CliResult result = Run({"--json", "list", "Friends"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string expected = ReadFile(Data("friends_list.json"));
  // On a mismatch the real output is written beside the expected file, where the two can be
  // compared.
  if (result.out != expected) WriteFile(Data("friends_list.json.actual"), result.out);
  EXPECT_EQ(result.out, expected);

  const std::string toc = ReadFile(File("Friends.toc"));
  const std::string expectedToc = ReadFile(Data("friends.toc"));
  if (toc != expectedToc) WriteFile(Data("friends.toc.actual"), toc);
  EXPECT_EQ(toc, expectedToc) << "the whole table of contents";
  // A header of 104 bytes and one record of 218 bytes for each of the four messages make 976
  // bytes. This must hold before the checks below, which read at fixed offsets and would run past
  // the end of a shorter table.
  ASSERT_EQ(toc.size(), 104u + 218u * 4u);
  EXPECT_EQ(toc.substr(8, 8), std::string("Friends\0", 8));
  // Record 1 starts at 104 + 218 = 322 and its who field 50 bytes further, at 372. Building a
  // string from the pointer stops at the field's first zero byte.
  EXPECT_EQ(std::string(toc.c_str() + 104 + 218 + 50), "Last, First") << "who of record 1";
  EXPECT_EQ(std::string(toc.c_str() + 104 + 3 * 218 + 18), "05:04 PM 3/8/96 PST") << "date text of record 3";
  EXPECT_EQ(static_cast<unsigned char>(toc[104 + 3 * 218 + 16]), 5) << "priority of record 3";
}

TEST_F(StoreCliTest, ShowHidesTabooHeaders) {
  UseFriends();
  CliResult shown = Run({"--json", "show", "Friends", "0"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out,
            "{\"text\":\"From: John Doe <john@example.com>\\r\\nTo: me@example.org\\r\\nSubject: Hello\\r\\nDate: Tue, 5 "
            "Mar 96 09:04:05 -0800\\r\\n\\r\\nHi there.\\r\\n\"}\n");
  CliResult all = Run({"show", "Friends", "0", "--all-headers"});
  EXPECT_NE(all.out.find("X-Priority: 2 (High)\r\n"), std::string::npos);
  // The fixture has indexes 0 to 3, so 9 names no message; like an unknown mailbox it gives status
  // 1.
  EXPECT_EQ(Run({"show", "Friends", "9"}).status, 1);
  EXPECT_EQ(Run({"show", "Nowhere", "0"}).status, 1);
}

TEST_F(StoreCliTest, DeleteTransferCompactAndEmptyTrashKeepEveryMessage) {
  UseFriends();
  const std::vector<std::string> parts = FriendsMessages();
  ASSERT_EQ(parts.size(), 4u);

  // Deleting puts the message into Trash and drops it from the list of Friends, but its bytes stay
  // in Friends.mbx until the mailbox is compacted.
  CliResult deleted = Run({"--json", "delete", "Friends", "1"});
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "{\"deleted\":1}\n");
  EXPECT_EQ(ReadFile(File("Trash.mbx")), parts[1]);

  // After the delete the remaining messages are numbered anew: 0, 1 and 2 now stand for parts 0, 2
  // and 3. Indexes 0 and 2 therefore copy parts 0 and 3.
  CliResult copied = Run({"--json", "transfer", "Friends", "0", "2", "In", "--copy"});
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(copied.out, "{\"moved\":2}\n");
  EXPECT_EQ(ReadFile(File("In.mbx")), parts[0] + parts[3]);
  // Neither the delete nor the copy has changed the mailbox file itself.
  EXPECT_EQ(ReadFile(File("Friends.mbx")), ReadFile(Data("friends.mbx")));

  // Without --copy the message also leaves Friends. Index 2 is still part 3, which In now holds
  // twice.
  CliResult moved = Run({"--json", "transfer", "Friends", "2", "In"});
  ASSERT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(moved.out, "{\"moved\":1}\n");

  // With no mailbox named, the count covers them all, and only Friends has bytes to give up: those
  // of parts 1 and 3.
  CliResult compacted = Run({"--json", "compact"});
  ASSERT_EQ(compacted.status, 0) << compacted.err;
  EXPECT_EQ(compacted.out, "{\"compacted\":1}\n");
  EXPECT_EQ(ReadFile(File("Friends.mbx")), parts[0] + parts[2]);
  EXPECT_EQ(ReadFile(File("In.mbx")), parts[0] + parts[3] + parts[3]);
  CliResult listed = Run({"--json", "list", "Friends"});
  // Part 2 has moved up to directly behind part 0, so its offset, 181, is the length of part 0.
  EXPECT_NE(listed.out.find("\"index\":1,\"offset\":181,\"length\":129,"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\"who\":\"plain@example.net\""), std::string::npos);
  EXPECT_EQ(Run({"--json", "compact", "Friends"}).out, "{\"compacted\":0}\n");

  CliResult emptied = Run({"--json", "empty-trash"});
  ASSERT_EQ(emptied.status, 0) << emptied.err;
  EXPECT_EQ(emptied.out, "{}\n");
  EXPECT_EQ(ReadFile(File("Trash.mbx")), "");
  EXPECT_EQ(Run({"--json", "list", "Trash"}).out, "[]\n");
}

TEST_F(StoreCliTest, StaleTableTakesTheAnsweredButton) {
  UseFriends();
  // The table now has three summaries while the file still holds four messages.
  ASSERT_EQ(Run({"delete", "Friends", "0"}).status, 0);
  // Another program appends a message long after the table of contents was written.
  WriteFile(File("Friends.mbx"), ReadFile(File("Friends.mbx")) + "From ???@??? Sat Mar 09 08:00:00 1996\r\nFrom: x@y\r\n\r\nNew.\r\n");
  const auto old = std::filesystem::last_write_time(File("Friends.toc"));
  // Setting the table's time back an hour makes the mailbox clearly newer than its table.
  std::filesystem::last_write_time(File("Friends.toc"), old - std::chrono::hours(1));
  struct Row {
    const char* answer;
    int status;
    bool rebuilt;
  };
  // Cancel has to come first: it leaves the stale table alone, so the second row meets the same
  // question. Create new replaces the table, after which there would be nothing to ask.
  const std::vector<Row> rows = {{"Corrupt Mailbox=Cancel", 1, false}, {"Corrupt Mailbox=Create new", 0, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    CliResult result = Cli({"--answer", row.answer, "--json", "list", "Friends"}, "", {{"TZ", "UTC0"}});
    EXPECT_EQ(result.status, row.status) << result.err;
    EXPECT_NE(result.err.find("[Corrupt Mailbox] Mailbox Friends has been changed"), std::string::npos) << result.err;
    if (row.rebuilt) {
      // The rebuild lists every message of the file: the new one, and the deleted one not yet compacted away.
      EXPECT_NE(result.out.find("{\"index\":4,"), std::string::npos) << result.out;
      EXPECT_NE(result.err.find("3 of the 3 summaries in the old table of contents used; 2 new summaries were created."),
                std::string::npos)
          << result.err;
    }
  }
}

TEST_F(StoreCliTest, BadArgumentsAreRefused) {
  UseFriends();
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  // Status 2 stands for a missing argument, status 1 for one that is given but leads to no mailbox
  // or message. Index 4 is the first one past the four messages.
  const std::vector<Row> rows = {
      {"list without a mailbox", {"list"}, 2},
      {"unknown mailbox", {"list", "Nowhere"}, 1},
      {"index not a number", {"delete", "Friends", "x"}, 1},
      {"index beyond the list", {"delete", "Friends", "4"}, 1},
      {"transfer without a target", {"transfer", "Friends", "0"}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CliResult result = Run(row.args);
    EXPECT_EQ(result.status, row.status) << result.err;
  }
  // The refused deletes and the refused transfer have left the mailbox as it was.
  EXPECT_EQ(ReadFile(File("Friends.mbx")), ReadFile(Data("friends.mbx")));
  EXPECT_NE(Run({"list", "Nowhere"}).err.find("There is no mailbox named Nowhere."), std::string::npos);
}

}  // namespace
}  // namespace tessel::test
