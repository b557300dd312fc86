// SPDX-License-Identifier: MIT
#include "pop/ServerRecords.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace tessel {
namespace {

// The text is read as one big number, first byte highest, reduced modulo 2147483629, and one is
// added. So "ab" gives 97 * 256 + 98 + 1 = 24931. Four 0xff bytes are 4294967295, which leaves 37
// after taking the modulus away twice, hence 38; that row also fails if bytes are taken as signed.
TEST(RecordHashTest, KnownValues) {
  struct Row {
    const char* name;
    std::string text;
    uint32_t hash;
  };
  const Row rows[] = {
      {"empty text", "", 1},
      {"single letter a is its bits plus one", "a", 98},
      {"two letters shift the first by eight bits", "ab", 0x61 * 256 + 0x62 + 1},
      // 0xFFFFFFFF reduced modulo 2147483629 bit by bit.
      {"four 0xff bytes wrap", "\xff\xff\xff\xff", uint32_t((0xFFFFFFFFull % 2147483629ull) + 1)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RecordHash(row.text), row.hash);
  }
}

// A record line holds the uid, the identity (udef if there is none), the time, five state words
// and the hash. The three lines cover the words for each state: Ndel, del and delS for deletion,
// Nskip, skip and skipP for skipping, read, Nread and readP for reading. The second account shows
// how an empty list is written.
constexpr std::string_view kSample =
    "Version 1.5.2\r\n"
    "#POPSTART <joe@pop.example.com> \r\n"
    "812345678\r\n"
    "1\r\n"
    "uid-1 <a@b>-12-Dec-1995 812000000 Ndel Nskip Nsave read Nget 111\r\n"
    "uid-2 udef 812000100 del skip save Nread get noHash\r\n"
    "uid-3 udef 812000200 delS skipP Nsave readP get 333\r\n"
    "#POPEND\r\n"
    "#POPSTART <ann@other.example.com> \r\n"
    "0000\r\n"
    "0\r\n"
    "NoMessages\r\n"
    "#POPEND\r\n"
    "\r\n"
    "This be the absolute end !\r\n";

// The file holds no message numbers, so the numbers 1 and 2 checked here come from the order of
// the lines. The states are the meaning of the words in kSample: delS is Deleted, skipP is Marked,
// readP is ReadBefore.
TEST(RecordFileTest, ReadsMarksAndKeepsUnconfirmedDeletions) {
  RecordFile file;
  file.Parse(kSample);
  ASSERT_EQ(file.accounts.size(), 2u);
  const AccountRecord& joe = file.accounts.front();
  EXPECT_EQ(joe.name, "joe@pop.example.com");
  EXPECT_EQ(joe.checkTime, "812345678");
  ASSERT_EQ(joe.messages.size(), 3u) << "a deletion QUIT did not confirm is kept to be done again";
  EXPECT_EQ(joe.messages[2].deleteState, DeleteState::Deleted);
  EXPECT_EQ(joe.messages[2].skip, SkipState::Marked);
  EXPECT_EQ(joe.messages[2].read, ReadState::ReadBefore);
  const MessageRecord& first = joe.messages[0];
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.identity, "<a@b>-12-Dec-1995");
  EXPECT_EQ(first.deleteState, DeleteState::Keep);
  EXPECT_EQ(first.skip, SkipState::Whole);
  EXPECT_EQ(first.read, ReadState::Fetched);
  EXPECT_EQ(first.get, GetState::None);
  EXPECT_EQ(first.hash, 111u);
  const MessageRecord& second = joe.messages[1];
  EXPECT_EQ(second.number, 2);
  EXPECT_EQ(second.deleteState, DeleteState::Delete);
  EXPECT_EQ(second.skip, SkipState::Partial);
  EXPECT_EQ(second.save, 0);
  EXPECT_EQ(second.read, ReadState::NotFetched);
  EXPECT_EQ(second.get, GetState::Asked);
  EXPECT_EQ(second.hash, RecordHash("uid-2")) << "noHash means the hash of the uid";
  EXPECT_TRUE(file.accounts.back().messages.empty());
}

// Leaves uid-1 as the one record of the first account and compares the whole text, so spaces, CRLF
// and the closing line are all pinned. The line after the check time is 1 in kSample and comes out
// as 0. Parsing and formatting the result once more has to change nothing.
TEST(RecordFileTest, WritesTheLayoutItReads) {
  RecordFile file;
  file.Parse(kSample);
  file.accounts.front().messages.pop_back();
  file.accounts.front().messages.pop_back();
  std::string text = file.Format();
  EXPECT_EQ(text,
            "Version 1.5.2\r\n"
            "#POPSTART <joe@pop.example.com> \r\n"
            "812345678\r\n"
            "0\r\n"
            "uid-1 <a@b>-12-Dec-1995 812000000 Ndel Nskip Nsave read Nget 111\r\n"
            "#POPEND\r\n"
            "#POPSTART <ann@other.example.com> \r\n"
            "0000\r\n"
            "0\r\n"
            "NoMessages\r\n"
            "#POPEND\r\n"
            "\r\n"
            "This be the absolute end !\r\n");
  RecordFile again;
  again.Parse(text);
  EXPECT_EQ(again.Format(), text);
}

