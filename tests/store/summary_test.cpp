// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/ScanReader.h"
#include "store/StoreFixture.h"
#include "store/Summary.h"

namespace tessel::test {
namespace {

using SummaryTest = StoreFixture;

// Pins the byte layout of a summary record, the text rules of a summary, and what scanning a
// mailbox puts into one. The record tests serialize a summary and pick the bytes apart with
// little-endian helpers of their own, so an error made alike in writing and reading still shows.
// The scan tests write mailbox text to a file, run ScanMessage over it and compare the filled
// summary and the result code. Scan also resets the shared scan state before its one message, so
// rows do not influence each other.
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened before the shift because 0x80 or more moved up by 24 bits does not fit
// in an int.
uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

TEST_F(SummaryTest, RecordHoldsEachFieldAtItsOffset) {
  CSummary s;
  s.m_Offset = 0x01020304;
  s.m_Length = 0x0A0B0C0D;
  s.m_Seconds = -2;
  s.m_State = kStatusQueued;
  // 0x2000 is a run-time bit added on purpose: it has to be missing from the flags word checked at
  // offset 14.
  s.m_Flags = option::HasAttachment | 0x2000 | option::WordWrap;
  s.m_Priority = kPriorityLow;
  s.SetDateText("09:04 AM 3/5/96 -0800");
  s.SetWho("John Doe");
  s.SetSubject("Hello");
  s.m_SavedPos = {10, 20, -30, 40};
  s.m_Label = 7;
  s.m_Hash = 0xDEADBEEF;
  unsigned char record[kSummaryRecordSize];
  // Filled with a non-zero pattern so that a byte Serialize leaves untouched fails the zero checks
  // on the padding and the reserved tail.
  std::memset(record, 0xAA, sizeof record);
  s.Serialize(record);

  EXPECT_EQ(Le32(record + 0), 0x01020304u);
  EXPECT_EQ(Le32(record + 4), 0x0A0B0C0Du);
  // The time is signed; -2 is stored in two's complement as 0xFFFFFFFE and has to come back as -2
  // from Deserialize.
  EXPECT_EQ(Le32(record + 8), 0xFFFFFFFEu);
  EXPECT_EQ(Le16(record + 12), kStatusQueued);
  EXPECT_EQ(Le16(record + 14), option::HasAttachment | option::WordWrap) << "run-time bits are never written";
  EXPECT_EQ(Le16(record + 16), kPriorityLow);
  EXPECT_STREQ(reinterpret_cast<const char*>(record + 18), "09:04 AM 3/5/96 -0800");
  EXPECT_STREQ(reinterpret_cast<const char*>(record + 50), "John Doe");
  EXPECT_STREQ(reinterpret_cast<const char*>(record + 114), "Hello");
  EXPECT_EQ(Le16(record + 178), 10);
  EXPECT_EQ(Le16(record + 180), 20);
  EXPECT_EQ(static_cast<int16_t>(Le16(record + 182)), -30);
  EXPECT_EQ(Le16(record + 184), 40);
  EXPECT_EQ(Le16(record + 186), 7);
  EXPECT_EQ(Le32(record + 188), 0xDEADBEEFu);
  for (std::size_t i = 192; i < kSummaryRecordSize; ++i) EXPECT_EQ(record[i], 0) << "reserved byte " << i;
  // The date field runs from 18 to 50. This text has 21 characters and a terminator, so padding
  // starts at 18 + 22 = 40.
  for (std::size_t i = 18 + 22; i < 50; ++i) EXPECT_EQ(record[i], 0) << "date padding " << i;

  // Byte 15 is the high byte of the flags word at 14, so 0x10 here is 0x1000 in the word. Reading
  // has to mask run-time bits as well as writing, since the record may come from elsewhere.
  record[15] |= 0x10;  // run-time bit 0x1000 left by another writer
  CSummary back;
  back.Deserialize(record);
  EXPECT_EQ(back.m_Flags, option::HasAttachment | option::WordWrap);
  EXPECT_EQ(back.Who(), "John Doe");
  EXPECT_EQ(back.m_SavedPos, s.m_SavedPos);
  EXPECT_EQ(back.m_Hash, s.m_Hash);
  EXPECT_EQ(back.m_Seconds, -2);
}

TEST_F(SummaryTest, ReadSummaryTellsAWholeRecordFromTheEndAndACutOne) {
  CSummary written;
  written.SetSubject("Hello");
  unsigned char record[kSummaryRecordSize];
  written.Serialize(record);
  const std::string whole(reinterpret_cast<const char*>(record), kSummaryRecordSize);
  struct Row {
    const char* name;
    std::string bytes;
    // What successive ReadSummary calls on the same file return: 1 for a whole record, 0 for a
    // clean end, negative for a record that stops partway.
    std::vector<int> results;
  };
  // The end of the file is clean only on a record boundary. The last row adds a second record that
  // is a single byte short, 217 of 218, and it still has to fail after the first one was read.
  const std::vector<Row> rows = {
      {"one record", whole, {1, 0}},
      {"empty file", "", {0}},
      {"record cut short", whole.substr(0, 100), {-1}},
      {"second record cut short", whole + whole.substr(0, 217), {1, -1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile("records", row.bytes);
    BufferedFile file(kFileBufferSize, false);
    ASSERT_GE(file.Open(File("records"), kOpenRead), 0);
    for (const int expected : row.results) {
      CSummary read;
      const int result = ReadSummary(file, read);
      // The contract is only that a cut record gives a negative number, so any such value is
      // folded to -1 before comparing.
      EXPECT_EQ(result < 0 ? -1 : result, expected);
      if (result == 1) {
        EXPECT_EQ(read.Subject(), "Hello");
      }
    }
  }
}

// Each field keeps one byte for its terminator: 64 bytes hold 63 characters and the date's 32 hold
// 31. The title cuts its parts again, to 19, 17 and 30 characters, whatever the fields still hold.
TEST_F(SummaryTest, TextFieldsAreCutToTheirSize) {
  CSummary s;
  s.SetSubject(std::string(100, 's'));
  s.SetWho(std::string(70, 'w'));
  s.SetDateText(std::string(40, 'd'));
  EXPECT_EQ(s.Subject().size(), 63u);
  EXPECT_EQ(s.Who().size(), 63u);
  EXPECT_EQ(s.DateText().size(), 31u);
  EXPECT_EQ(s.GetTitle(), std::string(19, 'w') + ", " + std::string(17, 'd') + ", " + std::string(30, 's'));
}

// The status chooses the placeholder for an empty name: an unread message lacks a sender, an
// unsendable one a recipient. An empty date takes its comma with it, while an empty subject is
// replaced by text.
TEST_F(SummaryTest, TitleAndPlaceholders) {
  struct Row {
    const char* name;
    int16_t status;
    const char* who;
    const char* date;
    const char* subject;
    const char* title;
  };
  const std::vector<Row> rows = {
      {"full", kStatusRead, "John Doe", "10:00 AM 1/2/96", "Hello", "John Doe, 10:00 AM 1/2/96, Hello"},
      {"no date", kStatusRead, "John Doe", "", "Hello", "John Doe, Hello"},
      {"no sender", kStatusUnread, "", "", "", "No Sender, No Subject"},
      {"no recipient", kStatusUnsendable, "", "", "Hi", "No Recipient, Hi"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CSummary s;
    s.m_State = row.status;
    s.SetWho(row.who);
    s.SetDateText(row.date);
    s.SetSubject(row.subject);
    EXPECT_EQ(s.GetTitle(), row.title);
    EXPECT_EQ(s.Who(), row.who) << "placeholders are not stored";
  }
}

TEST_F(SummaryTest, PriorityFromHeader) {
  struct Row {
    const char* text;  // nullptr: no header text
    int16_t priority;
  };
  // The leading number is limited to 1 through 5, so "9" gives 5 and "-3" gives 1. Text without a
  // number ends at 1 just like "0", and only a missing header yields the normal 3.
  const std::vector<Row> rows = {{"2 (High)", 2}, {"9", 5}, {"urgent", 1}, {"0", 1}, {"-3", 1}, {nullptr, 3}, {" 4", 4}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text ? row.text : "(none)");
    CSummary s;
    s.SetPriorityFromHeader(row.text);
    EXPECT_EQ(s.m_Priority, row.priority);
  }
}

// Scans one message standing alone in a mailbox of the given kind.
struct Scanned {
  CSummary summary;
  int result = 0;
};

class ScanTest : public StoreFixture {
 protected:
  // The mailbox name matters: "In" and "Out" get other status and name rules than an ordinary
  // mailbox such as "Friends". The rebuild flag is passed straight on to ScanMessage.
  Scanned Scan(const std::string& mailbox, const std::string& text, bool rebuild) {
    WriteFile(mailbox + ".mbx", text);
    CTocDoc toc(File(mailbox + ".mbx"), mailbox);
    MailboxReader reader;
    EXPECT_TRUE(reader.Open(toc.MBFilename()));
    // The scan state outlives a single call, so what an earlier row left in it is wiped before
    // this message.
    CurrentScanState() = ScanState{};
    Scanned out;
    out.summary.m_TheToc = &toc;
    out.result = ScanMessage(reader, rebuild, out.summary);
    // toc ends with this function while the summary is returned to the caller, so the link is cut
    // before it would dangle.
    out.summary.m_TheToc = nullptr;
    return out;
  }
};

TEST_F(ScanTest, HeaderRules) {
  // The settings are pinned because a rebuild derives a message's flags from them. SendMIME is the
  // one switched on, which is why rebuilt rows expect option::SendMIME and the two rows that do
  // not rebuild expect 0.
  SetIniString(setting::UseSignature, "0");
  SetIniString(setting::WordWrap, "0");
  SetIniString(setting::TabsInBody, "0");
  SetIniString(setting::KeepCopies, "0");
  SetIniString(setting::TextAsDoc, "0");
  SetIniString(setting::UseQP, "0");
  SetIniString(setting::SendMIME, "1");
  SetIniString(setting::SendUuencode, "0");
  struct Row {
    const char* name;
    const char* mailbox;
    bool rebuild;
    std::string headers;
    std::string body;
    std::string who;
    std::string subject;
    int16_t status;
    int16_t priority;
    uint16_t flags;
  };
  const std::string body = "Body.\r\n";
  const std::vector<Row> rows = {
      {"received in In on rebuild is unread", "In", true, "From: Ann <ann@x>\r\nSubject:  Hi there  \r\n", body, "Ann",
       "Hi there", kStatusUnread, 3, option::SendMIME},
      {"rebuild elsewhere is read", "Friends", true, "From: Ann <ann@x>\r\n", body, "Ann", "", kStatusRead, 3,
       option::SendMIME},
      {"Status R marks read in In", "In", true, "Status: RO\r\nFrom: a@b\r\n", body, "a@b", "", kStatusRead, 3,
       option::SendMIME},
      {"Reply-To first, later From wins", "In", true, "Reply-To: Bob <bob@x>\r\nFROM: Ann <ann@x>\r\n", body, "Ann", "",
       kStatusUnread, 3, option::SendMIME},
      {"Reply-To without From", "In", true, "Reply-To: Bob <bob@x>\r\n", body, "Bob", "", kStatusUnread, 3,
       option::SendMIME},
      {"first subject kept", "In", true, "Subject: One\r\nSubject: Two\r\n", body, "", "One", kStatusUnread, 3,
       option::SendMIME},
      {"X-Priority", "In", true, "X-Priority: 2 (High)\r\n", body, "", "", kStatusUnread, 2, option::SendMIME},
      {"X-Priority out of range", "In", true, "X-Priority: 9\r\n", body, "", "", kStatusUnread, 5, option::SendMIME},
      {"X-Priority word", "In", true, "X-Priority: urgent\r\n", body, "", "", kStatusUnread, 1, option::SendMIME},
      {"X-Attachments line keeps the defaults", "In", true, "X-Attachments: C:\\file.txt\r\n", body, "", "",
       kStatusUnread, 3, option::SendMIME | option::HasAttachment},
      {"outgoing with attachments keeps the defaults", "Out", true, "To: joe@x\r\nX-Attachments: /tmp/notes.txt\r\n",
       body, "joe@x", "", kStatusUnsendable, 3, option::SendMIME | option::HasAttachment},
      {"short Attachments line ignored", "In", true, "Attachments: a\r\n", body, "", "", kStatusUnread, 3,
       option::SendMIME},
      {"Attachment Converted in body", "In", true, "From: a@b\r\n", "Text\r\nAttachment Converted: /tmp/x.gif\r\n",
       "a@b", "", kStatusUnread, 3, option::SendMIME | option::HasAttachment},
      {"Attachment Converted in header is no mark", "In", true, "Attachment Converted: x\r\n", body, "", "",
       kStatusUnread, 3, option::SendMIME},
      {"outgoing who from To", "Out", true, "To: Joe <joe@x>\r\nFrom: me@y\r\nCc: c@d\r\n", body, "Joe", "",
       kStatusUnsendable, 3, option::SendMIME},
      {"outgoing who from Bcc", "Out", true, "From: me@y\r\nBcc: b@d\r\n", body, "b@d", "", kStatusUnsendable, 3,
       option::SendMIME},
      {"outgoing without recipients", "Out", false, "From: me@y\r\nSubject: S\r\n", body, "", "S", kStatusUnsendable, 3,
       0},
      {"outgoing with recipient, not rebuilding", "Out", false, "To: joe@x\r\n", body, "joe@x", "", kStatusSendable, 3,
       0},
      {"From only received", "Out", true, "From: me@y\r\n", body, "", "", kStatusUnsendable, 3, option::SendMIME},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = Message(row.headers, row.body);
    Scanned s = Scan(row.mailbox, text, row.rebuild);
    EXPECT_EQ(s.result, kScanEnd);
    EXPECT_EQ(s.summary.m_Offset, 0);
    // The message stands alone in its file, so its length is the whole text, separator line
    // included.
    EXPECT_EQ(s.summary.m_Length, static_cast<int32_t>(text.size()));
    EXPECT_EQ(s.summary.Who(), row.who);
    EXPECT_EQ(s.summary.Subject(), row.subject);
    EXPECT_EQ(s.summary.m_State, row.status);
    EXPECT_EQ(s.summary.m_Priority, row.priority);
    EXPECT_EQ(s.summary.m_Flags, row.flags);
  }
}

TEST_F(ScanTest, DatesFromSeparatorAndHeader) {
  const Scanned noHeader = Scan("In", Message("From: a@b\r\n"), true);
  EXPECT_NE(noHeader.summary.m_Seconds, 0) << "the separator line's date";
  EXPECT_FALSE(noHeader.summary.DateText().empty());

  const Scanned zoned = Scan("In", Message("Date: Tue, 5 Mar 96 09:04:05 -0800\r\n"), true);
  // Both dates show the same clock time, but the header's is eight hours behind UTC, so its moment
  // lies 8 * 3600 = 28800 seconds later than the separator's, which carries no zone.
  EXPECT_EQ(zoned.summary.m_Seconds, noHeader.summary.m_Seconds + 8 * 3600);
  EXPECT_TRUE(zoned.summary.DateText().ends_with(" -0800")) << zoned.summary.DateText();

  // A Date header that cannot be read does not fall back on the separator line: the time becomes 0
  // and the text empty.
  const Scanned unreadable = Scan("In", Message("Date: someday\r\n"), true);
  EXPECT_EQ(unreadable.summary.m_Seconds, 0);
  EXPECT_EQ(unreadable.summary.DateText(), "");
}

TEST_F(ScanTest, MessagesFollowOneAnother) {
  const std::vector<std::string> parts = Messages(3);
  WriteFile("In.mbx", "stray text before the first separator\r\n" + Join(parts));
  CTocDoc toc(File("In.mbx"), "In");
  MailboxReader reader;
  ASSERT_TRUE(reader.Open(toc.MBFilename()));
  std::vector<int> results;
  std::vector<int32_t> lengths;
  int r = kScanMore;
  // kScanMore says that another message follows, and the next call carries on where the reader
  // stopped. Three messages give four results here because the stray text in front is counted too.
  while (r == kScanMore) {
    CSummary s(&toc);
    r = ScanMessage(reader, true, s);
    results.push_back(r);
    lengths.push_back(s.m_Length);
  }
  EXPECT_EQ(results, (std::vector<int>{kScanMore, kScanMore, kScanMore, kScanEnd}));
  EXPECT_EQ(lengths[0], 39) << "bytes before the first separator are a message of their own";
  // Entry 0 of lengths is the 39 bytes of stray text, so message i is found at i + 1.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lengths[static_cast<std::size_t>(i + 1)], static_cast<int32_t>(parts[static_cast<std::size_t>(i)].size()));
}

TEST_F(ScanTest, LinesThatLookLikeSeparators) {
  struct Row {
    const char* name;
    std::string line;
    bool separates;
  };
  // A separator needs "From " in this exact case at the very start of a line, and a believable
  // date after it. The last row holds a perfect separator, but 600 characters into its line, where
  // it must not split the message.
  const std::vector<Row> rows = {
      {"separator", "From ???@??? Tue Mar 05 09:04:05 1996", true},
      {"quoted by the writer", ">From ???@??? Tue Mar 05 09:04:05 1996", false},
      {"lower case from", "from ???@??? Tue Mar 05 09:04:05 1996", false},
      {"no weekday", "From ???@??? Xyz Mar 05 09:04:05 1996", false},
      {"plain sentence", "From here on we walk.", false},
      {"long line never splits", std::string(600, 'x') + "From ???@??? Tue Mar 05 09:04:05 1996", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = Message("From: a@b\r\n", "one\r\n" + row.line + "\r\ntwo\r\n");
    Scanned s = Scan("In", text, true);
    // When the line does separate, the scan stops in front of it and reports more to come;
    // otherwise the message runs on to the end of the file.
    EXPECT_EQ(s.result, row.separates ? kScanMore : kScanEnd);
  }
}

// With no blank line to close the headers the scan reports an unfinished message, yet the length
// still covers the bytes present and the last header counts even without a line end.
TEST_F(ScanTest, FileEndingInsideTheHeaderBlock) {
  const std::string text = "From ???@??? Tue Mar 05 09:04:05 1996\r\nFrom: a@b\r\nSubject: cut";
  Scanned s = Scan("In", text, true);
  EXPECT_EQ(s.result, kScanUnfinished);
  EXPECT_EQ(s.summary.m_Length, static_cast<int32_t>(text.size()));
  EXPECT_EQ(s.summary.Subject(), "cut");
}

}  // namespace
}  // namespace tessel::test
