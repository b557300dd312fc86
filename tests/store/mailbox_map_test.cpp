// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/StoreFixture.h"

namespace tessel::test {
namespace {

using MailboxMapTest = StoreFixture;

// The mailbox tree is held on disk as one descmap.pce per folder, with lines of name, file, kind
// (S, M or F) and unread state (Y, N or U). RefreshTree brings these lists and the tree in memory
// in line with the files it finds, and makes the three system mailboxes in a new directory.
// CMailboxMap handles the list of a single folder: loading, sorted adding, choosing file names and
// writing. Unread marks go through the path and change the lists of the folders above as well.
TEST_F(MailboxMapTest, NewMailDirectoryGetsTheThreeMailboxes) {
  RefreshTree(Dir());
  for (const char* name : {"In.mbx", "Out.mbx", "Trash.mbx"}) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(::stat(File(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(ReadFile(File("descmap.pce")), "In,In.mbx,S,U\r\nOut,Out.mbx,S,U\r\nTrash,Trash.mbx,S,U\r\n");
  const MailboxNode& tree = MailboxTree();
  ASSERT_EQ(tree.children.size(), 3u);
  EXPECT_EQ(tree.children[2].kind, EntryKind::Trash);
  EXPECT_EQ(tree.children[2].path, File("Trash.mbx"));
}

TEST_F(MailboxMapTest, FilesAddedByHandAreListed) {
  std::filesystem::create_directories(File("Work.fol"));
  WriteFile("FRIENDS.mbx", "");
  WriteFile("Named.mbx", "");
  // The header must have its full size to count as one. The name goes in at byte 8, and the zero
  // bytes left behind it end the text.
  std::string toc(kTocHeaderSize, '\0');
  toc.replace(8, 12, "Old Comrades");
  WriteFile("Named.toc", toc);
  WriteFile("Work.fol/Alpha.mbx", "");
  WriteFile("notes.txt", "");
  // Files not yet in a list are added behind the system mailboxes. The name comes from the .toc
  // header if there is one, as for "Old Comrades", and from the file name otherwise; notes.txt is
  // passed over because of its extension.
  RefreshTree(Dir());
  EXPECT_EQ(ReadFile(File("descmap.pce")),
            "In,In.mbx,S,U\r\nOut,Out.mbx,S,U\r\nTrash,Trash.mbx,S,U\r\nFRIENDS,FRIENDS.mbx,M,U\r\n"
            "Old Comrades,Named.mbx,M,U\r\nWork,Work.fol,F,U\r\n");
  EXPECT_EQ(ReadFile(File("Work.fol/descmap.pce")), "Alpha,Alpha.mbx,M,U\r\n");
  // Names along the path are joined by a slash and match in either case, so "work/ALPHA" finds
  // Work/Alpha.
  const MailboxNode* alpha = FindMailboxByName("work/ALPHA");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->path, File("Work.fol/Alpha.mbx"));
  EXPECT_EQ(MailboxDisplayPath(File("Work.fol/Alpha.mbx")), "Work/Alpha");
  EXPECT_EQ(FindMailboxByName("Work"), nullptr) << "a folder is no mailbox";
  EXPECT_EQ(FindMailboxByName("Old Comrades")->path, File("Named.mbx"));
}

// A bad line is dropped on its own and the rest of the file still counts. Kind and unread letters
// may be in lower case, and a missing unread field reads as unknown, as for Projects. A line of
// kind S is kept only for a system mailbox, so Bogus goes.
TEST_F(MailboxMapTest, DescriptionLinesAreReadOrSkipped) {
  WriteFile("descmap.pce",
            "Friends,FRIENDS.MBX,M,N\r\n"
            "Bogus,BOGUS.MBX,S,U\r\n"
            "In,In.mbx,s,y\r\n"
            "Short,SHORT.MBX\r\n"
            "Odd,ODD.MBX,X,U\r\n"
            "Projects,PROJECTS.FOL,F\r\n"
            // A file name is a name inside this folder: a line that names a file elsewhere is dropped.
            "Escape,../../outside.mbx,M,U\r\n"
            "Rooted,/etc/passwd,M,U\r\n"
            "Parent,..,F,U\r\n"
            "Self,.,F,U\r\n"
            "Nameless,,M,U\r\n"
            "\r\n");
  CMailboxMap map(Dir());
  ASSERT_TRUE(map.LoadMap());
  std::vector<std::string> lines;
  for (const auto& e : map.Entries())
    lines.push_back(e.name + "," + e.fileName + "," + std::to_string(static_cast<int>(e.kind)) + "," +
                    std::to_string(static_cast<int>(e.unread)));
  // The order is that of the map, by kind first, and not that of the file, where Friends comes
  // before In.
  EXPECT_EQ(lines, (std::vector<std::string>{"In,In.mbx,0,1", "Friends,FRIENDS.MBX,3,2", "Projects,PROJECTS.FOL,4,0"}));
}

// The stem is made of the letters and digits of the name, cut to eight characters. If that file
// name is taken, the last character gives way to a number: "Project: Alpha/Beta" becomes ProjectA,
// and the next two with the same stem become Project1 and Project2. The extension is part of the
// comparison, so Tax.mbx and Tax.fol can stand side by side.
TEST_F(MailboxMapTest, FileNamesAreChosenFromTheName) {
  CMailboxMap map(Dir());
  struct Row {
    const char* name;
    EntryKind kind;
    const char* file;
  };
  const std::vector<Row> rows = {
      {"Project: Alpha/Beta", EntryKind::Mailbox, "ProjectA.mbx"},
      {"Project: Alpha/Gamma", EntryKind::Mailbox, "Project1.mbx"},
      {"ProjectA", EntryKind::Mailbox, "Project2.mbx"},
      {"Tax", EntryKind::Mailbox, "Tax.mbx"},
      {"Tax", EntryKind::Folder, "Tax.fol"},
      {"a.b c", EntryKind::Mailbox, "abc.mbx"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MapEntry entry{row.name, "", row.kind, UnreadState::Unknown};
    ASSERT_TRUE(map.ChooseFileName(entry));
    EXPECT_EQ(entry.fileName, row.file);
    // The file is created and the entry added, so that the rows below find the name taken both on
    // disk and in the map.
    WriteFile(entry.fileName, "");
    map.AddEntry(entry);
  }
  EXPECT_EQ(map.RenameEntry("Project: Alpha/Gamma", "Project: Alpha/Delta"), "Project1.mbx") << "same stem keeps its name";
  // "Taxes2026" has nine characters and is cut to eight, which gives Taxes202. Both a mailbox and
  // a folder are called Tax here, and the mailbox is the one renamed.
  EXPECT_EQ(map.RenameEntry("Tax", "Taxes 2026"), "Taxes202.mbx");
  EXPECT_EQ(map.RenameEntry("Nobody", "x"), std::nullopt);
}

// Entries are added out of order, so the expected list shows that AddEntry puts each in its place:
// system mailboxes, then mailboxes, then folders.
TEST_F(MailboxMapTest, EntriesStaySortedByKindThenName) {
  CMailboxMap map(Dir());
  map.AddEntry({"zeta", "Z.mbx", EntryKind::Mailbox, UnreadState::Unknown});
  map.AddEntry({"Folder", "F.fol", EntryKind::Folder, UnreadState::Unknown});
  map.AddEntry({"Alpha", "A.mbx", EntryKind::Mailbox, UnreadState::Unknown});
  map.AddEntry({"Trash", "Trash.mbx", EntryKind::Trash, UnreadState::Unknown});
  map.AddEntry({"beta", "B.mbx", EntryKind::Mailbox, UnreadState::Unknown});
  std::vector<std::string> names;
  for (const auto& e : map.Entries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Trash", "Alpha", "beta", "zeta", "Folder"}));
}

TEST_F(MailboxMapTest, UnreadMarksReachTheFoldersAlongThePath) {
  std::filesystem::create_directories(File("Work.fol"));
  WriteFile("Work.fol/Alpha.mbx", Message("From: a@b\r\n"));
  // The lists must exist before a mark is set, since the mark is written into their lines.
  RefreshTree(Dir());
  SetUnreadMark(File("Work.fol/Alpha.mbx"), UnreadState::Recent);
  EXPECT_EQ(ReadFile(File("Work.fol/descmap.pce")), "Alpha,Alpha.mbx,M,Y\r\n");
  EXPECT_NE(ReadFile(File("descmap.pce")).find("Work,Work.fol,F,Y\r\n"), std::string::npos);
  // Alpha is the only mailbox in Work, so once its mark is gone the folder's mark goes too.
  SetUnreadMark(File("Work.fol/Alpha.mbx"), UnreadState::None);
  EXPECT_NE(ReadFile(File("descmap.pce")).find("Work,Work.fol,F,N\r\n"), std::string::npos);
}

TEST_F(MailboxMapTest, FailedWriteKeepsTheOldDescription) {
  RefreshTree(Dir());
  const std::string before = ReadFile(File("descmap.pce"));
  CMailboxMap map(Dir());
  ASSERT_TRUE(map.LoadMap());
  map.AddEntry({"New", "New.mbx", EntryKind::Mailbox, UnreadState::Unknown});
  // The fault belongs to the class and not to one file, so it would also hit later writes and is
  // taken back right after the attempt.
  BufferedFile::SetWriteFaultForTest(WriteFault{10});
  EXPECT_FALSE(map.WriteMap());
  BufferedFile::SetWriteFaultForTest(std::nullopt);
  // A failed write must leave the former list whole, neither cut short nor half replaced, because
  // the mailbox names and marks are read from it.
  EXPECT_EQ(ReadFile(File("descmap.pce")), before);
}

}  // namespace
}  // namespace tessel::test
