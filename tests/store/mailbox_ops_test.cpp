// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/Directories.h"
#include "app/MailDirLock.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/MailboxName.h"
#include "store/MailboxOps.h"
#include "store/StoreFixture.h"

namespace tessel::test {
namespace {

// Runs the operations that make, rename, move and remove mailboxes against real files in a test
// directory, and checks the places that must agree afterwards: the files, the list in descmap.pce,
// the tree in memory and the dialogs recorded by host_. Tree() flattens the shared tree into
// comparable lines, while RescannedTree() discards that tree and builds it again from disk, so a
// change made only in memory shows up as a difference. Later tests stop an operation with a
// refusal, a cancelled question, a write fault, an open window or a held lock, then look for
// traces of it. The encoding rules for names are also tested directly, without a mail directory.
class MailboxOpsTest : public StoreFixture {
 protected:
  // The tree is shared by the whole process, so it has to describe this test's directory before an
  // operation looks up a name in it.
  MailboxOpsTest() { RefreshTree(Dir()); }

  // The tree as lines "name|path relative to the mail directory", depth first.
  static void Flatten(const MailboxNode& node, const std::string& dir, std::vector<std::string>& out) {
    // A parent is written before its children, so comparing two results also compares the order of
    // entries. The substr call relies on child paths beginning with dir, including its final
    // slash.
    for (const auto& child : node.children) {
      out.push_back(child.name + "|" + child.path.substr(dir.size()));
      Flatten(child, dir, out);
    }
  }
  std::vector<std::string> Tree() const {
    std::vector<std::string> out;
    Flatten(MailboxTree(), Dir(), out);
    return out;
  }
  // The tree read afresh from the files, as a restart reads it.
  std::vector<std::string> RescannedTree() const {
    // Open tables of contents are closed before the tree is dropped, so the new tree comes from
    // the files alone. The method is const but replaces shared state: don't use node or CTocDoc
    // pointers taken before the call.
    CloseAllTocs();
    ResetMailboxTree();
    RefreshTree(Dir());
    return Tree();
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }
  // The folder is given relative to the mail directory and needs its trailing slash, as in
  // "WorkStuf.fol/", because the file name is simply appended.
  std::string Map(const std::string& folder = "") const { return ReadFile(File(folder + "descmap.pce")); }
  // The expected lists start with these three rows. The third field tells kinds of entry apart: S
  // here, M for a mailbox made by a test and F for a folder.
  static constexpr const char* kFixed = "In,In.mbx,S,U\r\nOut,Out.mbx,S,U\r\nTrash,Trash.mbx,S,U\r\n";
};

TEST_F(MailboxOpsTest, MadeRenamedMovedAndRemovedMailboxKeepsListsAndFilesInStep) {
  ASSERT_EQ(NewMailbox(Dir(), "Friends", false), MailboxOpResult::Done);
  std::string work;
  ASSERT_EQ(NewMailbox(Dir(), "Work Stuff", true, &work), MailboxOpResult::Done);
  // The stem drops the space and stops at eight bytes, so "Work Stuff" becomes "WorkStuf". The
  // returned path ends in a slash, while the list stores the folder without one.
  EXPECT_EQ(work, File("WorkStuf.fol/"));
  EXPECT_EQ(Map(), std::string(kFixed) + "Friends,Friends.mbx,M,U\r\nWork Stuff,WorkStuf.fol,F,U\r\n");
  EXPECT_EQ(Map("WorkStuf.fol/"), "");
  EXPECT_TRUE(Exists("Friends.mbx") && Exists("Friends.toc"));

  // The file follows a new stem; the table of contents keeps the new name for a re-scan without the list.
  ASSERT_EQ(RenameMailbox(Dir(), "Friends", "Old Pals"), MailboxOpResult::Done);
  EXPECT_FALSE(Exists("Friends.mbx") || Exists("Friends.toc"));
  EXPECT_TRUE(Exists("OldPals.mbx") && Exists("OldPals.toc"));
  // The name is read from byte 8 of the table of contents; the length 8 is that of "Old Pals".
  EXPECT_EQ(ReadFile(File("OldPals.toc")).substr(8, 8), std::string("Old Pals"));
  EXPECT_EQ(Map(), std::string(kFixed) + "Old Pals,OldPals.mbx,M,U\r\nWork Stuff,WorkStuf.fol,F,U\r\n");
  EXPECT_EQ(Tree(), RescannedTree());

  // A move touches two lists: the entry must leave the top one and appear in the folder's, and
  // both files must change directory with it.
  ASSERT_EQ(MoveMailbox(Dir(), "Old Pals", work), MailboxOpResult::Done);
  EXPECT_TRUE(Exists("WorkStuf.fol/OldPals.mbx") && Exists("WorkStuf.fol/OldPals.toc"));
  EXPECT_FALSE(Exists("OldPals.mbx") || Exists("OldPals.toc"));
  EXPECT_EQ(Map(), std::string(kFixed) + "Work Stuff,WorkStuf.fol,F,U\r\n");
  EXPECT_EQ(Map("WorkStuf.fol/"), "Old Pals,OldPals.mbx,M,U\r\n");
  // Copied before the re-scan, since RescannedTree() replaces the tree that Tree() reads.
  const std::vector<std::string> moved = Tree();
  EXPECT_EQ(moved, (std::vector<std::string>{"In|In.mbx", "Out|Out.mbx", "Trash|Trash.mbx", "Work Stuff|WorkStuf.fol/",
                                             "Old Pals|WorkStuf.fol/OldPals.mbx"}));
  EXPECT_EQ(RescannedTree(), moved);

  // An empty mailbox goes without a question.
  ASSERT_EQ(RemoveMailboxes(work, {"Old Pals"}), MailboxOpResult::Done);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(host_.Dialogs().empty()) << host_.DialogTexts().front();
  EXPECT_FALSE(Exists("WorkStuf.fol/OldPals.mbx") || Exists("WorkStuf.fol/OldPals.toc"));
  EXPECT_EQ(Map("WorkStuf.fol/"), "");
  ASSERT_EQ(RemoveMailboxes(Dir(), {"Work Stuff"}), MailboxOpResult::Done);
  EXPECT_FALSE(Exists("WorkStuf.fol"));
  EXPECT_EQ(Map(), kFixed);
  EXPECT_EQ(RescannedTree(), (std::vector<std::string>{"In|In.mbx", "Out|Out.mbx", "Trash|Trash.mbx"}));
}

// The rows run one after another on the same directory, and the list is compared with one copy
// taken at the start. A row that changed something would therefore fail at once.
TEST_F(MailboxOpsTest, RefusalsKeepEverythingAsItWas) {
  ASSERT_EQ(NewMailbox(Dir(), "Friends", false), MailboxOpResult::Done);
  ASSERT_EQ(NewMailbox(Dir(), "Work", true), MailboxOpResult::Done);
  const std::string map = Map();
  struct Row {
    const char* name;
    // The operation is stored and not run while the table is built, so the loop can clear the
    // recorded dialogs first and match the message to its row.
    std::function<MailboxOpResult()> op;
    const char* text;  // the one message shown; empty for none
  };
  const std::string dir = Dir();
  const std::string work = File("Work.fol/");
  // Mailboxes and folders share one set of names, compared without regard to ASCII case, so a
  // folder "FRIENDS" collides with the mailbox "Friends". One "&" is enough for a refusal, and 32
  // characters is the first length over the limit. Moving "Friends" to the folder it is already in
  // meets its own entry and counts as a name in use.
  const std::vector<Row> rows = {
      {"empty name", [&] { return NewMailbox(dir, "", false); }, ""},
      {"comma", [&] { return NewMailbox(dir, "a,b", false); },
       "Mailbox names cannot contain the characters \"&&\" or \",\"."},
      {"ampersand in a rename", [&] { return RenameMailbox(dir, "Friends", "R&D"); },
       "Mailbox names cannot contain the characters \"&&\" or \",\"."},
      {"name in use, other case", [&] { return NewMailbox(dir, "FRIENDS", true); },
       "The mailbox/folder \"FRIENDS\" already exists."},
      {"fixed name in use", [&] { return NewMailbox(dir, "trash", false); },
       "The mailbox/folder \"trash\" already exists."},
      {"rename onto another entry", [&] { return RenameMailbox(dir, "Friends", "work"); },
       "The mailbox/folder \"work\" already exists."},
      {"too long", [&] { return NewMailbox(dir, std::string(32, 'x'), false); },
       "Mailbox names can have at most 31 characters."},
      {"rename In", [&] { return RenameMailbox(dir, "In", "Inbox"); },
       "\"In\" is one of the mailboxes In, Out and Trash, which cannot be renamed, removed or moved."},
      {"remove Out", [&] { return RemoveMailboxes(dir, {"Out"}); },
       "\"Out\" is one of the mailboxes In, Out and Trash, which cannot be renamed, removed or moved."},
      {"move Trash", [&] { return MoveMailbox(dir, "Trash", work); },
       "\"Trash\" is one of the mailboxes In, Out and Trash, which cannot be renamed, removed or moved."},
      {"move a folder", [&] { return MoveMailbox(dir, "Work", work); },
       "\"Work\" is a folder; only mailboxes can be moved."},
      {"move into its own folder", [&] { return MoveMailbox(dir, "Friends", dir); },
       "The mailbox/folder \"Friends\" already exists."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host_.ClearRecords();
    EXPECT_EQ(row.op(), MailboxOpResult::Refused);
    const std::vector<std::string> texts = host_.DialogTexts();
    // An empty expected text means a silent refusal. Otherwise the whole list is compared, so a
    // second message would fail the row too.
    if (*row.text) {
      EXPECT_EQ(texts, std::vector<std::string>{row.text});
    } else {
      EXPECT_TRUE(texts.empty());
    }
    EXPECT_EQ(Map(), map);
  }
  EXPECT_TRUE(Exists("Friends.mbx") && Exists("Work.fol/descmap.pce"));
}

// The old and new names are equal when case is ignored, so the check for a name in use must not
// count the entry being renamed.
TEST_F(MailboxOpsTest, RenameThatChangesOnlyTheCaseRenamesTheFile) {
  ASSERT_EQ(NewMailbox(Dir(), "friends", false), MailboxOpResult::Done);
  ASSERT_EQ(RenameMailbox(Dir(), "friends", "Friends"), MailboxOpResult::Done);
  EXPECT_TRUE(host_.Dialogs().empty());
  EXPECT_TRUE(Exists("Friends.mbx") && Exists("Friends.toc"));
  // This needs a file system that tells case apart; elsewhere the old spelling would still find
  // the renamed file.
  EXPECT_FALSE(Exists("friends.mbx"));
  EXPECT_EQ(Map(), std::string(kFixed) + "Friends,Friends.mbx,M,U\r\n");
  // A name with the same stem keeps the file.
  ASSERT_EQ(RenameMailbox(Dir(), "Friends", "Fri: ends"), MailboxOpResult::Done);
  // Without the colon and the space, "Fri: ends" gives the stem "Friends" again, so only the first
  // field of the row changes.
  EXPECT_EQ(Map(), std::string(kFixed) + "Fri: ends,Friends.mbx,M,U\r\n");
  EXPECT_TRUE(Exists("Friends.mbx") && Exists("Friends.toc"));
}

// An open table of contents keeps the paths of its files, so renaming the folder above it must
// update those paths as well as the directory.
TEST_F(MailboxOpsTest, RenamedFolderTakesItsOpenMailboxesAlong) {
  std::string work;
  ASSERT_EQ(NewMailbox(Dir(), "Work", true, &work), MailboxOpResult::Done);
  ASSERT_EQ(NewMailbox(work, "Alpha", false), MailboxOpResult::Done);
  WriteFile("Work.fol/Alpha.mbx", Message("From: a@b\r\nSubject: one\r\n"));
  CTocDoc* alpha = OpenToc(File("Work.fol/Alpha.mbx"), "Alpha");
  ASSERT_NE(alpha, nullptr);
  ASSERT_EQ(RenameMailbox(Dir(), "Work", "Jobs"), MailboxOpResult::Done);
  EXPECT_EQ(alpha->MBFilename(), File("Jobs.fol/Alpha.mbx"));
  EXPECT_EQ(alpha->TocFilename(), File("Jobs.fol/Alpha.toc"));
  // Writing after the rename shows that the open document really uses its new path; the next check
  // makes sure that the old folder has not come back.
  ASSERT_TRUE(alpha->WriteToc());
  EXPECT_FALSE(Exists("Work.fol"));
  // The 18 characters end just after "M,", which leaves the last field out of the comparison.
  EXPECT_EQ(Map("Jobs.fol/").substr(0, 18), "Alpha,Alpha.mbx,M,");
  // The lookup uses the shown names "Jobs" and "Alpha", not the file names with their extensions.
  EXPECT_NE(FindMailboxByName("Jobs/Alpha"), nullptr);
}

TEST_F(MailboxOpsTest, RemovingWhatHoldsMailAsksFirst) {
  std::string work;
  ASSERT_EQ(NewMailbox(Dir(), "Work", true, &work), MailboxOpResult::Done);
  ASSERT_EQ(NewMailbox(work, "Alpha", false), MailboxOpResult::Done);
  for (const char* name : {"Full", "Fuller", "Empty"}) ASSERT_EQ(NewMailbox(Dir(), name, false), MailboxOpResult::Done);
  WriteFile("Full.mbx", Message("From: a@b\r\nSubject: one\r\n"));
  WriteFile("Fuller.mbx", Message("From: a@b\r\nSubject: two\r\n"));
  // "Alpha" holds no mail, yet its folder brings up the question: a folder with an entry in it
  // counts as having stuff in it.
  const std::string question =
      "\"Work\" has stuff in it.  You can't undo the removal.\nMessages will NOT be put in the Trash.\nRemove it "
      "anyway?";

  host_.AnswerCaption("Deleting Mailbox", {kButtonCancel});
  // Names are handled in the order given. "Empty" goes without a question, "Work" asks, and Cancel
  // ends the run before "Full" is reached, so just one question is recorded and the first removal
  // stands.
  EXPECT_EQ(RemoveMailboxes(Dir(), {"Empty", "Work", "Full"}), MailboxOpResult::Cancelled);
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{question});
  EXPECT_FALSE(Exists("Empty.mbx")) << "removed before the question stays removed";
  EXPECT_TRUE(Exists("Work.fol/Alpha.mbx") && Exists("Full.mbx"));

  host_.ClearRecords();
  host_.AnswerCaption("Deleting Mailbox", {kRemoveAllButton});
  // The answer given for "Work" also covers "Full" and "Fuller", which hold mail and would
  // otherwise ask in turn.
  EXPECT_EQ(RemoveMailboxes(Dir(), {"Work", "Full", "Fuller"}), MailboxOpResult::Done);
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{question}) << "Remove all asks no more";
  EXPECT_FALSE(Exists("Work.fol") || Exists("Full.mbx") || Exists("Full.toc") || Exists("Fuller.mbx"));
  EXPECT_EQ(Map(), kFixed);
  EXPECT_EQ(RescannedTree(), (std::vector<std::string>{"In|In.mbx", "Out|Out.mbx", "Trash|Trash.mbx"}));
}

TEST_F(MailboxOpsTest, ListenersHearEveryChangeAndNamesFindEntries) {
  int changes = 0;
  const int id = AddMailboxTreeListener([&] { ++changes; });
  std::string work;
  ASSERT_EQ(NewMailbox(Dir(), "Work", true, &work), MailboxOpResult::Done);
  ASSERT_EQ(NewMailbox(work, "Alpha", false), MailboxOpResult::Done);
  EXPECT_EQ(NewMailbox(work, "alpha", false), MailboxOpResult::Refused);
  ASSERT_EQ(MoveMailbox(work, "Alpha", Dir()), MailboxOpResult::Done);
  RemoveMailboxTreeListener(id);
  ASSERT_EQ(RemoveMailboxes(Dir(), {"Alpha"}), MailboxOpResult::Done);
  // The three are making "Work", making "Alpha" and moving "Alpha", which counts once although two
  // folders change. The refused "alpha" reports nothing, and the last removal comes after the
  // listener is gone.
  EXPECT_EQ(changes, 3);
  // Lookup ignores ASCII case and accepts a trailing slash; a slash alone means the root of the
  // tree.
  ASSERT_NE(FindTreeNode("work/"), nullptr);
  EXPECT_EQ(FindTreeNode("work/")->path, work);
  EXPECT_EQ(FindTreeNode("/"), &MailboxTree());
  EXPECT_EQ(FindTreeNode("Work/Alpha"), nullptr);
  EXPECT_EQ(FindFolderByPath(work), FindTreeNode("Work"));
}

// A mail directory of an older system holds Latin-1 names; names made today are UTF-8. Both spellings of a
// name are the same name: either finds the entry, and neither may be made beside the other.
TEST_F(MailboxOpsTest, LatinOneAndUtf8SpellingsAreTheSameName) {
  // The literal is split because a hex escape takes in as many hex digits as follow, and the "b"
  // and "e" of the name would be read as part of it.
  const std::string latin1 = "\xDC" "berweisungen";
  const std::string utf8 = "\xC3\x9C" "berweisungen";
  // The entry is written straight into the list, as an older system would have left it. The
  // lookups below must find it although the test does not call RefreshTree itself.
  WriteFile("descmap.pce", std::string(kFixed) + latin1 + ",\xDC" "berweis.mbx,M,U\r\n");
  WriteFile("\xDC" "berweis.mbx", "");
  std::string work;
  ASSERT_EQ(NewMailbox(Dir(), "Work", true, &work), MailboxOpResult::Done);
  // A name has to be unique only within its folder, so the same name can be made here while the
  // top folder has it in Latin-1.
  ASSERT_EQ(NewMailbox(work, utf8, false), MailboxOpResult::Done);
  host_.ClearRecords();

  for (const std::string& name : {latin1, utf8, std::string("\xC3\x9C" "BERWEISUNGEN")}) {
    SCOPED_TRACE(name);
    ASSERT_NE(FindMailboxByName(name), nullptr);
    // Whichever spelling is asked for, the path keeps the Latin-1 bytes that the file has on disk.
    EXPECT_EQ(FindMailboxByName(name)->path, File("\xDC" "berweis.mbx"));
    EXPECT_EQ(FindTreeNode(name), FindMailboxByName(name));
    EXPECT_EQ(NewMailbox(Dir(), name, false), MailboxOpResult::Refused);
    EXPECT_EQ(host_.DialogTexts().size(), 1u);
    host_.ClearRecords();
  }
  // Bytes first: a folder's own spelling is found as it is.
  ASSERT_NE(FindMailboxByName("Work/" + utf8), nullptr);
  EXPECT_EQ(FindMailboxByName("Work/" + latin1), FindMailboxByName("Work/" + utf8));
  EXPECT_EQ(MoveMailbox(work, utf8, Dir()), MailboxOpResult::Refused) << "the top folder has that name";
  // The entry is stored in Latin-1 but addressed in UTF-8, so the rename has to match names as the
  // lookup does.
  EXPECT_EQ(RenameMailbox(Dir(), utf8, "Ablage"), MailboxOpResult::Done);
  EXPECT_TRUE(Exists("Ablage.mbx"));
  EXPECT_EQ(Map(), std::string(kFixed) + "Ablage,Ablage.mbx,M,U\r\nWork,Work.fol,F,U\r\n");
}

TEST_F(MailboxOpsTest, Utf8FileNamesAreNeverCutInsideACharacter) {
  // The order of the rows matters, as the files stay from row to row. Four "ä" fill the eight
  // bytes of the second row's stem. The third row would get the same stem, so it needs a digit:
  // seven bytes are left, three "ä" take six, and "1" makes seven in all.
  const struct {
    std::string name, file;
  } rows[] = {
      {"\xC3\x84rger\xE2\x82\xAC\xE2\x82\xAC", "\xC3\x84rger.mbx"},          // "Ärger€€": the euro would end at byte 9
      {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4.mbx"},  // "äääää"
      {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", "\xC3\xA4\xC3\xA4\xC3\xA4" "1.mbx"},  // the same stem, numbered
      {"\xDC" "berweisungen", "\xDC" "berweis.mbx"},                       // Latin-1 keeps its 8 bytes
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    std::string path;
    ASSERT_EQ(NewMailbox(Dir(), row.name, false, &path), MailboxOpResult::Done);
    EXPECT_EQ(path, File(row.file));
  }
}

// A name that is not well-formed UTF-8 is converted byte by byte from Latin-1, so C0 AF becomes C3
// 80 C2 AF. In a path, each part is judged separately; judged as a whole, the last row would have
// its correct UTF-8 part encoded a second time.
TEST(MailboxNameTest, NamesAreUtf8WhenWellFormedElseLatinOne) {
  const struct {
    std::string stored, utf8;
  } rows[] = {
      {"Work", "Work"},
      {"\xC3\x9C" "ber", "\xC3\x9C" "ber"},                        // UTF-8 stays
      {"\xDC" "ber", "\xC3\x9C" "ber"},                            // Latin-1
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                            // an overlong form is not UTF-8
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},                // nor is a surrogate
      {"M\xC3", "M\xC3\x83"},                                      // nor a cut character
      {"\xC4rchiv/\xC3\x9C" "ber", "\xC3\x84rchiv/\xC3\x9C" "ber"},  // each name of a path by itself
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    EXPECT_EQ(MailboxNameUtf8(row.stored), row.utf8);
    EXPECT_TRUE(SameMailboxName(row.stored, row.utf8));
  }
  EXPECT_TRUE(SameMailboxName("\xDC" "BER", "\xC3\x9C" "ber"));
  EXPECT_FALSE(SameMailboxName("\xDC" "ber", "\xC3\xBC" "ber")) << "only ASCII letters ignore their case";
}

// Each operation changes several files, so a failed write part-way must undo what was already
// done. Both rows share one list copy taken beforehand, which also shows whether the first row
// left anything for the second.
TEST_F(MailboxOpsTest, FailedWritesLeaveNoHalfDoneChange) {
  ASSERT_EQ(NewMailbox(Dir(), "Friends", false), MailboxOpResult::Done);
  std::string work;
  ASSERT_EQ(NewMailbox(Dir(), "Work", true, &work), MailboxOpResult::Done);
  const std::string map = Map();
  const std::string blocker = TempDirectory() + "descmap.tmp";
  struct Row {
    const char* name;
    std::function<void()> fault;
  };
  const std::vector<Row> rows = {
      {"the table of contents cannot be written", [] { BufferedFile::SetWriteFaultForTest(WriteFault{0}); }},
      // The description file is written under a temporary name first; a directory there stops that.
      {"the description file cannot be written", [&] { std::filesystem::create_directory(blocker); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The fault stays in force for the four operations that follow, so each of them meets it.
    row.fault();
    EXPECT_EQ(NewMailbox(Dir(), "Other", false), MailboxOpResult::Failed);
    EXPECT_EQ(NewMailbox(Dir(), "Folder", true), MailboxOpResult::Failed);
    EXPECT_EQ(RenameMailbox(Dir(), "Friends", "Pals"), MailboxOpResult::Failed);
    EXPECT_EQ(MoveMailbox(Dir(), "Friends", work), MailboxOpResult::Failed);
    // Both faults are cleared whichever row set one; removing a path that does not exist is
    // harmless. The write fault is static state and would otherwise reach the next row and later
    // tests.
    BufferedFile::SetWriteFaultForTest(std::nullopt);
    std::filesystem::remove(blocker);
    EXPECT_EQ(Map(), map);
    EXPECT_FALSE(Exists("Other.mbx") || Exists("Other.toc") || Exists("Folder.fol") || Exists("Pals.mbx") ||
                 Exists("Pals.toc"));
    EXPECT_TRUE(Exists("Friends.mbx") && Exists("Friends.toc"));
    EXPECT_FALSE(Exists("Work.fol/Friends.mbx") || Exists("Work.fol/Friends.toc"));
    EXPECT_EQ(Map("Work.fol/"), "");
    EXPECT_FALSE(host_.Dialogs().empty()) << "the user is told";
    host_.ClearRecords();
  }
  // The re-scan comes last because it starts from the files, where a leftover could show up as an
  // extra entry.
  EXPECT_EQ(RescannedTree(), (std::vector<std::string>{"In|In.mbx", "Out|Out.mbx", "Trash|Trash.mbx",
                                                       "Friends|Friends.mbx", "Work|Work.fol/"}));
}

TEST_F(MailboxOpsTest, MailboxStillShownInAWindowIsNotDeleted) {
  ASSERT_EQ(NewMailbox(Dir(), "Friends", false), MailboxOpResult::Done);
  CTocDoc* toc = OpenToc(File("Friends.mbx"), "Friends");
  ASSERT_NE(toc, nullptr);
  TocObserver view;
  // The observer plays the part of an open window. While it is attached, removal fails with a
  // message and the mailbox file stays.
  toc->AddObserver(&view);
  EXPECT_EQ(RemoveMailboxes(Dir(), {"Friends"}), MailboxOpResult::Failed);
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{"\"" + File("Friends.mbx") + "\" could not be deleted."});
  EXPECT_TRUE(Exists("Friends.mbx"));
  // The windowed program closes the window first.
  SetCloseMailboxWindowsHook([&](CTocDoc& doc) {
    // The hook must detach the observer before it returns true, because the removal goes ahead on
    // that answer.
    doc.RemoveObserver(&view);
    return true;
  });
  EXPECT_EQ(RemoveMailboxes(Dir(), {"Friends"}), MailboxOpResult::Done);
  // The hook refers to local variables of this test, so it is taken out before they go out of
  // scope.
  SetCloseMailboxWindowsHook({});
  EXPECT_FALSE(Exists("Friends.mbx") || Exists("Friends.toc"));
  EXPECT_EQ(OpenToc(File("Friends.mbx"), {}, false, true), nullptr);
}

// While another program holds the mail directory (its own open of the lock file, as another process has), the
// tree is not changed: that program may be writing the same description file. The user is told.
TEST_F(MailboxOpsTest, ChangesBesideAnotherWriterAreNotMade) {
  ASSERT_EQ(NewMailbox(Dir(), "Friends", false), MailboxOpResult::Done);
  // With a wait of zero the operations give up at once, which keeps the test from pausing at each
  // of the three calls.
  SetIniString(setting::MailDirLockWait, "0");
  const std::string before = Map();
  // A flock lock belongs to the open file description, so a second open conflicts even within the
  // same process and can stand in for another program.
  const int other = ::open(File(kMailDirLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // This call would block if the earlier NewMailbox still held the lock, so it also relies on
  // operations releasing it when they finish.
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  EXPECT_EQ(NewMailbox(Dir(), "Work", false), MailboxOpResult::Failed);
  EXPECT_EQ(RenameMailbox(Dir(), "Friends", "Pals"), MailboxOpResult::Failed);
  EXPECT_EQ(RemoveMailboxes(Dir(), {"Friends"}), MailboxOpResult::Failed);
  EXPECT_EQ(Map(), before);
  EXPECT_TRUE(Exists("Friends.mbx") && !Exists("Work.mbx"));
  EXPECT_FALSE(host_.DialogTexts().empty()) << "the user is told that Tessel is busy";
  ::close(other);
  // Closing the descriptor released the lock. The same rename now succeeds, so the lock alone had
  // stopped it.
  EXPECT_EQ(RenameMailbox(Dir(), "Friends", "Pals"), MailboxOpResult::Done);
}

}  // namespace
}  // namespace tessel::test
