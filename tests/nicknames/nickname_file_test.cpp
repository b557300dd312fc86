// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "file/Log.h"
#include "nicknames/NicknameExpansion.h"
#include "nicknames/NicknameFile.h"
#include "nicknames/NicknamesDoc.h"
#include "nicknames/RecipientList.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Drives the nickname book through its two files, the text NNdbase.txt and the index NNdbase.toc,
// from loading and lookup to edits, saves and repair. Most tests write one or both files by hand,
// open the book with Reopen, fetch values through a lookup or Walk, and then compare the values,
// the dialogs and the bytes on disk. The book and the recipient list are shared by the whole
// process, so the fixture resets them before each test. File times matter as well, since an index
// counts as current only in relation to its text.
class NicknameFileTest : public test::MailDirFixture {
 protected:
  // The book and the recipient list are reached through free functions and would outlive a test,
  // so both are put back to an empty state before anything is written to the directory.
  NicknameFileTest() {
    CloseNicknames();
    TheRecipientList() = RecipientList();
  }
  // Runs before the base fixture is destroyed, so the book is closed while that fixture still
  // exists.
  ~NicknameFileTest() override { CloseNicknames(); }

  std::string Text() const { return File("NNdbase.txt"); }
  std::string Index() const { return File("NNdbase.toc"); }
  // A book of its own for each row: the previous row's index may carry the same time stamp as the new
  // text when both are written within one tick of the file system's clock, and would then look current.
  void NewBook(const std::string& text) {
    ::unlink(Index().c_str());
    WriteFile("NNdbase.txt", text);
  }

  /// Opens the main file afresh, as the next start of the program would.
  NicknameFile& Reopen() {
    // Without the close, the load could go on with the book already in memory and the files would
    // not be read again. No test uses a reference from an earlier call once it has called this
    // again.
    CloseNicknames();
    // The tests with a broken or unreadable text file come through here too, so a true result does
    // not mean that the book was read whole. Those failures show in the dialogs, in incomplete()
    // and in a refused save.
    EXPECT_TRUE(LoadNicknames());
    return NicknamesDoc()->MainFile();
  }

  /// Makes a file look older than now by `seconds`.
  static void Age(const std::string& path, int seconds) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  /// Makes the index look written `seconds` after the text file.
  void IndexNewerBy(int seconds) {
    // Counts from the text file's own time stamp and not from the clock, so the distance between
    // the two files is exact however long the test takes. An ASSERT that fails here leaves only
    // this helper, and the test goes on.
    struct stat st {};
    ASSERT_EQ(stat(Text().c_str(), &st), 0);
    struct timespec times[2] = {st.st_mtim, st.st_mtim};
    times[0].tv_sec += seconds;
    times[1].tv_sec += seconds;
    ASSERT_EQ(utimensat(AT_FDCWD, Index().c_str(), times, 0), 0);
  }

  /// An index record as the index holds it.
  static std::string Record(const std::string& name, int32_t addressesOffset, int32_t addressesLength,
                            int32_t notesOffset = -1, int32_t notesLength = -1) {
    // The layout is the name, CR LF, then four 32-bit numbers with the lowest byte first, 16 bytes
    // in all. The cast to unsigned makes -1 come out as FF FF FF FF, the mark for a text that is
    // not there.
    std::string out = name + "\r\n";
    for (int32_t n : {addressesOffset, addressesLength, notesOffset, notesLength})
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<uint32_t>(n) >> (8 * i)) & 0xFF));
    return out;
  }

  /// Every nickname with its addresses, walked in list order while the texts load.
  static std::vector<std::pair<std::string, std::string>> Walk(NicknameFile& file) {
    std::vector<std::pair<std::string, std::string>> seen;
    // The loop holds iterators into the list while each load may find the index stale and rebuild
    // it. It therefore relies on a rebuild leaving the list's elements where they are.
    for (const auto& n : file.nicknames()) {
      // EXPECT and not ASSERT: a failed load still adds its entry, so the comparison in the caller
      // shows which name went wrong.
      EXPECT_TRUE(LoadNicknameTexts(*n, file)) << n->name;
      seen.emplace_back(n->name, n->addresses);
    }
    return seen;
  }

  std::string AddressesOf(const std::string& name) {
    CNickname* nickname = LookupNickname(name);
    return nickname ? nickname->addresses : "<none>";
  }
};