// These words do not carry the meaning they have in kSample: delete reads as Keep, skipped as
// Whole, noread as Fetched, and get as None, where the newer form takes get as Asked.
TEST(RecordFileTest, ReadsTheOlderWordForm) {
  RecordFile file;
  file.Parse("#POPSTART <a@b> \r\n0\r\n0\r\nu1 udef 5 delete skipped nosave noread get 7\r\n#POPEND\r\n");
  ASSERT_EQ(file.accounts.front().messages.size(), 1u);
  const MessageRecord& r = file.accounts.front().messages[0];
  EXPECT_EQ(r.deleteState, DeleteState::Keep);
  EXPECT_EQ(r.skip, SkipState::Whole);
  EXPECT_EQ(r.save, 0);
  EXPECT_EQ(r.read, ReadState::Fetched);
  EXPECT_EQ(r.get, GetState::None);
}

// Parsing reports no error, so what counts is how much survives. A record line with too few fields
// ends the list, and the complete u2 line after it is lost too. A hash too large for its type
// still leaves the record in place, and a missing end line costs nothing.
TEST(RecordFileTest, DamagedFilesGiveWhatIsReadable) {
  struct Row {
    const char* name;
    std::string text;
    size_t accounts;
    size_t records;  // of the first account
  };
  // The row with NUL bytes passes an explicit length, since a plain literal would stop at the
  // first NUL. Its 19 characters are the 18 written ones and the literal's own closing NUL.
  const Row rows[] = {
      {"empty file", "", 0, 0},
      {"no account block", "Version 1.5.2\r\nrubbish\r\n", 0, 0},
      {"truncated after the start line", "#POPSTART <a@b> \r\n", 1, 0},
      {"short record line ends the list", "#POPSTART <a@b> \r\n0\r\n0\r\nu1 udef 5 Ndel\r\nu2 udef 5 Ndel Nskip Nsave Nread Nget 9\r\n#POPEND\r\n", 1, 0},
      {"missing end line", "#POPSTART <a@b> \r\n0\r\n0\r\nu1 udef 5 Ndel Nskip Nsave Nread Nget 9\r\n", 1, 1},
      {"bare line feeds", "#POPSTART <a@b> \n0\n0\nu1 udef 5 Ndel Nskip Nsave Nread Nget 9\n#POPEND\n", 1, 1},
      {"hash out of range", "#POPSTART <a@b> \r\n0\r\n0\r\nu1 udef 5 Ndel Nskip Nsave Nread Nget 99999999999999999999\r\n#POPEND\r\n", 1, 1},
      {"nul bytes and no brackets", std::string("#POPSTART a\0b\r\n0\r\n", 19), 1, 0},
      {"very long line", "#POPSTART <a@b> \r\n0\r\n0\r\n" + std::string(100000, 'x') + "\r\n#POPEND\r\n", 1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordFile file;
    file.Parse(row.text);
    EXPECT_EQ(file.accounts.size(), row.accounts);
    // front() on an empty list is undefined, and the first two rows have no account.
    if (!file.accounts.empty()) {
      EXPECT_EQ(file.accounts.front().messages.size(), row.records);
    }
  }
}

// Save goes through lmos.tmp beside the target, and the result has to be readable and writable by
// the owner alone, with the temporary name gone afterwards.
TEST(RecordFileTest, SaveReplacesTheFileWithAPrivateOne) {
  test::TempDir dir;
  std::string path = dir.File("lmos.dat");
  RecordFile file;
  file.Account("joe@example.com").messages.push_back(NewRecord(1, "u1", kUndefined, 100));
  ASSERT_TRUE(file.Save(path));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(stat((dir.File("lmos.tmp")).c_str(), &st), 0) << "no temporary file is left";
  RecordFile loaded;
  ASSERT_TRUE(loaded.Load(path));
  EXPECT_EQ(loaded.Format(), file.Format());

  // A file that does not exist loads as an empty list and counts as success, so callers need no
  // special case before the first save.
  RecordFile missing;
  EXPECT_TRUE(missing.Load(dir.File("none.dat")));
  EXPECT_TRUE(missing.accounts.empty());
}

TEST(RecordFileTest, FailedSaveKeepsTheOldFile) {
  test::TempDir dir;
  std::string path = dir.File("lmos.dat");
  RecordFile file;
  file.Account("joe@example.com");
  ASSERT_TRUE(file.Save(path));
  // Taken before the second account is added, so it equals what the successful save put on disk.
  std::string before = file.Format();
  // A directory where the temporary file would go makes the write fail.
  ASSERT_EQ(mkdir((dir.File("lmos.tmp")).c_str(), 0700), 0);
  // Makes the records in memory differ from the file; without this the last check could not tell
  // the old contents from new ones.
  file.Account("second@example.com");
  EXPECT_FALSE(file.Save(path));
  RecordFile loaded;
  loaded.Load(path);
  EXPECT_EQ(loaded.Format(), before);
}

// A record as an earlier check would have left it, with nothing asked for. The time is 1000 plus
// the number, so record 2 has 1002 and can be told apart from the 5000 of a fresh listing.
MessageRecord Saved(int number, std::string uid, DeleteState del, ReadState read) {
  MessageRecord r = NewRecord(number, uid, kUndefined, 1000 + number);
  r.deleteState = del;
  r.read = read;
  r.get = GetState::None;
  return r;
}

// The server's listing decides which records exist and in what order, and the saved ones lend
// their states to those with the same uid hash. Here "kept" moves from number 2 to 1 and keeps its
// time and Fetched state, "gone" disappears, and "new" stays as listed.
TEST(AccountRecordTest, MergeCarriesStatesOverByHash) {
  AccountRecord account;
  account.messages = {Saved(1, "gone", DeleteState::Keep, ReadState::Fetched),
                      Saved(2, "kept", DeleteState::Keep, ReadState::Fetched),
                      Saved(3, "unconfirmed", DeleteState::Deleted, ReadState::Fetched)};
  std::vector<MessageRecord> fresh = {NewRecord(1, "kept", kUndefined, 5000),
                                      NewRecord(2, "unconfirmed", kUndefined, 5000),
                                      NewRecord(3, "new", kUndefined, 5000)};
  account.Merge(fresh, true);
  ASSERT_EQ(account.messages.size(), 3u) << "a saved record the server no longer lists is dropped";
  EXPECT_EQ(account.messages[0].time, "1002");
  EXPECT_EQ(account.messages[0].read, ReadState::Fetched);
  EXPECT_EQ(account.messages[1].deleteState, DeleteState::Delete)
      << "a DELE that QUIT did not confirm is asked for again";
  EXPECT_EQ(account.messages[2].read, ReadState::NotFetched);
  EXPECT_EQ(account.messages[2].time, "5000");
  // Number 3 is the new message; the other two were fetched before, and the pending deletion of
  // "unconfirmed" does not make it chosen.
  EXPECT_EQ(account.ChosenMessages(), std::vector<int>{3});
}

// RecordAction looks at one record with its size and says how to fetch it; ChosenMessages looks at
// the records alone and says which to fetch. They can disagree: a ReadBefore message has the
// action Whole but is not chosen, so one cannot stand in for the other.
TEST(AccountRecordTest, ActionsAndChoice) {
  struct Row {
    const char* name;
    ReadState read;
    SkipState skip;
    GetState get;
    long size;
    bool skipBig;
    FetchAction action;
    bool chosen;
  };
  // With the limit at 40960, a message of exactly that size is fetched whole and one of 50000 gets
  // its first lines, provided skipping is on. A partial message that was asked for comes in full
  // despite its size.
  const Row rows[] = {
      {"new message", ReadState::NotFetched, SkipState::Whole, GetState::Asked, 100, false, FetchAction::Whole, true},
      {"big message, skipping off", ReadState::NotFetched, SkipState::Whole, GetState::Asked, 50000, false, FetchAction::Whole, true},
      {"big message, skipping on", ReadState::NotFetched, SkipState::Whole, GetState::Asked, 50000, true, FetchAction::FirstLines, true},
      {"threshold itself is not big", ReadState::NotFetched, SkipState::Whole, GetState::Asked, 40960, true, FetchAction::Whole, true},
      {"fetched before", ReadState::Fetched, SkipState::Whole, GetState::None, 100, true, FetchAction::Nothing, false},
      {"partial asked for in full", ReadState::Fetched, SkipState::Partial, GetState::Asked, 50000, true, FetchAction::WholeAsked, true},
      {"partial not asked for", ReadState::Fetched, SkipState::Partial, GetState::None, 50000, true, FetchAction::Nothing, false},
      {"read by another program", ReadState::ReadBefore, SkipState::Whole, GetState::Asked, 100, false, FetchAction::Whole, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MessageRecord r = NewRecord(1, "u", kUndefined, 0);
    r.read = row.read;
    r.skip = row.skip;
    r.get = row.get;
    EXPECT_EQ(RecordAction(r, row.size, row.skipBig, 40960), row.action);
    AccountRecord account;
    account.messages = {r};
    EXPECT_EQ(account.ChosenMessages().size(), row.chosen ? 1u : 0u);
  }
}

// The argument 3 is the first message to fetch, so 1 and 2 are marked and 3 is left alone. With
// true as the second argument the earlier ones are also set to be deleted.
TEST(AccountRecordTest, MessagesBeforeTheFirstAreReadBefore) {
  AccountRecord account;
  for (int n = 1; n <= 4; ++n) account.messages.push_back(NewRecord(n, "u" + std::to_string(n), kUndefined, 0));
  account.MarkReadBefore(3, true);
  // The outer parentheses keep the comma between 3 and 4 from splitting the macro's arguments.
  EXPECT_EQ(account.ChosenMessages(), (std::vector<int>{3, 4}));
  EXPECT_EQ(account.messages[0].deleteState, DeleteState::Delete);
  EXPECT_EQ(account.messages[2].deleteState, DeleteState::Keep);
}

}  // namespace
}  // namespace tessel
