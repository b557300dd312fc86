// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file/Log.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/StoreFixture.h"
#include "store/StoreStrings.h"

namespace tessel::test {
namespace {

// Checks how a mailbox's list of summaries is built, stored, repaired, refreshed and announced to
// views, working on real .mbx and .toc files. Many tests call Make, which leaves a matching pair
// of files with nothing open, then alter bytes or file times and open the mailbox again. File
// times carry meaning: a table older than its mailbox is treated as out of date, so tests set the
// times instead of waiting. Questions raised while opening are answered beforehand through host_,
// which also records them for the checks.
uint16_t Le16(const std::string& b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// Composed of two words, low word first, so the byte order is settled in Le16 alone.
uint32_t Le32(const std::string& b, std::size_t at) { return Le16(b, at) | static_cast<uint32_t>(Le16(b, at + 2)) << 16; }
void Put16(std::string& b, std::size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
// Low word first, the mirror of Le32. Negative numbers are passed as their unsigned pattern, for
// example 0xFFFFFFF0 for -16.
void Put32(std::string& b, std::size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// Only the permission bits are returned. A file that cannot be examined gives -1, which equals no
// real mode, so a comparison fails instead of passing by chance.
int Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Sets a file's modification time relative to now.
void SetMtime(const std::string& path, int64_t secondsFromNow) {
  struct timeval now {};
  ::gettimeofday(&now, nullptr);
  // The two entries are the access time and the modification time; both get the same whole second.
  // A negative argument places the file in the past.
  struct timeval times[2] = {{now.tv_sec + secondsFromNow, 0}, {now.tv_sec + secondsFromNow, 0}};
  ::utimes(path.c_str(), times);
}

class TocTest : public StoreFixture {
 protected:
  // A mailbox "Friends" with these messages and its table of contents, built and closed again.
  std::string Make(const std::vector<std::string>& parts, int16_t status = -1) {
    WriteFile("Friends.mbx", Join(parts));
    CTocDoc* toc = OpenToc(File("Friends.mbx"), "Friends");
    EXPECT_NE(toc, nullptr);
    // The default of -1 leaves the states the build chose. A test passes kStatusReplied to tell
    // old summaries from rebuilt ones, since a rebuild of this mailbox gives kStatusRead.
    if (status >= 0)
      for (const auto& s : toc->Summaries()) s->SetStatus(status);
    EXPECT_TRUE(toc->WriteToc(false));
    CloseAllTocs();
    // The table of contents is newer than the mailbox, as after any write of it.
    SetMtime(File("Friends.mbx"), -100);
    // Dialogs recorded so far belong to the setup; the tests count from zero or look at entry 0.
    host_.ClearRecords();
    return ReadFile(File("Friends.toc"));
  }
  // Gives nullptr when a question about the table is answered with Cancel, so callers check the
  // result before using it.
  CTocDoc* Open() { return OpenToc(File("Friends.mbx"), "Friends"); }
};

// Another program (here a second document on the same files) changed a mailbox this one holds open: the list
// takes in the new states and the appended messages, and the summaries shown stay the same objects.
TEST_F(TocTest, OpenListTakesInWhatAnotherProgramWrote) {
  const std::vector<std::string> messages = Messages(3);
  WriteFile("In.mbx", messages[0] + messages[1]);
  CTocDoc* in = GetInToc();
  ASSERT_TRUE(in);
  ASSERT_EQ(in->NumSums(), 2);
  // Kept to prove identity later: the refresh has to update this very object, because a window may
  // be pointing at it.
  CSummary* first = in->GetSummary(0);
  EXPECT_TRUE(in->InStepWithDisk());
  {
    WriteFile("In.mbx", Join(messages));
    // Constructed directly and not through OpenToc, so that it is a separate document beside the
    // one already open on these files.
    CTocDoc other(File("In.mbx"), "In");
    ASSERT_TRUE(other.BuildToc());
    other.GetSummary(0)->m_State = kStatusSent;
    ASSERT_TRUE(other.WriteToc(false));
  }
  // The open list notices the foreign write by itself. Nothing in memory changes until
  // RefreshFromDisk is called, after which the two agree again.
  EXPECT_FALSE(in->InStepWithDisk());
  EXPECT_TRUE(in->RefreshFromDisk());
  EXPECT_TRUE(in->InStepWithDisk());
  ASSERT_EQ(in->NumSums(), 3);
  EXPECT_EQ(in->GetSummary(0), first);
  EXPECT_EQ(first->m_State, kStatusSent);
  EXPECT_EQ(Texts(*in), messages);

  // A compaction elsewhere moved the messages: a list nothing shows is read again.
  {
    WriteFile("In.mbx", messages[2]);
    CTocDoc other(File("In.mbx"), "In");
    ASSERT_TRUE(other.BuildToc());
  }
  // With only the third message left, old offsets no longer fit and the list is replaced. The
  // pointer in first is therefore not used beyond this call.
  EXPECT_TRUE(in->RefreshFromDisk());
  EXPECT_EQ(Texts(*in), std::vector<std::string>{messages[2]});
}

// A message window (or a composition) holds its summary even when no mailbox window shows the list: the list is
// not read again under it, so the window's summary stays valid.
TEST_F(TocTest, ListWithAnOpenMessageIsNotReadAgain) {
  struct OpenMessage final : MessageDocument {
    bool CanCloseFrame() override { return true; }
    void CloseDocument() override {}
  } window;
  const std::vector<std::string> messages = Messages(2);
  WriteFile("In.mbx", Join(messages));
  CTocDoc* in = GetInToc();
  ASSERT_TRUE(in);
  CSummary* shown = in->GetSummary(1);
  shown->m_MessageDoc = &window;
  {
    WriteFile("In.mbx", messages[1]);
    CTocDoc other(File("In.mbx"), "In");
    ASSERT_TRUE(other.BuildToc());
  }
  // False means the list was left as it is: still two summaries although the disk holds one
  // message. Reading it again would pull the summary out from under the window.
  EXPECT_FALSE(in->RefreshFromDisk());
  ASSERT_EQ(in->NumSums(), 2);
  EXPECT_EQ(in->GetSummary(1), shown);
  // The window is a local object and the summary outlives it, so the link is removed before the
  // window goes away.
  shown->m_MessageDoc = nullptr;
}

TEST_F(TocTest, EmptyMailboxGetsAHeaderOnlyTable) {
  WriteFile("Friends.mbx", "");
  CTocDoc* toc = Open();
  ASSERT_NE(toc, nullptr);
  EXPECT_EQ(toc->NumSums(), 0);
  // With no messages there are no records, but the file is still written, and 0600 keeps it to its
  // owner.
  EXPECT_EQ(ReadFile(File("Friends.toc")).size(), kTocHeaderSize);
  EXPECT_EQ(Mode(File("Friends.toc")), 0600);
  EXPECT_TRUE(host_.Dialogs().empty());
}

TEST_F(TocTest, BuiltTableHoldsHeaderAndRecordsAtTheirOffsets) {
  const std::vector<std::string> parts = Messages(3);
  const std::string toc = Make(parts, kStatusReplied);
  ASSERT_EQ(toc.size(), kTocHeaderSize + 3 * kSummaryRecordSize);
  EXPECT_EQ(Le16(toc, 0), kTocVersion);
  EXPECT_STREQ(toc.c_str() + 8, "Friends");
  EXPECT_EQ(Le16(toc, 40), 3) << "type other";
  EXPECT_EQ(Le16(toc, 44), 0) << "no unused space";
  EXPECT_EQ(Le16(toc, 54), 0xFFFF) << "default column width";
  EXPECT_EQ(Le16(toc, 102), 3);
  // Messages lie back to back, so each record's offset is the sum of the lengths before it,
  // starting at 0.
  uint32_t offset = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t r = kTocHeaderSize + i * kSummaryRecordSize;
    EXPECT_EQ(Le32(toc, r), offset);
    EXPECT_EQ(Le32(toc, r + 4), parts[i].size());
    EXPECT_EQ(Le16(toc, r + 12), kStatusReplied);
    EXPECT_EQ(Le16(toc, r + 16), kPriorityNormal);
    EXPECT_EQ(std::string(toc.c_str() + r + 50), "Sender " + std::to_string(i));
    EXPECT_EQ(std::string(toc.c_str() + r + 114), "Subject " + std::to_string(i));
    EXPECT_EQ(Le16(toc, r + 178), 0xFFFF) << "no window rectangle yet";
    offset += static_cast<uint32_t>(parts[i].size());
  }

  // The second open reads the file instead of scanning the mailbox: the replied state could not
  // have come from a scan, and no question was asked.
  CTocDoc* again = Open();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(host_.Dialogs().empty());
  EXPECT_EQ(again->NumSums(), 3);
  EXPECT_EQ(again->GetSummary(2)->m_State, kStatusReplied);
  EXPECT_EQ(again->TotalSpace(), static_cast<int32_t>(Join(parts).size()));
  EXPECT_EQ(again->UnusedSpace(), 0);
  EXPECT_EQ(Texts(*again), parts);
}

// One way to spoil a sound table; apply edits the bytes in place before they are written back.
struct Damage {
  const char* name;
  std::function<void(std::string&)> apply;
};

TEST_F(TocTest, DamagedTableIsRebuiltWithoutLosingAMessage) {
  // Each edit breaks the agreement between count, file size and mailbox in its own way. The count
  // row claims 5 where 4 records exist, and the offset row points 1 << 30 bytes into a small
  // mailbox. The mailbox itself is never touched, which is why the messages can be recovered in
  // full.
  const std::vector<Damage> rows = {
      {"count says more than it holds", [](std::string& t) { Put16(t, 102, 5); }},
      {"cut inside a record", [](std::string& t) { t.resize(t.size() - 100); }},
      {"cut inside the header", [](std::string& t) { t.resize(50); }},
      {"junk after the records", [](std::string& t) { t += std::string(300, '\x7f'); }},
      {"offset beyond the file", [](std::string& t) { Put32(t, kTocHeaderSize + kSummaryRecordSize, 1u << 30); }},
      {"negative offset", [](std::string& t) { Put32(t, kTocHeaderSize, 0xFFFFFFF0u); }},
      {"negative length", [](std::string& t) { Put32(t, kTocHeaderSize + 4, 0xFFFFFFFFu); }},
      {"garbage", [](std::string& t) {
         // Computed from the index and not random, so a failure repeats with the same bytes.
         for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<char>((i * 7919 + 13) % 251);
       }},
  };
  const std::vector<std::string> parts = Messages(4);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string toc = Make(parts);
    row.apply(toc);
    WriteFile("Friends.toc", toc);
    // The answer has to be queued before Open, since the question is asked during that call.
    host_.AnswerDialog(kDamagedTocDialog, {kButtonOk});
    CTocDoc* doc = Open();
    ASSERT_NE(doc, nullptr);
    // Checked with ASSERT because the next lines index entry 0, which would be out of range if no
    // question came up.
    ASSERT_FALSE(host_.Dialogs().empty());
    EXPECT_EQ(host_.Dialogs()[0].request.dialogId, kDamagedTocDialog);
    EXPECT_TRUE(host_.Dialogs()[0].request.text.ends_with(
        " has a damaged table of contents.  Shall I build a new one for you?"));
    EXPECT_EQ(Texts(*doc), parts);
    // The repair also reaches the disk: the header plus four whole records, with no leftover of
    // the damaged file.
    EXPECT_EQ(ReadFile(File("Friends.toc")).size(), kTocHeaderSize + 4 * kSummaryRecordSize);
    CloseAllTocs();
  }
}

TEST_F(TocTest, ValidationProblemsAreLoggedWithTheSummary) {
  struct Row {
    const char* name;
    std::size_t record;
    std::size_t field;  // 0 offset, 4 length
    uint32_t value;
    std::string problem;
  };
  const std::vector<std::string> parts = Messages(4);
  // The logged text quotes real sizes, so the expected numbers are computed from the messages and
  // follow any change to them.
  const std::string total = std::to_string(Join(parts).size());
  const std::string len1 = std::to_string(parts[1].size());
  const std::vector<Row> rows = {
      {"negative offset", 1, 0, 0xFFFFFFF0u, "Off < 0: Off=-16,Len=" + len1},
      {"beyond the end", 1, 0, 1u << 20, "Off + Len > TotalSpace: Off=1048576,Len=" + len1},
      {"negative length", 1, 4, 0xFFFFFFFEu, "Len <= 0: Off=" + std::to_string(parts[0].size()) + ",Len=-2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string toc = Make(parts);
    Put32(toc, kTocHeaderSize + row.record * kSummaryRecordSize + row.field, row.value);
    WriteFile("Friends.toc", toc);
    // A fresh log for each row, so the search below cannot succeed on a line from the row before.
    std::filesystem::remove(File("tessel.log"));
    SetIniString(setting::LogLevel, "128");
    ASSERT_TRUE(OpenLog());
    // Cancel stops the open after the check has been logged, leaving no rebuild to add to the log.
    host_.AnswerDialog(kDamagedTocDialog, {kButtonCancel});
    EXPECT_EQ(Open(), nullptr);
    // Closed before the file is read, so that the logged lines have reached the disk.
    CloseLog();
    EXPECT_NE(ReadFile(File("tessel.log")).find("128:0.0 " + row.problem + ",TotalSpace=" + total +
                                                 ",NumSums=4: 09:04 AM 3/5/96,Sender 1,Subject 1\r\n"),
              std::string::npos)
        << ReadFile(File("tessel.log"));
  }
}

TEST_F(TocTest, RefusingTheRebuildLeavesBothFilesAlone) {
  std::string toc = Make(Messages(2));
  // The header now claims nine summaries where the file holds two. After Cancel both files have to
  // be identical byte for byte, because the user declined any repair.
  Put16(toc, 102, 9);
  WriteFile("Friends.toc", toc);
  const std::string mailbox = ReadFile(File("Friends.mbx"));
  host_.AnswerDialog(kDamagedTocDialog, {kButtonCancel});
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(ReadFile(File("Friends.toc")), toc);
  EXPECT_EQ(ReadFile(File("Friends.mbx")), mailbox);
}

TEST_F(TocTest, ZeroLengthRecordIsDroppedSilently) {
  std::string toc = Make(Messages(3));
  // This is the length word of record 1. Zero is handled apart from a negative length: the summary
  // is dropped without a question, and its bytes, still in the mailbox, show up as unused space.
  Put32(toc, kTocHeaderSize + kSummaryRecordSize + 4, 0);
  WriteFile("Friends.toc", toc);
  CTocDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(host_.Dialogs().empty());
  EXPECT_EQ(doc->NumSums(), 2);
  EXPECT_GT(doc->UnusedSpace(), 0);
  EXPECT_TRUE(doc->HasUnusedSpace());
}

TEST_F(TocTest, MailboxChangedByAnotherProgram) {
  struct Row {
    const char* name;
    std::function<std::vector<std::string>(std::vector<std::string>)> edit;
    int dialog;  // the first question: stale (135), or damaged (134) when a summary now lies beyond the end
    const char* report;
    std::vector<int16_t> statuses;  // kept summaries keep "replied"
  };
  // A summary survives if it still describes a message in the changed mailbox. Lengthening the
  // last message makes its old length wrong, so that one is scanned anew and ends as read while
  // three stay replied. Removing the last message leaves its summary pointing past the end, which
  // raises the damage question instead of the one for an outdated table.
  const std::vector<Row> rows = {
      {"last of four changed",
       [](std::vector<std::string> p) {
         p[3] += "more\r\n";
         return p;
       },
       kCorruptTocDialog, "3 of the 4 summaries in the old table of contents used; 1 new summaries were created.",
       {kStatusReplied, kStatusReplied, kStatusReplied, kStatusRead}},
      {"one added",
       [](std::vector<std::string> p) {
         p.push_back(Message("From: New <n@x>\r\n"));
         return p;
       },
       kCorruptTocDialog, "4 of the 4 summaries in the old table of contents used; 1 new summaries were created.",
       {kStatusReplied, kStatusReplied, kStatusReplied, kStatusReplied, kStatusRead}},
      {"last removed",
       [](std::vector<std::string> p) {
         p.pop_back();
         return p;
       },
       kDamagedTocDialog, "3 of the 4 summaries in the old table of contents used; 0 new summaries were created.",
       {kStatusReplied, kStatusReplied, kStatusReplied}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string> before = Messages(4);
    Make(before, kStatusReplied);
    const std::vector<std::string> after = row.edit(before);
    WriteFile("Friends.mbx", Join(after));
    // Set after the mailbox has been written, so the table is clearly the older file and the open
    // cannot take it as current.
    SetMtime(File("Friends.toc"), -300);
    host_.AnswerDialog(row.dialog, {kButtonOk});
    CTocDoc* doc = Open();
    ASSERT_NE(doc, nullptr);
    // The question comes first and the report of what was kept and created second, so exactly two
    // are expected.
    ASSERT_EQ(host_.Dialogs().size(), 2u);
    EXPECT_EQ(host_.Dialogs()[0].request.dialogId, row.dialog);
    EXPECT_EQ(host_.DialogTexts()[1], row.report);
    std::vector<int16_t> statuses;
    for (const auto& s : doc->Summaries()) statuses.push_back(s->m_State);
    EXPECT_EQ(statuses, row.statuses);
    EXPECT_EQ(Texts(*doc), after);
    CloseAllTocs();
  }
}

TEST_F(TocTest, SalvageWritesTheMergedTableOnceOverTheOld) {
  Make(Messages(4), kStatusReplied);
  std::vector<std::string> after = Messages(4);
  after.push_back(Message("From: New <n@x>\r\n"));
  WriteFile("Friends.mbx", Join(after));
  SetMtime(File("Friends.toc"), -300);
  host_.AnswerDialog(kCorruptTocDialog, {kButtonOk});
  // Room for one whole table of contents: a table written before the merge would leave none for the merged one.
  BufferedFile::SetWriteFaultForTest(WriteFault{static_cast<FilePos>(kTocHeaderSize + 5 * kSummaryRecordSize)});
  ASSERT_NE(Open(), nullptr);
  // The fault is a static setting of BufferedFile and would otherwise reach later writes,
  // including those of other tests.
  BufferedFile::SetWriteFaultForTest(std::nullopt);
  CloseAllTocs();
  host_.ClearRecords();
  // Opened afresh so that the file is judged, not the list in memory. No question may come, and
  // the kept states have to be there.
  CTocDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(host_.Dialogs().empty());
  std::vector<int16_t> statuses;
  for (const auto& s : doc->Summaries()) statuses.push_back(s->m_State);
  EXPECT_EQ(statuses, (std::vector<int16_t>{kStatusReplied, kStatusReplied, kStatusReplied, kStatusReplied, kStatusRead}));
}

TEST_F(TocTest, UseOldWritesTheTableSoTheQuestionDoesNotReturn) {
  Make(Messages(2));
  SetMtime(File("Friends.toc"), -300);
  // Keeping the old table also writes it, which makes it newer than the mailbox. That is what
  // silences the question on the next open.
  host_.AnswerDialog(kCorruptTocDialog, {kUseOldButton});
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(host_.Dialogs().size(), 1u);
  EXPECT_EQ(host_.Dialogs()[0].request.text,
            "Mailbox Friends has been changed since its table of contents was created.  Do you wish to use the old "
            "table of contents, or create a new one?");
  CloseAllTocs();
  host_.ClearRecords();
  ASSERT_NE(Open(), nullptr);
  EXPECT_TRUE(host_.Dialogs().empty());
  CloseAllTocs();

  // Aged once more to ask the question again; Cancel opens nothing.
  SetMtime(File("Friends.toc"), -300);
  host_.AnswerDialog(kCorruptTocDialog, {kButtonCancel});
  EXPECT_EQ(Open(), nullptr);
}

TEST_F(TocTest, OpeningUnderAnotherNameLeavesTheTableAlone) {
  const std::string before = Make(Messages(2));
  SetMtime(File("Friends.toc"), -300);
  // The third argument opens the mailbox for its header only. The title given here is used in
  // memory, while the file keeps both its bytes and its age.
  CTocDoc* header = OpenToc(File("Friends.mbx"), "Pals", true);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->GetTitle(), "Pals");
  CloseAllTocs();
  EXPECT_EQ(ReadFile(File("Friends.toc")), before);
  // Still older than the mailbox: the change made by another program is not hidden.
  host_.AnswerDialog(kCorruptTocDialog, {kUseOldButton});
  CTocDoc* doc = OpenToc(File("Friends.mbx"), "Pals");
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(host_.Dialogs().size(), 1u);
  EXPECT_EQ(host_.Dialogs()[0].request.dialogId, kCorruptTocDialog);
  CloseAllTocs();
  // The length of 5 is explicit so that the terminator is part of the comparison; a string built
  // from the bare literal would stop before it. Without the terminator, leftover letters of the
  // longer "Friends" could go unnoticed.
  EXPECT_EQ(ReadFile(File("Friends.toc")).substr(8, 5), std::string("Pals\0", 5)) << "the title is kept by the next write";
}

TEST_F(TocTest, OlderColumnLayoutIsConverted) {
  std::string toc = Make(Messages(1));
  Put16(toc, 0, static_cast<uint16_t>(kTocOldColumnsVersion));
  // The widths 10 to 17 are all different, so each result can be traced. Slots 0 to 2 fall back to
  // the default -1, slots 3 and 7 keep 13 and 17, and slots 4 to 6 take 11, 12 and 13 from old
  // slots 1 to 3.
  for (int i = 0; i < 8; ++i) Put16(toc, 54 + 2 * static_cast<std::size_t>(i), static_cast<uint16_t>(10 + i));
  WriteFile("Friends.toc", toc);
  CTocDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  const std::array<int16_t, kTocColumns> expected = {-1, -1, -1, 13, 11, 12, 13, 17};
  EXPECT_EQ(doc->ColumnWidths(), expected);
  // Writing moves the file to the current version, so the conversion is not applied a second time
  // to widths already converted.
  ASSERT_TRUE(doc->WriteToc(false));
  EXPECT_EQ(Le16(ReadFile(File("Friends.toc")), 0), kTocVersion);
}

TEST_F(TocTest, UnreadStateFollowsTheExpiry) {
  SetIniString(setting::UnreadExpires, "5");
  struct Row {
    const char* name;
    int16_t status;
    int64_t age;  // seconds between the message's date and the clock
    UnreadState state;
  };
  // The limit is five days: one day old is recent and six days old is not. A message that has been
  // read never counts, even at one minute.
  const std::vector<Row> rows = {
      {"recent unread", kStatusUnread, 86400, UnreadState::Recent},
      {"old unread", kStatusUnread, 6 * 86400, UnreadState::None},
      {"recent but read", kStatusRead, 60, UnreadState::None},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Make(Messages(1), row.status);
    CTocDoc* doc = Open();
    ASSERT_NE(doc, nullptr);
    // The clock is placed relative to the message's own date, so the outcome does not depend on
    // the day the test runs.
    host_.SetNow(doc->GetSummary(0)->m_Seconds + row.age);
    doc->SetModifiedFlag();
    ASSERT_TRUE(doc->WriteToc(false));
    EXPECT_EQ(doc->GetUnreadState(), row.state);
    // The same value has to be in the header word at offset 70, where it can be read without the
    // records.
    EXPECT_EQ(Le16(ReadFile(File("Friends.toc")), 70), static_cast<uint16_t>(row.state));
    CloseAllTocs();
  }
}

TEST_F(TocTest, LargeMessageIsShortenedWithAWarning) {
  const std::string body(70000, 'b');
  WriteFile("Friends.mbx", Message("From: a@b\r\nSubject: Big\r\n", body));
  CTocDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  std::string text;
  ASSERT_TRUE(doc->ReadMessageText(*doc->GetSummary(0), text));
  const std::size_t separator = std::string("From ???@??? Tue Mar 05 09:04:05 1996\r\n").size();
  // The size limit covers the message as stored, separator line included. That line takes 39 bytes
  // and is removed from the text, so 39 fewer than the limit remain.
  EXPECT_EQ(text.size(), static_cast<std::size_t>(kMaxMessageText) - separator);
  EXPECT_TRUE(text.starts_with("From: a@b\r\n"));
  ASSERT_EQ(host_.Dialogs().size(), 1u);
  EXPECT_NE(host_.Dialogs()[0].request.text.find("is too large.  Only the first 64K (65535) bytes will be read in."),
            std::string::npos);
}

TEST_F(TocTest, AppendedMessageIsScannedIntoTheList) {
  const std::vector<std::string> parts = Messages(2);
  Make(parts);
  CTocDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  // Any non-zero value would do; the scan has to reset the word to 0 when it takes in a message.
  doc->SetReservedWord(77);
  BufferedFile file;
  ASSERT_GE(file.Open(File("Friends.mbx"), kOpenReadWrite), 0);
  const FilePos start = file.Seek(0, kSeekEnd);
  const std::string added = Message("From: Late <late@x>\r\nSubject: Appended\r\n");
  ASSERT_EQ(file.Write(added), static_cast<FilePos>(added.size()));
  // ScanAppended reads from the file's current position, and writing left that at the end, so it
  // goes back to where the new message starts.
  ASSERT_EQ(file.Seek(start), start);
  CSummary* s = doc->ScanAppended(file, true);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_Offset, start);
  EXPECT_EQ(s->Subject(), "Appended");
  EXPECT_EQ(s->m_State, kStatusUnread);
  EXPECT_EQ(doc->ReservedWord(), 0);
  // The first scan consumed the message and left the file at its end. With nothing further to read
  // the result is nullptr, and no empty summary is added.
  EXPECT_EQ(doc->ScanAppended(file, false), nullptr);
  file.Close();
  s->SetStatus(kStatusRead);
  // The whole table is written first so that the third record exists in the file; WriteSummaryAt
  // then replaces it in place.
  ASSERT_TRUE(doc->WriteToc(false));
  s->SetSubject("Changed");
  ASSERT_TRUE(doc->WriteSummaryAt(*s));
  const std::string toc = ReadFile(File("Friends.toc"));
  // Record 2 starts at 104 + 2 * 218 = 540 and its subject 114 bytes later, at 654.
  EXPECT_STREQ(toc.c_str() + kTocHeaderSize + 2 * kSummaryRecordSize + 114, "Changed");
}

// One open for many records: each lands where a whole new table would put it, whatever the order.
TEST_F(TocTest, BatchOfRecordsWritesEachInPlace) {
  Make(Messages(5));
  CTocDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  // Neither ascending nor descending, so the writer has to place each record by its index in the
  // list and not by its turn in the batch.
  const std::vector<int> order = {3, 1, 2, 4};
  std::vector<CSummary*> changed;
  for (int i : order) {
    doc->GetSummary(i)->SetSubject("Batch " + std::to_string(i));
    changed.push_back(doc->GetSummary(i));
  }
  ASSERT_TRUE(doc->WriteSummariesAt(changed));
  const std::string batch = ReadFile(File("Friends.toc"));
  ASSERT_TRUE(doc->WriteTocTo(File("Whole.toc")));
  const std::string whole = ReadFile(File("Whole.toc"));
  ASSERT_EQ(batch.size(), whole.size());
  // Only the records are compared, since the header is not part of what the batch promises to
  // write.
  EXPECT_EQ(batch.substr(kTocHeaderSize), whole.substr(kTocHeaderSize));
  // This summary belongs to no list and so has no place in the table. The batch has to report
  // failure even though its other member is valid.
  CSummary stranger(nullptr);
  EXPECT_FALSE(doc->WriteSummariesAt({changed[0], &stranger}));
}

TEST_F(TocTest, FailedWriteKeepsThePreviousTable) {
  const std::string before = Make(Messages(3), kStatusReplied);
  CTocDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  doc->GetSummary(0)->SetStatus(kStatusForwarded);
  // The header takes 104 bytes and the first record ends at 322, so an allowance of 300 runs out
  // inside that record.
  BufferedFile::SetWriteFaultForTest(WriteFault{300});
  EXPECT_FALSE(doc->WriteToc(false));
  BufferedFile::SetWriteFaultForTest(std::nullopt);
  EXPECT_EQ(ReadFile(File("Friends.toc")), before);
  // The flag stays set after a failure, because the change to the first summary is still not on
  // disk and a later write has to carry it.
  EXPECT_TRUE(doc->IsModified());
}

TEST_F(TocTest, MoreSummariesThanTheCountWordHolds) {
  // More than a 16-bit count can express: 70000 % 65536 leaves 4464 in the header, yet the list
  // has to come back complete and without a damage question.
  constexpr int kCount = 70000;
  // One byte for each message, so the summaries added below, each one byte long, cover the file
  // exactly and pass the check against its size.
  WriteFile("Friends.mbx", std::string(kCount, 'x'));
  {
    CTocDoc toc(File("Friends.mbx"), "Friends");
    for (int i = 0; i < kCount; ++i) {
      auto s = std::make_unique<CSummary>();
      s->m_Offset = i;
      s->m_Length = 1;
      toc.AddSummary(std::move(s));
    }
    ASSERT_TRUE(toc.WriteToc(false));
  }
  // Keeps the mailbox older than the table just written, so that no question about an outdated
  // table gets in the way.
  SetMtime(File("Friends.mbx"), -100);
  EXPECT_EQ(Le16(ReadFile(File("Friends.toc")), 102), kCount % 65536);
  CTocDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(host_.Dialogs().empty());
  EXPECT_EQ(doc->NumSums(), kCount);
}

TEST_F(TocTest, RenameMovesTheTableAndWritesTheName) {
  Make(Messages(2));
  CTocDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  // The caller moves the mailbox file itself; RenameToc then brings the table along to the
  // matching name and stores the new title.
  ASSERT_EQ(std::rename(File("Friends.mbx").c_str(), File("Pals.mbx").c_str()), 0);
  ASSERT_TRUE(doc->RenameToc("Old Pals", File("Pals.mbx")));
  EXPECT_FALSE(std::filesystem::exists(File("Friends.toc")));
  EXPECT_EQ(doc->TocFilename(), File("Pals.toc"));
  EXPECT_STREQ(ReadFile(File("Pals.toc")).c_str() + 8, "Old Pals");
  CloseAllTocs();
  // Opened without a title, so the name can only come from the header of the moved table.
  CTocDoc* again = OpenToc(File("Pals.mbx"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetTitle(), "Old Pals");
  EXPECT_EQ(again->NumSums(), 2);
}

// A mailbox window's view of the list: what it was told.
class RecordingView : public TocObserver {
 public:
  // The notices are turned into text in the order they arrive, which lets one comparison check
  // kinds, indexes, columns and sequence together.
  void SummaryAdded(int index, bool select) override { events.push_back("add " + std::to_string(index) + (select ? " selected" : "")); }
  void SummaryRemoved(int index) override { events.push_back("remove " + std::to_string(index)); }
  void SummaryChanged(int index, int col) override { events.push_back("change " + std::to_string(index) + " column " + std::to_string(col)); }
  std::vector<std::string> events;
};

TEST_F(TocTest, ViewsFollowTheList) {
  Make(Messages(3));
  CTocDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  RecordingView view;
  doc->AddObserver(&view);
  CSummary* second = doc->GetSummary(1);
  second->SetStatus(kStatusReplied);
  // Setting a value that is already there must stay silent. This line and the unchanged subject
  // below produce no event, which leaves four changes in the expected list.
  second->SetStatus(kStatusReplied);
  second->SetPriority(kPriorityHigh);
  second->SetWho("Someone Else");
  second->SetDateText("10:00 AM 1/2/96");
  second->SetSubject("Subject 1");
  doc->AddSummary(std::make_unique<CSummary>(), true);
  doc->DeleteSummary(doc->GetSummary(0));
  EXPECT_EQ(view.events, (std::vector<std::string>{"change 1 column 0", "change 1 column 1", "change 1 column 4",
                                                   "change 1 column 5", "add 3 selected", "remove 0"}));
  EXPECT_TRUE(doc->IsModified());
  // The view lives on the stack and the document outlives it, so it has to be unsubscribed before
  // the test returns.
  doc->RemoveObserver(&view);
}

// A view that keeps its own copy of the lines' subjects and takes removals one line at a time.
class MirrorView : public TocObserver {
 public:
  // Each index is applied to the copy as it stands at that moment, so notices for several lines
  // only work out if they come in an order that allows for the lines already gone.
  void SummaryRemoved(int index) override { lines.erase(lines.begin() + index); }
  void SummaryAdded(int index, bool) override {
    // The subject is fetched from the document by index, so the document has to hold the line
    // already when the notice arrives.
    lines.insert(lines.begin() + index, std::string(toc->GetSummary(index)->Subject()));
  }
  // Must be set before insertions are watched; removals do not need it.
  CTocDoc* toc = nullptr;
  std::vector<std::string> lines;
};

// A view that takes a run of removals at once.
class RunView : public TocObserver {
 public:
  // Should stay empty: a view that handles the whole run must not be told about each line as well.
  void SummaryRemoved(int index) override { singles.push_back(index); }
  void SummariesRemoved(const std::vector<int>& indexes) override { runs.push_back(indexes); }
  std::vector<int> singles;
  std::vector<std::vector<int>> runs;
};

// Many lines leave in one pass: the list, the space counts and both kinds of view agree afterwards.
TEST_F(TocTest, ManyLinesLeaveTogether) {
  struct Row {
    const char* name;
    // Ascending positions in the full list, before anything is removed. {0, 2, 4} takes out
    // subjects 0, 2 and 4 and leaves 1, 3 and 5.
    std::vector<int> indexes;
  };
  const std::vector<Row> rows = {
      {"none", {}}, {"first", {0}}, {"last", {5}}, {"every other", {0, 2, 4}},
      {"a run and a single", {1, 2, 3, 5}}, {"all", {0, 1, 2, 3, 4, 5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CloseAllTocs();
    // The table of the previous row is deleted so that Make builds a new one and each row starts
    // with the same six messages.
    std::filesystem::remove(File("Friends.toc"));
    Make(Messages(6));
    CTocDoc* doc = Open();
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->NumSums(), 6);
    MirrorView mirror;
    RunView run;
    std::vector<std::string> expected;
    // The mirror and the expected remainder are taken from the full list, before the removal
    // shifts the indexes.
    for (int i = 0; i < doc->NumSums(); ++i) {
      mirror.lines.emplace_back(doc->GetSummary(i)->Subject());
      if (std::find(row.indexes.begin(), row.indexes.end(), i) == row.indexes.end())
        expected.emplace_back(doc->GetSummary(i)->Subject());
    }
    int64_t removedBytes = 0;
    for (int i : row.indexes) removedBytes += doc->GetSummary(i)->m_Length;
    const int64_t usedBefore = doc->UsedSpace();
    // Both views watch the same removal: one through the default line-by-line notices, the other
    // through the notice for the whole run.
    doc->AddObserver(&mirror);
    doc->AddObserver(&run);
    std::vector<std::unique_ptr<CSummary>> taken = doc->RemoveSummaries(row.indexes);
    doc->RemoveObserver(&run);
    doc->RemoveObserver(&mirror);
    // The removed summaries now belong to the caller and come in the order of the indexes given,
    // so entry k matches row.indexes[k].
    ASSERT_EQ(taken.size(), row.indexes.size());
    for (std::size_t k = 0; k < taken.size(); ++k)
      EXPECT_EQ(taken[k]->Subject(), "Subject " + std::to_string(row.indexes[k]));
    std::vector<std::string> left;
    for (int i = 0; i < doc->NumSums(); ++i) left.emplace_back(doc->GetSummary(i)->Subject());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(mirror.lines, expected) << "the default notices replay the removal line by line";
    EXPECT_TRUE(run.singles.empty());
    // Whether an empty removal is announced is left open; only rows that remove something pin the
    // notice.
    if (!row.indexes.empty()) {
      EXPECT_EQ(run.runs, std::vector<std::vector<int>>{row.indexes});
    }
    EXPECT_EQ(doc->UsedSpace(), usedBefore - removedBytes);
    // Put back in one pass, as a failed transfer does: every line in its old place, the views told.
    std::vector<std::unique_ptr<CSummary>> back = std::move(taken);
    mirror.toc = doc;
    doc->AddObserver(&mirror);
    // The indexes are the places the lines had in the full list. Inserted in ascending order, each
    // finds the lines before it already back, so {1, 2, 3, 5} restores the original sequence.
    doc->InsertSummaries(row.indexes, std::move(back));
    doc->RemoveObserver(&mirror);
    std::vector<std::string> all;
    for (int i = 0; i < doc->NumSums(); ++i) all.emplace_back(doc->GetSummary(i)->Subject());
    EXPECT_EQ(all, std::vector<std::string>(
                       {"Subject 0", "Subject 1", "Subject 2", "Subject 3", "Subject 4", "Subject 5"}));
    EXPECT_EQ(mirror.lines, all) << "the default notices replay the insertion line by line";
    // A summary put back has to point at its document again, since its setters report changes
    // through that link.
    for (int i = 0; i < doc->NumSums(); ++i) EXPECT_EQ(doc->GetSummary(i)->m_TheToc, doc);
    EXPECT_EQ(doc->UsedSpace(), usedBefore);
  }
}

// Empty summaries are dropped as the table is read, however many there are, and the rest keep their order.
TEST_F(TocTest, EmptySummariesAreDroppedOnRead) {
  Make(Messages(6));
  CTocDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  // Two neighbours and a single one, so that dropping a record must not skip the one after it. The
  // lengths are set directly, and the empty records do reach the file: they are dropped on
  // reading.
  for (int i : {1, 2, 4}) doc->GetSummary(i)->m_Length = 0;
  ASSERT_TRUE(doc->WriteToc(false));
  CloseAllTocs();
  doc = Open();
  ASSERT_NE(doc, nullptr);
  std::vector<std::string> subjects;
  for (int i = 0; i < doc->NumSums(); ++i) subjects.emplace_back(doc->GetSummary(i)->Subject());
  EXPECT_EQ(subjects, (std::vector<std::string>{"Subject 0", "Subject 3", "Subject 5"}));
}

// One summary is read from its record only when a whole read would give the same list; otherwise the caller
// reads the whole list.
TEST_F(TocTest, PeekFindsOneSummaryOnlyInASoundTable) {
  struct Row {
    const char* name;
    std::function<void()> damage;
    int index;
    // Used with an index of -1 to find a message by its place in the mailbox.
    std::optional<int32_t> offset;
    int found;  // -1: none, the whole list must be read
  };
  // Offset 1 lies inside the first message and starts none, so nothing is found. The cut table
  // keeps three whole records and 10 bytes of the fourth; record 1 is intact, yet it is refused
  // because the table as a whole cannot be relied on.
  const std::vector<Row> rows = {
      {"by index", [] {}, 2, {}, 2},
      {"by offset", [] {}, -1, 0, 0},
      {"index past the end", [] {}, 4, {}, -1},
      {"offset of no message", [] {}, -1, 1, -1},
      {"an empty record a whole read drops", [this] {
         // A whole read would drop this empty record and move the others up by one, so index 2 in
         // the file and index 2 in the list would be different messages.
         CTocDoc* doc = Open();
         doc->GetSummary(0)->m_Length = 0;
         doc->WriteToc(false);
         CloseAllTocs();
       }, 2, {}, -1},
      {"a record past the mailbox's end", [this] {
         // Record 3 now runs past the end of the mailbox. The summary asked for is record 1, but a
         // whole read would find the table damaged, so the short way has to decline.
         CTocDoc* doc = Open();
         doc->GetSummary(3)->m_Length += 100;
         doc->WriteToc(false);
         CloseAllTocs();
       }, 1, {}, -1},
      {"a table older than its mailbox", [this] { SetMtime(File("Friends.toc"), -1000); }, 1, {}, -1},
      {"a table cut short", [this] { ::truncate(File("Friends.toc").c_str(), 104 + 218 * 3 + 10); }, 1, {}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CloseAllTocs();
    std::filesystem::remove(File("Friends.toc"));
    Make(Messages(4));
    // The damage has to come after Make, which would otherwise overwrite it, and before the header
    // is opened.
    row.damage();
    CTocDoc* header = OpenToc(File("Friends.mbx"), "Friends", true);
    ASSERT_NE(header, nullptr);
    auto peeked = header->PeekSummary(row.index, row.offset);
    EXPECT_EQ(peeked ? peeked->first : -1, row.found);
    if (peeked) {
      EXPECT_EQ(peeked->second->Subject(), "Subject " + std::to_string(row.found));
    }
  }
  // A change to the one summary lands in its record: a whole read then finds it.
  CloseAllTocs();
  std::filesystem::remove(File("Friends.toc"));
  Make(Messages(4));
  CTocDoc* header = OpenToc(File("Friends.mbx"), "Friends", true);
  ASSERT_NE(header, nullptr);
  // Remembered from a neighbouring record, to show later that writing one record left the one
  // beside it alone.
  const int16_t otherState = header->PeekSummary(0)->second->m_State;
  auto peeked = header->PeekSummary(1);
  ASSERT_TRUE(peeked);
  // Makes sure the state really changes; if the record were replied already, the final check would
  // prove nothing.
  ASSERT_NE(peeked->second->m_State, kStatusReplied);
  peeked->second->SetStatus(kStatusReplied);
  EXPECT_TRUE(header->WritePeeked(peeked->first, *peeked->second));
  CloseAllTocs();
  // A complete read with no question asked shows that the single write left the table sound and
  // not older than its mailbox.
  CTocDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->NumSums(), 4);
  EXPECT_EQ(doc->GetSummary(1)->m_State, kStatusReplied);
  EXPECT_EQ(doc->GetSummary(0)->m_State, otherState);
  EXPECT_TRUE(host_.Dialogs().empty());
}

TEST_F(TocTest, RenamingAMailboxOpenedForItsHeaderKeepsItsCount) {
  Make(Messages(3));
  CTocDoc* header = OpenToc(File("Friends.mbx"), "Friends", true);
  ASSERT_NE(header, nullptr);
  // The empty path leaves the mailbox file where it is and changes the title alone. The document
  // holds only the header, so the count written must be the one from the file, not the number of
  // summaries in memory.
  ASSERT_TRUE(header->RenameToc("Chums", {}));
  CloseAllTocs();
  CTocDoc* doc = OpenToc(File("Friends.mbx"));
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(host_.Dialogs().empty());
  EXPECT_EQ(doc->GetTitle(), "Chums");
  EXPECT_EQ(doc->NumSums(), 3);
}

// The user is told which path is missing, and nullptr comes back without a rebuild being offered.
TEST_F(TocTest, MissingMailboxFileIsReported) {
  EXPECT_EQ(OpenToc(File("Nothing.mbx"), "Nothing"), nullptr);
  ASSERT_EQ(host_.Dialogs().size(), 1u);
  EXPECT_EQ(host_.Dialogs()[0].request.text, "The mailbox file " + File("Nothing.mbx") + " does not exist.");
}

TEST_F(TocTest, TitleFromMenuText) {
  struct Row {
    const char* text;
    const char* title;
  };
  // A single "&" marks the menu shortcut and is dropped, a doubled one stands for itself, and one
  // at the very end is kept. The leading arrow and anything from the tab on are cut away, and the
  // 40 digits are shortened to 32.
  const std::vector<Row> rows = {{"&In", "In"},         {"-> Friends", "Friends"}, {"Tom && Jerry", "Tom & Jerry"},
                                 {"Work\tCtrl+W", "Work"}, {"A&", "A&"},
                                 {"0123456789012345678901234567890123456789", "01234567890123456789012345678901"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(TitleFromMenuText(row.text), row.title);
  }
}

}  // namespace
}  // namespace tessel::test