TEST_F(NicknameFileTest, WrittenFileReadsBackThroughTheIndex) {
  NicknameFile& file = Reopen();
  CNickname& bob = AddNickname(file, "bob smith");
  bob.SetAddresses("bob@example.com\r\n Robert <rob@example.com>");
  bob.SetNotes("line one\r\nline two");
  AddNickname(file, "ann").SetAddresses("ann@example.com");
  ASSERT_TRUE(NicknamesDoc()->Save());

  // A name with a blank is written in quotes and a bare one is not. A line break in notes is
  // stored as the byte 03, which keeps the note on one line, and ann has no note line because she
  // has no notes.
  EXPECT_EQ(ReadFile(Text()),
            "alias \"bob smith\" bob@example.com, Robert <rob@example.com>\r\n"
            "note \"bob smith\" line one\x03line two\r\n"
            "alias ann ann@example.com\r\n");
  struct stat st {};
  ASSERT_EQ(stat(Text().c_str(), &st), 0);
  // The saved book may be read and written by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  NicknameFile& again = Reopen();
  ASSERT_EQ(again.size(), 2u);
  // Opening reads only the index: the texts stay in the file until they are needed.
  EXPECT_TRUE(again.at(0).addresses.empty());
  EXPECT_FALSE(again.at(0).AddressesLoaded());
  // The other case in the name shows that lookup ignores case, and the filled addresses show that
  // it fetches the text left unread above.
  EXPECT_EQ(AddressesOf("BOB SMITH"), "bob@example.com\r\n Robert <rob@example.com>");
  EXPECT_EQ(LookupNickname("bob smith")->notes, "line one\r\nline two");
  // Fetching texts from the file must not count as an edit, or merely looking at a nickname would
  // cause a save.
  EXPECT_FALSE(again.modified());
}

