// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "mime/Charset.h"

namespace tessel::test {
namespace {

using MailboxCliTest = CliFixture;

// Walks one mailbox through its whole life in a single mail directory: created two folders deep,
// renamed, moved up a level, moved to the top, then the emptied folders are deleted. Each step
// starts from what the one before left on disk, so the steps cannot be reordered. Both the printed
// tree and the files are checked, as either could be right without the other.
TEST_F(MailboxCliTest, NewRenameMoveDeleteAnswerTheTree) {
  // Neither Work nor Projects exists yet: the missing parents become folders, and only the last
  // part of the path becomes a mailbox.
  CliResult made = Cli({"--json", "mailbox", "new", "Work/Projects/Alpha"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("{\"name\":\"Work\",\"path\":\"Work.fol\",\"kind\":\"folder\",\"unread\":0,\"children\":["
                          "{\"name\":\"Projects\",\"path\":\"Work.fol/Projects.fol\",\"kind\":\"folder\",\"unread\":0,"
                          "\"children\":[{\"name\":\"Alpha\",\"path\":\"Work.fol/Projects.fol/Alpha.mbx\","
                          "\"kind\":\"mailbox\",\"unread\":0}]}]}"),
            std::string::npos)
      << made.out;
  EXPECT_EQ(ReadFile(File("Work.fol/Projects.fol/descmap.pce")), "Alpha,Alpha.mbx,M,U\r\n");

  // The lower-case path must still find Work/Projects/Alpha, while the new name keeps its case
  // exactly as typed.
  CliResult renamed = Cli({"mailbox", "rename", "work/projects/alpha", "Work/Projects/Beta Max"});
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_EQ(renamed.out, "In\nOut\nTrash\nWork\nWork/Projects\nWork/Projects/Beta Max\n");
  // The file name is derived from the new name without its blank, so "Beta Max" is stored in
  // BetaMax.mbx.
  EXPECT_TRUE(std::filesystem::exists(File("Work.fol/Projects.fol/BetaMax.mbx")));

  ASSERT_EQ(Cli({"mailbox", "move", "Work/Projects/Beta Max", "Work"}).status, 0);
  // The 50 bytes are the 26 of the Beta Max line with its CRLF plus 24 of the Projects line, which
  // leaves that line's last field unchecked. The moved mailbox must come before the folder.
  EXPECT_EQ(ReadFile(File("Work.fol/descmap.pce")).substr(0, 50),
            "Beta Max,BetaMax.mbx,M,U\r\nProjects,Projects.fol,F,");
  EXPECT_EQ(ReadFile(File("Work.fol/Projects.fol/descmap.pce")), "");
  // "/" stands for the top level. Moving the mailbox there takes it out of Work before Work is
  // deleted, and the last listing shows that it survives.
  ASSERT_EQ(Cli({"mailbox", "move", "Work/Beta Max", "/"}).status, 0);

  ASSERT_EQ(Cli({"mailbox", "delete", "Work/Projects"}).status, 0);
  CliResult deleted = Cli({"--json", "mailbox", "delete", "Work"});
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_TRUE(deleted.out.starts_with("[{\"name\":\"In\",\"path\":\"In.mbx\",\"kind\":\"in\",")) << deleted.out;
  // The closing "}]" and newline make Beta Max the last entry of the array, so nothing of Work can
  // follow it.
  EXPECT_NE(deleted.out.find("{\"name\":\"Trash\",\"path\":\"Trash.mbx\",\"kind\":\"trash\",\"unread\":0},"
                             "{\"name\":\"Beta Max\",\"path\":\"BetaMax.mbx\",\"kind\":\"mailbox\",\"unread\":0}]\n"),
            std::string::npos)
      << deleted.out;
  EXPECT_FALSE(std::filesystem::exists(File("Work.fol")));
  // A new run reads the same tree from the files.
  EXPECT_EQ(Cli({"--json", "mailboxes"}).out, deleted.out);
}

// Status 1 is a refusal, 2 a usage error and 3 a question answered with Cancel. The rows share one
// directory, so each must leave it as it was.
TEST_F(MailboxCliTest, RefusalsUsageAndCancelHaveTheirStatuses) {
  // The trailing slash asks for a folder; without it the last part would become a mailbox.
  ASSERT_EQ(Cli({"mailbox", "new", "Work/"}).status, 0);
  // This message gives Work the contents that the cancelled delete below asks about.
  WriteFile(File("Work.fol/Full.mbx"), "From ???@??? Tue Mar 05 09:04:05 1996\r\nSubject: s\r\n\r\nbody\r\n");
  struct Row {
    std::vector<std::string> args;
    int status;
    // A fragment to be found in the error output, not the whole of it; it also labels the row when
    // a check fails.
    std::string err;
  };
  const std::vector<Row> rows = {
      {{"mailbox", "new", "work/"}, 1, "[Tessel] The mailbox/folder \"work\" already exists."},
      {{"mailbox", "new", "a,b"}, 1, "[Tessel] Mailbox names cannot contain the characters \"&&\" or \",\"."},
      {{"mailbox", "rename", "Trash", "Bin"}, 1, "\"Trash\" is one of the mailboxes In, Out and Trash"},
      {{"mailbox", "move", "Work", "/"}, 1, "\"Work\" is a folder; only mailboxes can be moved."},
      {{"mailbox", "move", "Work/Full", "Nowhere"}, 1, "There is no folder named Nowhere."},
      {{"mailbox", "delete", "Nothing"}, 1, "There is no mailbox or folder named Nothing."},
      {{"--answer", "Deleting Mailbox=Cancel", "mailbox", "delete", "Work"}, 3, "\"Work\" has stuff in it."},
      {{"mailbox", "new"}, 2, "usage: tessel-cli mailbox"},
      {{"mailbox", "shred", "Work"}, 2, "usage: tessel-cli mailbox"},
      {{"mailbox", "move", "Work/Full"}, 2, "usage: tessel-cli mailbox"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.err);
    const CliResult result = Cli(row.args);
    EXPECT_EQ(result.status, row.status);
    EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // Checked after all the rows, so it covers the cancelled delete as well as the refused moves.
  EXPECT_TRUE(std::filesystem::exists(File("Work.fol/Full.mbx")));
  const CliResult help = Cli({"--help"});
  EXPECT_NE(help.out.find("mailbox new NAME | rename NAME NEWNAME | delete NAME | move NAME FOLDER"),
            std::string::npos);
  EXPECT_NE(help.out.find("find TEXT [--case] [--summaries] [--from MAILBOX]"), std::string::npos);
}

// A name beyond ASCII typed in a UTF-8 terminal, made today (UTF-8 in the description file and the file
// name) or found in a mail directory of an older system (Latin-1 in both), is listed, found, refused as a
// duplicate, transferred to and renamed alike.
TEST_F(MailboxCliTest, NamesBeyondAsciiWorkInUtf8AndInLatin1) {
  // The literal is split because a hex escape takes in every hex digit after it: "b" and "e" would
  // otherwise become part of \x9C.
  const std::string typed = "\xC3\x9C" "berweisungen";  // "Überweisungen" from a UTF-8 terminal
  const std::string message = "From ???@??? Tue Mar 05 09:04:05 1996\r\nSubject: Rechnung\r\n\r\nbody\r\n";
  struct Row {
    const char* what;
    bool legacy;          // the mailbox comes from an older system's mail directory
    std::string oldFile;  // its file before the rename
  };
  // Both stems are eight bytes long. The first letter takes two bytes in UTF-8 and one in Latin-1,
  // so the UTF-8 file name holds one letter less of the name.
  const Row rows[] = {
      {"made today", false, "\xC3\x9C" "berwei.mbx"},
      {"Latin-1 legacy", true, "\xDC" "berweis.mbx"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row needs an empty directory, or the second would find the mailbox and description file
    // of the first.
    std::filesystem::remove_all(Dir());
    std::filesystem::create_directory(Dir());
    WriteFile(File("In.mbx"), message);
    if (row.legacy) {
      WriteFile(File("descmap.pce"),
                "In,In.mbx,S,U\r\nOut,Out.mbx,S,U\r\nTrash,Trash.mbx,S,U\r\n\xDC" "berweisungen,\xDC" "berweis.mbx,M,U\r\n");
      WriteFile(File(row.oldFile), "");
    } else {
      const CliResult made = Cli({"mailbox", "new", typed});
      ASSERT_EQ(made.status, 0) << made.err;
      // The leading newline ties the match to the start of a line, so the name cannot match as the
      // tail of a longer one.
      EXPECT_NE(ReadFile(File("descmap.pce")).find("\n" + typed + "," + row.oldFile + ",M,"), std::string::npos);
    }
    EXPECT_EQ(Cli({"mailboxes"}).out, "In\nOut\nTrash\n" + typed + "\n");
    EXPECT_NE(Cli({"--json", "mailboxes"}).out.find("{\"name\":\"" + typed + "\",\"path\":"), std::string::npos);

    // Only the ASCII letters differ in case here. In the legacy row the typed UTF-8 name must also
    // match one stored in Latin-1.
    const CliResult again = Cli({"mailbox", "new", "\xC3\x9C" "BERWEISUNGEN"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;

    const CliResult moved = Cli({"transfer", "In", "0", typed});
    ASSERT_EQ(moved.status, 0) << moved.err;
    // The mailbox was empty, so its file must now equal the message byte for byte, under the old
    // file name in either charset.
    EXPECT_EQ(ReadFile(File(row.oldFile)), message);
    EXPECT_NE(Cli({"list", typed}).out.find("Rechnung"), std::string::npos);

    // The dash (U+2014) does not exist in Latin-1, so the legacy entry cannot keep its old charset
    // after this rename.
    const CliResult renamed = Cli({"mailbox", "rename", typed, typed + " 2026 \xE2\x80\x94 Q4"});
    ASSERT_EQ(renamed.status, 0) << renamed.err;
    EXPECT_EQ(renamed.out, "In\nOut\nTrash\n" + typed + " 2026 \xE2\x80\x94 Q4\n");
    // The new name is UTF-8, and so is its file name, never cut inside a character.
    EXPECT_NE(ReadFile(File("descmap.pce")).find("\n" + typed + " 2026 \xE2\x80\x94 Q4,\xC3\x9C" "berwei.mbx,M,"),
              std::string::npos);
    EXPECT_EQ(ReadFile(File("\xC3\x9C" "berwei.mbx")), message);
    // Only the legacy row changes its file name here. In the other row the old and new names both
    // give the same eight-byte stem, so the old file rightly still exists.
    if (row.legacy) {
      EXPECT_FALSE(std::filesystem::exists(File(row.oldFile)));
    }
  }
}

// Messages that repeat the name of a mailbox or folder of an older system's mail directory (Latin-1 in its
// description file) show it on the terminal in UTF-8, as the window program shows it; so does a --json error.
TEST_F(MailboxCliTest, MessagesShowLatin1NamesInUtf8) {
  WriteFile(File("descmap.pce"), "In,In.mbx,S,U\r\nOut,Out.mbx,S,U\r\nTrash,Trash.mbx,S,U\r\n"
                                 "\xDC" "berweisungen,\xDC" "berweis.mbx,M,U\r\nB\xFC" "cher,B\xFC" "cher.fol,F,U\r\n");
  // The single message makes the delete ask its question, and leaves message 7 out of range for
  // the mark rows.
  WriteFile(File("\xDC" "berweis.mbx"), "From ???@??? Tue Mar 05 09:04:05 1996\r\nSubject: s\r\n\r\nbody\r\n");
  std::filesystem::create_directory(File("B\xFC" "cher.fol"));
  WriteFile(File("B\xFC" "cher.fol/descmap.pce"), "");
  const std::string mailbox = "\xC3\x9C" "berweisungen";  // as typed in a UTF-8 terminal
  const std::string folder = "B\xC3\xBC" "cher";
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Row> rows = {
      {{"--answer", "Deleting Mailbox=Cancel", "mailbox", "delete", mailbox}, 3,
       "[Deleting Mailbox] \"" + mailbox + "\" has stuff in it."},
      {{"mailbox", "move", folder, "/"}, 1, "[Tessel] \"" + folder + "\" is a folder; only mailboxes can be moved."},
      {{"mark", "read", mailbox, "7"}, 1, "The mailbox " + mailbox + " has no message 7."},
      {{"--json", "mark", "read", mailbox, "7"}, 1, "The mailbox " + mailbox + " has no message 7."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.err);
    const CliResult result = Cli(row.args);
    EXPECT_EQ(result.status, row.status);
    EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
    // A lone Latin-1 byte such as \xDC is not valid UTF-8, so this also catches a raw name outside
    // the fragment searched for above.
    EXPECT_TRUE(IsValidUtf8(result.err)) << result.err;
    // The expected object is built from the row's text without escaping and with status 1 fixed,
    // so a --json row must hold no quotes, leave out the "[Tessel] " prefix and expect status 1.
    if (row.args.front() == "--json") {
      EXPECT_EQ(result.out, "{\"error\":\"[Tessel] " + row.err + "\",\"status\":1}\n");
    }
  }
  // The cancelled delete and the refused move must have left both entries in place, in the order
  // of the description file.
  EXPECT_EQ(Cli({"mailboxes"}).out, "In\nOut\nTrash\n" + mailbox + "\n" + folder + "\n");
}

}  // namespace
}  // namespace tessel::test