TEST_F(NicknameFileTest, AddressValuesSplitOnlyOutsideQuotesAndComments) {
  struct Row {
    const char* name;
    const char* line;
    const char* addresses;
  };
  // A comma that splits turns into CR LF and nothing else is trimmed: "a@x, b@y" keeps its blank
  // in front of b@y, and a comma at the end leaves an empty last line.
  const std::vector<Row> rows = {
      {"comma and space", "a@x, b@y", "a@x\r\n b@y"},
      {"comma in quoted phrase", "\"Doe, John\" <j@x>,k@y", "\"Doe, John\" <j@x>\r\nk@y"},
      {"comma in comment", "j@x (Doe, John),k@y", "j@x (Doe, John)\r\nk@y"},
      {"trailing comma", "a@x,", "a@x\r\n"},
      {"unbalanced quote keeps the rest whole", "\"Doe <j@x>, k@y", "\"Doe <j@x>, k@y"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NewBook(std::string("alias n ") + row.line + "\r\n");
    Reopen();
    EXPECT_EQ(AddressesOf("n"), row.addresses);
  }
}

TEST_F(NicknameFileTest, HandEditedFileIsReindexedAtTheNextLoad) {
  WriteFile("NNdbase.txt", "alias a first@x\r\n");
  Reopen();
  EXPECT_EQ(AddressesOf("a"), "first@x");
  ASSERT_FALSE(ReadFile(Index()).empty());
  // Puts the index a minute into the past, so the text written next is newer beyond doubt. Without
  // this both could carry the same time stamp and the old index would pass as current.
  Age(Index(), 60);

  // The new first line moves a's value from byte 8 to byte 24, so reading through the old index
  // could not give second@x.
  WriteFile("NNdbase.txt", "alias zz new@x\r\nalias a second@x\r\n");
  NicknameFile& file = Reopen();
  ASSERT_EQ(file.size(), 2u);
  EXPECT_EQ(AddressesOf("a"), "second@x");
  EXPECT_EQ(AddressesOf("zz"), "new@x");
}

TEST_F(NicknameFileTest, DamagedIndexIsRebuiltSilently) {
  WriteFile("NNdbase.txt", "alias a a@x\r\nalias b b@x\r\n");
  Reopen();
  struct Row {
    const char* name;
    std::string index;
  };
  // The lengths passed to std::string are needed because the magic and the numbers contain zero
  // bytes, at which a plain literal would end. A record needs 16 bytes after its name line, so 7
  // cut it short; FF FF 00 00 is offset 65535, and FE FF FF FF is -2.
  const std::vector<Row> rows = {
      {"wrong magic", std::string("\x2b\x00", 2) + "a\r\n" + std::string(16, '\0')},
      {"record cut short", std::string("\x2a\x00", 2) + "a\r\n" + std::string(7, '\0')},
      {"offset beyond the text", std::string("\x2a\x00", 2) + "a\r\n" + std::string("\xff\xff\x00\x00", 4) +
                                     std::string(12, '\0')},
      {"number below -1", std::string("\x2a\x00", 2) + "a\r\n" + std::string("\xfe\xff\xff\xff", 4) +
                              std::string(12, '\0')},
      {"name line without end", std::string("\x2a\x00", 2) + std::string(300, 'n')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile("NNdbase.toc", row.index);
    NicknameFile& file = Reopen();
    // No row holds more than one record, so a count of 2 can come only from reading the text
    // again.
    EXPECT_EQ(file.size(), 2u);
    EXPECT_EQ(AddressesOf("b"), "b@x");
    EXPECT_TRUE(host_.Dialogs().empty());
    // Looks at the file on disk: the repair must replace the damaged index there and not only in
    // memory.
    EXPECT_EQ(ReadFile(Index()).substr(0, 2), std::string("\x2a\x00", 2));
  }
}

TEST_F(NicknameFileTest, HandEditedOddities) {
  // 10240 bytes, meant to outgrow a line buffer of modest size; the nickname after it shows that
  // reading picks up again at the right place.
  const std::string longValue(10 * 1024, 'x');
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> expected;  // name -> addresses
  };
  // An open quote takes the rest of its line into the name, so "open name a@x" has no addresses.
  // Keywords match in any case, lines that begin with no known keyword are passed over, and of two
  // names that differ only in case one entry remains, with the later value.
  const std::vector<Row> rows = {
      {"unbalanced name quote runs to the line end", "alias \"open name a@x\r\nalias b b@x\r\n",
       {{"open name a@x", ""}, {"b", "b@x"}}},
      {"ten-kilobyte line", "alias big " + longValue + "\r\nalias after a@x\r\n",
       {{"big", longValue}, {"after", "a@x"}}},
      {"repeated name: the later line wins", "alias Dup one@x\r\nalias dup two@x\r\n", {{"dup", "two@x"}}},
      {"LF line ends and other lines", "# comment\nALIAS up u@x\n\nnote up hi\n", {{"up", "u@x"}}},
      {"keyword without name", "alias\r\nalias ok o@x\r\n", {{"ok", "o@x"}}},
      {"long runs of blanks around the name", "alias" + std::string(5000, '\t') + "far" + std::string(9000, ' ') +
                                                   "f@x\r\nalias b b@x\r\n",
       {{"far", "f@x"}, {"b", "b@x"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NewBook(row.text);
    NicknameFile& file = Reopen();
    // The loop below looks up only the expected names, so the count is what catches a nickname too
    // many.
    EXPECT_EQ(file.size(), row.expected.size());
    for (const auto& [name, addresses] : row.expected) EXPECT_EQ(AddressesOf(name), addresses) << name;
    // Loading never writes the text file back.
    EXPECT_EQ(ReadFile(Text()), row.text);
  }
}

TEST_F(NicknameFileTest, SavingAfterAnEditKeepsEveryUnloadedNickname) {
  // In these literals the letter after \x03 must not be a hexadecimal digit, since the escape
  // would swallow it; split the literal in such a case.
  WriteFile("NNdbase.txt", "alias a a@x\r\nnote a n1\x03n2\r\nalias \"b c\" b@x, c@y\r\n");
  NicknameFile& file = Reopen();
  // Only d is touched. The texts of a and "b c" are still unread, so the save has to fetch them
  // from the old file before it is replaced.
  AddNickname(file, "d").SetAddresses("d@z");
  ASSERT_TRUE(NicknamesDoc()->Save());
  EXPECT_EQ(ReadFile(Text()),
            "alias a a@x\r\nnote a n1\x03n2\r\nalias \"b c\" b@x, c@y\r\nalias d d@z\r\n");
  Reopen();
  EXPECT_EQ(AddressesOf("b c"), "b@x\r\n c@y");
  EXPECT_EQ(LookupNickname("a")->notes, "n1\r\nn2");
}

TEST_F(NicknameFileTest, LoneLineBreakInNotesStaysInsideTheNoteLine) {
  NicknameFile& file = Reopen();
  // LF alone and CR alone are each stored as 03 and come back as CR LF, so these notes do not
  // return byte for byte. A raw break in the file would end the note line and cut off the rest.
  AddNickname(file, "a").SetNotes("one\ntwo\rthree");
  ASSERT_TRUE(NicknamesDoc()->Save());
  // A nickname without addresses still gets its alias line, ending in a blank.
  EXPECT_EQ(ReadFile(Text()), "alias a \r\nnote a one\x03two\x03three\r\n");
  Reopen();
  EXPECT_EQ(LookupNickname("a")->notes, "one\r\ntwo\r\nthree");
}

TEST_F(NicknameFileTest, OlderFormatIsConvertedAndKeptAsBackup) {
  // A second block that directly follows the first block of the same name holds the notes. The >
  // in front of rob@y marks a further address line and is not part of the address.
  const std::string older = "<bob>\r\nbob@x\r\n>rob@y\r\n<bob>\r\nfirst note\r\nsecond\r\n<ann>\r\nann@z\r\n";
  WriteFile("NNdbase.txt", older);
  Reopen();
  EXPECT_EQ(AddressesOf("bob"), "bob@x\r\nrob@y");
  EXPECT_EQ(LookupNickname("bob")->notes, "first note\r\nsecond");
  EXPECT_EQ(AddressesOf("ann"), "ann@z");
  // The backup is the file as it was, byte for byte, while the main file is replaced by the new
  // format during the load itself, without a call to Save.
  EXPECT_EQ(ReadFile(File("NNdbase.bak")), older);
  EXPECT_EQ(ReadFile(Text()), "alias bob bob@x,rob@y\r\nnote bob first note\x03second\r\nalias ann ann@z\r\n");
}

TEST_F(NicknameFileTest, OlderFormatNameMetAgainLaterKeepsBothBlocks) {
  WriteFile("NNdbase.txt", "<bob>\r\nbob@x\r\n<ann>\r\nann@z\r\n<Bob>\r\nbob2@y\r\n");
  NicknameFile& file = Reopen();
  // The second bob block does not follow the first directly, so it adds addresses instead of
  // becoming notes. The names are matched without regard to case, which leaves bob and ann.
  EXPECT_EQ(file.size(), 2u);
  EXPECT_EQ(AddressesOf("bob"), "bob@x\r\nbob2@y");
}

TEST_F(NicknameFileTest, BrokenOlderFormatIsReportedAndNeverRewritten) {
  struct Row {
    const char* name;
    std::string text;
    size_t nicknamesRead;
  };
  // In the first row reading stops at the line that lacks its >, after a has been read. In the
  // second, a already has addresses and notes, so a third block has no place to go.
  const std::vector<Row> rows = {
      {"block line without >", "<a>\r\na@x\r\n<broken\r\nb@x\r\n", 1},
      {"third block of one name", "<a>\r\na@x\r\n<a>\r\nnote\r\n<a>\r\nmore\r\n", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Dialogs pile up over the rows; without this the count of one below would hold only for the
    // first row.
    host_.ClearRecords();
    NewBook(row.text);
    NicknameFile& file = Reopen();
    EXPECT_EQ(file.size(), row.nicknamesRead);
    ASSERT_EQ(host_.DialogTexts().size(), 1u);
    EXPECT_EQ(host_.DialogTexts()[0], "Error rebuilding Nickname TOC.  Database structure incorrect.");
    // Even after an edit, the file that could not be read whole is not replaced by the part that was.
    AddNickname(file, "new");
    // Writing the part that was read would destroy the blocks that were not, so the save has to
    // fail even though there is an edit to store.
    EXPECT_FALSE(NicknamesDoc()->Save());
    EXPECT_EQ(ReadFile(Text()), row.text);
  }
}

TEST_F(NicknameFileTest, EditsSurviveARebuildDuringTheRun) {
  WriteFile("NNdbase.txt", "alias a a@x\r\nalias b b@x\r\n");
  NicknameFile& file = Reopen();
  // Removes the addresses in memory only. The rebuild below must not bring a@x back, nor drop the
  // nickname because the file no longer has it.
  LookupNickname("a")->SetAddresses("");
  file.SetModified(true);
  // Another program shortens the file: b's stored position now lies past its end, so its load rebuilds.
  WriteFile("NNdbase.txt", "alias b b@x\r\n");
  // b's value was at byte 21, and the shortened file has 13 bytes.
  EXPECT_EQ(AddressesOf("b"), "b@x");
  EXPECT_EQ(AddressesOf("a"), "");
  EXPECT_TRUE(file.modified());
  ASSERT_TRUE(NicknamesDoc()->Save());
  // The edited a is written back in its old place in the list, though the other program had
  // removed its line.
  EXPECT_EQ(ReadFile(Text()), "alias a \r\nalias b b@x\r\n");
}

TEST_F(NicknameFileTest, IndexThatCannotBeWrittenLeavesTheBookUsable) {
  WriteFile("NNdbase.txt", "alias a a@x\r\n");
  // A directory in the way of the index's temporary file makes every index write fail.
  ASSERT_EQ(mkdir(File("NNdbase.toc.tmp").c_str(), 0700), 0);
  // With no index on disk the list must come from the text alone, and that failed write is neither
  // reported nor counted as an incomplete book.
  NicknameFile& file = Reopen();
  EXPECT_EQ(AddressesOf("a"), "a@x");
  EXPECT_TRUE(host_.Dialogs().empty());
  EXPECT_FALSE(file.incomplete());
  AddNickname(file, "b").SetAddresses("b@x");
  EXPECT_FALSE(NicknamesDoc()->Save());  // the index write is reported
  // The text is complete although Save returned false: a false result here does not mean that the
  // edit was lost.
  EXPECT_EQ(ReadFile(Text()), "alias a a@x\r\nalias b b@x\r\n");
}

TEST_F(NicknameFileTest, PrefixSearchAndRecipientMarks) {
  // Both files have to exist before the book is opened, as the marks checked at the end come from
  // matching the nicknames against this list.
  WriteFile("RCPdbase.txt", "Joan\r\n");
  WriteFile("NNdbase.txt", "alias john j@x\r\nalias Joan o@x\r\nalias bob b@x\r\nalias joan2 q@x\r\n");
  NicknameFile& file = Reopen();
  // The third argument is the first position to look at, itself included: from 1 the answer is 1,
  // and from 2 the search passes bob and finds joan2 at 3. Results follow the order of the file,
  // not the alphabet.
  EXPECT_EQ(FindNicknamePrefix(file, "JO", 0), 0u);
  EXPECT_EQ(FindNicknamePrefix(file, "jo", 1), 1u);
  EXPECT_EQ(FindNicknamePrefix(file, "jo", 2), 3u);
  EXPECT_EQ(FindNicknamePrefix(file, "x", 0), std::nullopt);
  // Found although the case differs between the call, the nickname and the recipient list.
  EXPECT_TRUE(FindNickname(file, "joan")->onRecipientList);
  EXPECT_FALSE(FindNickname(file, "john")->onRecipientList);
}

TEST_F(NicknameFileTest, IndexThatDoesNotDescribeTheTextIsRebuiltBeforeAnyWalk) {
  std::string text;
  std::vector<std::pair<std::string, std::string>> book;
  std::vector<int32_t> offsets;
  for (int i = 0; i < 8; ++i) {
    std::string name = "n" + std::to_string(i), address = name + "@x.org";
    text += "alias " + name + " ";
    // Taken before the address is added, so it is the position of the value's first byte: 9 for n0
    // and, with lines of 19 bytes, 28 for n1.
    offsets.push_back(static_cast<int32_t>(text.size()));
    text += address + "\r\n";
    book.emplace_back(name, address);
  }
  const auto size = static_cast<int32_t>(text.size());
  const std::string magic("\x2a\x00", 2);
  // Gives every name its true offset and all of them one length, so a row can spoil the length
  // alone.
  auto allRecords = [&](int32_t length) {
    std::string index = magic;
    for (size_t i = 0; i < book.size(); ++i) index += Record(book[i].first, offsets[i], length);
    return index;
  };
  struct Row {
    const char* name;
    std::string index;
  };
  // Each index is well formed, with the right magic and whole records. Only a comparison with the
  // text itself can show that it does not fit.
  const std::vector<Row> rows = {
      // What restoring the text file from a backup leaves: an index of another file, newer than the text.
      {"a record of another file at the text's end", magic + Record("zz", size, 5)},
      {"lengths that run past the end", allRecords(0x7FFFFFFF)},
      {"an index of the first half only", magic + Record("n0", offsets[0], 7) + Record("n1", offsets[1], 7)},
      {"offset inside a value", magic + Record("n0", offsets[0] + 2, 5)},
      {"offset at another name's value", magic + Record("n1", offsets[0], 7)},
      {"record that locates nothing", allRecords(7) + Record("ghost", -1, -1)},
      {"one name twice", allRecords(7) + Record("N0", offsets[0], 7)},
      // A length of 0 would leave the text unread, and the next save would empty it.
      {"length 0 of a value that is not empty", allRecords(0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile("NNdbase.txt", text);
    WriteFile("NNdbase.toc", row.index);
    // Makes the index clearly newer than the text, so its time stamp gives no reason for a rebuild
    // and the content has to.
    IndexNewerBy(50);
    NicknameFile& file = Reopen();
    // The walk starts right after opening, so a wrong list would show here as a missing, extra or
    // misplaced name.
    EXPECT_EQ(Walk(file), book);
    EXPECT_TRUE(host_.Dialogs().empty());
    // The rebuilt index is trusted at the next start and reads the same.
    EXPECT_EQ(Walk(Reopen()), book);
  }
  // The sound index of the same file is used as it is: nothing is read before a text is needed.
  WriteFile("NNdbase.toc", allRecords(12));
  IndexNewerBy(50);
  NicknameFile& file = Reopen();
  ASSERT_EQ(file.size(), 8u);
  EXPECT_FALSE(file.at(7).AddressesLoaded());
  EXPECT_EQ(Walk(file), book);
}

TEST_F(NicknameFileTest, TextChangedDuringTheRunKeepsTheListAWalkHolds) {
  WriteFile("NNdbase.txt", "alias a a@x\r\nalias b b@x\r\n");
  NicknameFile& file = Reopen();
  // Kept to show further down that the rebuild updates the nickname objects in place and does not
  // replace them, which a caller holding a pointer depends on.
  const CNickname* first = &file.at(0);
  // Another program rewrites the file: new names before the old ones move every position.
  WriteFile("NNdbase.txt", "alias c1 c1@x\r\nalias c2 c2@x\r\nalias c3 c3@x\r\nalias b b2@x\r\nalias a a2@x\r\n");
  // The file has grown, so the old positions still lie inside it: byte 8, where a's value was, is
  // now in c1's line. A check against the file's size would notice nothing. The walk keeps its two
  // names and their order but gets the new values.
  EXPECT_EQ(Walk(file), (std::vector<std::pair<std::string, std::string>>{{"a", "a2@x"}, {"b", "b2@x"}}));
  EXPECT_EQ(&file.at(0), first);
  EXPECT_TRUE(host_.Dialogs().empty());
  // The names the list lacks are read at the next start.
  EXPECT_EQ(Reopen().size(), 5u);
  EXPECT_EQ(AddressesOf("c2"), "c2@x");
}

TEST_F(NicknameFileTest, LastLineWithoutLineEndReadsLikeAnyOther) {
  // The value ends exactly at the end of the file, so a bounds check that is off by one would
  // refuse it or lose its last byte. The third text has the same case in a note.
  const std::vector<std::string> texts = {
      "alias bob bob@x.org",
      "alias ann ann@x\r\nalias bob bob@x.org",
      "alias bob bob@x.org\r\nnote bob a note",
      "alias ann ann@x\nalias bob bob@x.org",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    NewBook(text);
    Reopen();
    EXPECT_EQ(AddressesOf("bob"), "bob@x.org");
    // Once more through the index written by the rebuild.
    Reopen();
    EXPECT_EQ(AddressesOf("bob"), "bob@x.org");
    // Expansion goes through the same stored positions, so it would show a value cut short as
    // well.
    EXPECT_EQ(ExpandNicknames("bob"), "bob@x.org");
    EXPECT_TRUE(host_.Dialogs().empty());
  }
}

TEST_F(NicknameFileTest, UnreadableNicknameFileIsReported) {
  // A directory in the place of the text file cannot be read, whoever runs the test.
  ASSERT_EQ(mkdir(File("NNdbase.txt").c_str(), 0700), 0);
  NicknameFile& file = Reopen();
  EXPECT_EQ(file.size(), 0u);
  // One failure gives one dialog, although opening both looks for an index and tries to rebuild
  // it.
  ASSERT_EQ(host_.DialogTexts().size(), 1u);
  EXPECT_NE(host_.DialogTexts()[0].find("could not be read"), std::string::npos) << host_.DialogTexts()[0];
  EXPECT_TRUE(file.incomplete());

  // A file that goes away during the run: the nickname is not expanded into a local address.
  ASSERT_EQ(rmdir(File("NNdbase.txt").c_str()), 0);
  WriteFile("NNdbase.txt", "alias bob bob@x.org\r\n");
  // Loads the names and leaves the texts unread, so the expansion below has to go back to the
  // file.
  Reopen();
  host_.ClearRecords();
  ASSERT_EQ(rename(File("NNdbase.txt").c_str(), File("moved.txt").c_str()), 0);
  EXPECT_EQ(ExpandNicknames("bob, carol@x.org"), std::nullopt);
  ASSERT_EQ(host_.DialogTexts().size(), 1u);
  EXPECT_NE(host_.DialogTexts()[0].find("could not be read"), std::string::npos) << host_.DialogTexts()[0];
}

TEST_F(NicknameFileTest, OlderFormatBlockWithAnUnwritableNameIsLeftOut) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  // An alias line must be able to hold the name. A blank calls for quotes around it, and a quote
  // inside would then end the name early; a quote at the start would be read as the opening one.
  // Inside a bare name it does no harm, so a"b stays.
  const std::vector<Row> rows = {
      {"empty name", "<>\r\nbob@x.org\r\n<ann>\r\nann@z\r\n", {{"ann", "ann@z"}}},
      {"empty name with a notes block", "<ann>\r\nann@z\r\n<>\r\nbob@x.org\r\n<>\r\nnote\r\n", {{"ann", "ann@z"}}},
      {"quote in a name with a blank", "<a \"b>\r\nab@x\r\n<c>\r\nc@x\r\n", {{"c", "c@x"}}},
      {"name that begins with a quote", "<\"q>\r\nq@x\r\n<c>\r\nc@x\r\n", {{"c", "c@x"}}},
      {"quote inside a bare name is kept", "<a\"b>\r\nab@x\r\n", {{"a\"b", "ab@x"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs a log of its own, or the message of an earlier row would be found again in
    // the last one, which expects none.
    std::filesystem::remove(File("tessel.log"));
    SetIniString(setting::LogLevel, "128");
    ASSERT_TRUE(OpenLog());
    NewBook(row.text);
    Reopen();
    // Closed before the file is read below, so that what was logged is in it.
    CloseLog();
    // The backup still has the blocks that were left out, so their addresses are not lost.
    EXPECT_EQ(ReadFile(File("NNdbase.bak")), row.text);
    for (int again = 0; again < 2; ++again) {
      // The first pass looks at the list as the conversion left it in memory, the second at the
      // converted file read afresh; both must agree.
      NicknameFile& file = again ? Reopen() : NicknamesDoc()->MainFile();
      EXPECT_EQ(Walk(file), row.expected);
    }
    // Only the row that keeps its name expects no message, and it is recognised by its first
    // expected nickname.
    const bool skipped = row.expected.front().first != "a\"b";
    EXPECT_EQ(ReadFile(File("tessel.log")).find("left out") != std::string::npos, skipped) << ReadFile(File("tessel.log"));
  }
}

}  // namespace
}  // namespace tessel
