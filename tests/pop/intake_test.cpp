// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <unistd.h>

#include "file/BufferedFile.h"
#include "mime/FileLineSource.h"
#include "mime/LineSource.h"
#include "pop/Intake.h"
#include "pop/MessageSplit.h"
#include "store/Summary.h"
#include "store/TocDoc.h"
#include "support/MailDirFixture.h"

namespace tessel::test {
namespace {

// Runs raw messages through ReceiveMessage and checks the mailbox text, the summaries and the
// returned result. A test builds text with CRLF line ends, Receive writes it to a file, reads that
// back as a line source and hands it on with In.mbx open for appending, and Stored cuts a message
// out of the mailbox by its summary's offset and length. The cases cover decoding, splitting,
// partial fetches and failing reads or writes. Calls to Receive within one test share the mailbox,
// so messages pile up unless the test empties it.
std::string Crlf(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

class IntakeTest : public ShortNamesFixture {
 protected:
  // The mailbox has to exist, even if empty, before its toc is opened.
  IntakeTest() {
    host_.SetNow(1766188800);  // a fixed clock for the separator line
    WriteFile("In.mbx", "");
    toc_ = OpenToc(File("In.mbx"), "In");
  }
  // toc_ is a plain pointer that is not deleted here; closing the tocs ends its use.
  ~IntakeTest() override { CloseAllTocs(); }

  // The inner block closes the output stream, so the whole message is on disk before the source
  // opens the file. The mailbox file object is gone by the time the caller has the result, so
  // Mailbox() reads the file with no writer open.
  IntakeResult Receive(const std::string& raw, int32_t listSize = 1000, bool noDecoding = false,
                       int bufferSize = kFileBufferSize) {
    { std::ofstream(File("raw.eml"), std::ios::binary) << raw; }
    FileLineSource source;
    EXPECT_TRUE(source.Open(File("raw.eml"), false));
    EXPECT_TRUE(source.NextMessage());
    BufferedFile mail(bufferSize, true);
    EXPECT_GE(mail.Open(File("In.mbx"), kOpenReadWrite | kOpenAppend), 0);
    return ReceiveMessage({source, mail, *toc_, listSize, noDecoding});
  }
  std::string Mailbox() const { return ReadFile(File("In.mbx")); }
  // The slice includes the separator line in front of the header, so tests skip to the first line
  // end or the first empty line when they want only the message.
  std::string Stored(const CSummary& summary) const {
    return Mailbox().substr(static_cast<std::size_t>(summary.m_Offset), static_cast<std::size_t>(summary.m_Length));
  }

  CTocDoc* toc_ = nullptr;
};

TEST_F(IntakeTest, AttachmentMessageIsStoredWithItsLineAndFlag) {
  ASSERT_NE(toc_, nullptr);
  const std::string header = Crlf({"From: Ann <ann@example.org>", "Subject: Report", "Mime-Version: 1.0",
                                   "Content-Type: multipart/mixed; boundary=\"b1\""});
  const auto result = Receive(header + Crlf({"", "--b1", "Content-Type: text/plain", "", "See attached.", "--b1",
                                             "Content-Type: application/pdf; name=r.pdf",
                                             "Content-Transfer-Encoding: base64", "", "JVBERi0xLjQK", "--b1--"}));
  ASSERT_EQ(result.result, 1);
  ASSERT_EQ(result.added.size(), 1u);
  const CSummary& summary = *result.added[0];
  EXPECT_EQ(summary.m_Flags & kFlagHasAttachment, kFlagHasAttachment);
  EXPECT_EQ(summary.Subject(), "Report");
  const std::string text = Stored(summary);
  EXPECT_EQ(text.substr(0, 13), "From ???@??? ");
  // The boundaries and part headers are gone from the text; the attachment leaves only a line
  // naming the file its decoded bytes went to.
  EXPECT_EQ(text.substr(text.find("\r\n") + 2),
            header + Crlf({"", "See attached.", "Attachment Converted: " + File("r.pdf")}));
  EXPECT_EQ(ReadFile(File("r.pdf")), "%PDF-1.4\n");
  EXPECT_EQ(result.decodeErrors, 0);
}

// The progress window names the message being stored as the user reads it: encoded words decoded, each field
// cut to its first 31 characters and never inside one.
TEST_F(IntakeTest, ProgressDetailShowsSenderAndSubjectDecoded) {
  std::string subject;
  // Each "=C3=BC" is one character of two bytes, so the subject has 40 characters in 80 bytes.
  for (int i = 0; i < 40; ++i) subject += "=C3=BC";
  const auto result = Receive(Crlf({"From: =?utf-8?q?Jos=C3=A9_M=C3=BCller?= <jose@example.org>",
                                    "Subject: =?utf-8?q?" + subject + "?=", "", "Hola"}));
  ASSERT_EQ(result.result, 1);
  ASSERT_FALSE(host_.ProgressViews().empty());
  std::string cut;
  // The limit counts characters, not bytes: 31 characters take 62 bytes here, while a cut after 31
  // bytes would fall in the middle of the sixteenth.
  for (int i = 0; i < 31; ++i) cut += "\xC3\xBC";
  EXPECT_EQ(host_.ProgressViews().back().detail, "Jos\xC3\xA9 M\xC3\xBCller, " + cut);
}

TEST_F(IntakeTest, LongMessageIsSplitIntoNumberedPieces) {
  std::string header = Crlf({"From: big@example.org", "Subject: Big one"});
  while (header.size() + 72 <= 1998) header += Crlf({"X-Filler: " + std::string(60, 'h')});
  // Brings the header to exactly 2000 bytes. The two fields take 41 bytes and 27 filler lines of
  // 72 bring that to 1985, so 3 letters remain: 8 for the name, 3 letters and 2 for the line end
  // give 1998, and the empty line adds 2. The loop above must leave at least 10 bytes free, or the
  // unsigned subtraction would wrap.
  header += Crlf({"X-Last: " + std::string(1998 - header.size() - 10, 'l'), ""});
  ASSERT_EQ(header.size(), 2000u);
  std::string body;
  // Numbered lines make a lost, repeated or swapped stretch visible when the bodies are joined
  // again.
  for (int i = 0; body.size() < 120000 - header.size(); ++i)
    body += "line " + std::to_string(i) + std::string(60, '.') + "\r\n";
  const auto result = Receive(header + body);
  ASSERT_EQ(result.result, 3);
  ASSERT_EQ(result.added.size(), 3u);
  const std::vector<std::string> subjects = {"Big one 1/3", "Big one 2/3", "Big one 3/3"};
  std::string joinedBodies;
  std::string firstHead;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CSummary& piece = *result.added[i];
    EXPECT_EQ(piece.Subject(), subjects[i]);
    // The first piece goes without the flag; only the later ones carry it.
    EXPECT_EQ((piece.m_Flags & kFlagSplitPiece) != 0, i >= 1);
    EXPECT_LE(piece.m_Length, kPartLimit);
    const std::string text = Stored(piece);
    // The 4 steps over the line end of the last field and the empty line, so the head runs from
    // the separator line up to the first byte of the body.
    const std::size_t headEnd = text.find("\r\n\r\n") + 4;
    if (i == 0) firstHead = text.substr(0, headEnd);
    // The head includes the separator line, so the later pieces must repeat that line as well as
    // the header byte for byte.
    EXPECT_EQ(text.substr(0, headEnd), firstHead);
    joinedBodies += text.substr(headEnd);
  }
  EXPECT_EQ(joinedBodies, body);
}

// The pieces are moved towards the end of the file through a block, over themselves or past their own length;
// every layout must leave the text as one copy of the header in front of each later piece (with the empty line
// when a long header was cut) and the bodies in order.
TEST_F(IntakeTest, SplitLayoutsKeepEveryByte) {
  struct Row {
    std::string name;
    std::string header;
    std::string body;
    // True when the later pieces get only the beginning of the header rather than all of it.
    bool shortened;
  };
  auto lines = [](std::size_t size, std::size_t width) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) text += std::to_string(i) + std::string(width, '.') + "\r\n";
    return text;
  };
  // Gives header lines without the closing empty line; the rows add that themselves.
  auto header = [](const std::string& subject, std::size_t size) {
    std::string text = Crlf({"Subject: " + subject});
    while (text.size() < size) text += Crlf({"X-Filler: " + std::string(70, 'h')});
    return text;
  };
  // One line of at least 700000 bytes with no line end inside. The running numbers in it show any
  // block that landed in the wrong place.
  std::string wide;
  for (int i = 0; wide.size() < 700000; ++i) wide += std::to_string(i) + ' ';
  const std::vector<Row> rows = {
      {"many short pieces: the later ones move past their length", header("Many", 40000) + "\r\n",
       lines(1200000, 70), false},
      {"a line longer than the move block", Crlf({"Subject: Wide", ""}),
       lines(100000, 50) + wide + "\r\n" + lines(100000, 50), false},
      {"a header longer than a piece is cut", header("Long head", 60000) + "\r\n", lines(200000, 60), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs an empty mailbox at offset 0. The toc is closed before its files change,
    // In.toc is removed so that no old entries are read back, and toc_ is set again because the
    // old pointer is no longer usable.
    CloseAllTocs();
    WriteFile("In.mbx", "");
    ::unlink(File("In.toc").c_str());
    toc_ = OpenToc(File("In.mbx"), "In");
    const auto result = Receive(row.header + row.body);
    ASSERT_GE(result.result, 2);
    ASSERT_EQ(result.added.size(), static_cast<std::size_t>(result.result));
    const std::string mailbox = Mailbox();
    // Rebuilds the message as it was before the split. The separator line is taken from the
    // mailbox itself, since only the header and body are known here.
    const std::string stored = mailbox.substr(0, mailbox.find("\r\n") + 2) + row.header + row.body;
    // Both lengths count from the separator line. A shortened header ends with the first line end
    // found at or after offset 4095, so it is cut between lines and is at least 4097 bytes long.
    const std::size_t headerLength =
        row.shortened ? stored.find("\r\n", 4096 - 1) + 2 : stored.find("\r\n\r\n") + 4;
    // A cut header has lost its empty line, so one is added; a full header already ends with it.
    const std::string head = stored.substr(0, headerLength) + (row.shortened ? "\r\n" : "");
    std::string joined;
    // Where the next piece must start. Pieces lie back to back from offset 0, with no gap or
    // overlap.
    int32_t next = 0;
    for (std::size_t i = 0; i < result.added.size(); ++i) {
      const CSummary& piece = *result.added[i];
      EXPECT_EQ(piece.m_Offset, next);
      next = piece.m_Offset + piece.m_Length;
      const std::string text = Stored(piece);
      // The first piece holds the original head, so it is joined whole; later ones are joined
      // without their copy.
      if (i == 0) {
        joined += text;
        continue;
      }
      // An assertion rather than an expectation, because the substr below would throw on a piece
      // shorter than the head.
      ASSERT_EQ(text.substr(0, head.size()), head) << "piece " << i + 1;
      joined += text.substr(head.size());
    }
    // Nothing may remain in the file behind the last piece, such as leftovers from moving the
    // text.
    EXPECT_EQ(static_cast<std::size_t>(next), mailbox.size());
    EXPECT_EQ(joined, stored);
  }
}

// Decoded text reaches the mailbox line by line or in pieces of a line (after soft line breaks); only a piece
// that starts a line can start a separator, which then gets its ">" however the line was cut.
TEST_F(IntakeTest, DecodedSeparatorsAreQuotedHoweverTheLineIsCut) {
  struct Row {
    std::string name, body, stored;
  };
  const std::string date = " joe Mon Jan  6 10:00:00 1997";
  // "=46" decodes to F. In the second row the line arrives as "Fr" and "om joe Mon ...", so the
  // separator shows only with the second piece, yet the ">" must stand before the first. In the
  // first row the piece starts with From but the line starts with abc, so it stays unquoted. The
  // closing "F" and "Fred" begin like a separator and must come through unchanged.
  const std::vector<Row> rows = {
      {"a soft break before From", Crlf({"abc=", "=46rom" + date}), Crlf({"abcFrom" + date})},
      {"a soft break inside From", Crlf({"=46r=", "om" + date, "F"}), Crlf({">From" + date, "F"})},
      {"a soft break after From", Crlf({"From=", date, "Fred"}), Crlf({">From" + date, "Fred"})},
      {"no date, no quote", Crlf({"From=", " here", "plain"}), Crlf({"From here", "plain"})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string header =
        Crlf({"Subject: q", "Mime-Version: 1.0", "Content-Transfer-Encoding: quoted-printable", ""});
    const auto result = Receive(header + row.body);
    ASSERT_EQ(result.added.size(), 1u);
    const std::string text = Stored(*result.added[0]);
    EXPECT_EQ(text.substr(text.find("\r\n\r\n") + 4), row.stored);
  }
}

TEST_F(IntakeTest, NumberedSubjectsFitTheSummary) {
  struct Case {
    std::string subject;
    int i, n;
    std::string expected;
  };
  // The number is padded to the width of the total, so 3 of 12 gives 03/12. The 63-letter subject
  // loses its last 4 letters to make room for " 1/2" and stays at 63. An empty subject keeps the
  // space before the number.
  const std::vector<Case> cases = {
      {"Plans", 3, 12, "Plans 03/12"},
      {"Plans", 12, 12, "Plans 12/12"},
      {std::string(63, 's'), 1, 2, std::string(59, 's') + " 1/2"},
      {"", 1, 2, " 1/2"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(NumberedSubject(row.subject, row.i, row.n), row.expected);
  }
}

TEST_F(IntakeTest, PartialFetchEndsWithTheWarning) {
  // A negative list size marks a message fetched only in part; its absolute value, 50000, is the
  // size named in the warning.
  const auto result = Receive(Crlf({"Subject: Partial", "", "first lines"}), -50000, true);
  ASSERT_EQ(result.result, 1);
  const std::string text = Stored(*result.added[0]);
  const std::string tail = "\r\n\r\nWARNING: The remainder of this message has not been transferred.";
  // The text's own line end is followed by two more, which leaves two empty lines before the
  // warning.
  EXPECT_NE(text.find("first lines\r\n" + tail), std::string::npos);
  const std::string sizeLine = "The estimated size of this message is 50000 bytes.\r\n";
  EXPECT_EQ(text.substr(text.size() - sizeLine.size()), sizeLine);
}

TEST_F(IntakeTest, MessagesFollowOneAnotherAndKeepTheirLineEnds) {
  struct Case {
    const char* name;
    std::string raw;
  };
  // Each raw text lacks something a stored message needs or has nothing after its header. All four
  // go into the same mailbox, where a message without a final line end would run into the next
  // separator line.
  const std::vector<Case> cases = {
      {"header without empty line", "Subject: cut off"},
      {"body without final line end", "Subject: a\r\n\r\nno line end"},
      {"quoted-printable soft break at the end",
       "Mime-Version: 1.0\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nx="},
      {"empty body", "Subject: e\r\n\r\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto result = Receive(row.raw);
    ASSERT_EQ(result.result, 1);
    ASSERT_EQ(result.added.size(), 1u);
    const std::string text = Stored(*result.added[0]);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // The empty line must be there even for the first case, which arrives without any line end.
    EXPECT_NE(text.find("\r\n\r\n"), std::string::npos);
  }
  EXPECT_EQ(toc_->NumSums(), static_cast<int>(cases.size()));
}

TEST_F(IntakeTest, IdentityFollowsTheServerListingRules) {
  // The identity joins the Message-ID and the date behind the semicolon of Received with a dash.
  // The comment after the ID and the weekday are dropped, and spaces become dashes, also the one
  // inside the ID.
  const auto result = Receive(Crlf({"Received: from mx.example.org by pop.example.org;",
                                    "\tSat, 19 Dec 2026 23:59:59 +0000 (UTC)", "Message-ID: <a b@example.org> (x)",
                                    "Subject: id", "", "body"}));
  EXPECT_EQ(result.identity, "<a-b@example.org>-19-Dec-2026-23:59:59-+0000-(UTC)");
  EXPECT_TRUE(Receive(Crlf({"Subject: none", "", "body"})).identity.empty());
}

// Lines from memory; after `failAfter` lines every read fails as a cancelled network read does.
class FailingSource final : public LineSource {
 public:
  FailingSource(std::vector<std::string> lines, std::size_t failAfter)
      : lines_(std::move(lines)), failAfter_(failAfter) {}
  // Returns the number of bytes copied, without the closing zero. A line longer than the buffer
  // would lose its tail, because next_ has already moved on, so the lines must be shorter than the
  // caller's buffer.
  int GetDataLine(char* buffer, int size) override {
    // Tested before the end of the lines, so a limit equal to their number gives a failure and not
    // a normal end.
    if (next_ >= failAfter_) return -2;
    if (next_ >= lines_.size()) return kEndOfMessage;
    const std::string& line = lines_[next_++];
    const int n = std::min(static_cast<int>(line.size()), size - 1);
    std::memcpy(buffer, line.data(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
  }

 private:
  std::vector<std::string> lines_;
  std::size_t failAfter_;
  std::size_t next_ = 0;
};

TEST_F(IntakeTest, ReadFailureStoresNoSummary) {
  const std::vector<std::string> lines = {"Subject: cut\r\n", "\r\n", "first\r\n", "second\r\n"};
  // A limit of 1 breaks off inside the header, a limit of 3 after the first body line.
  for (std::size_t failAfter : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(failAfter);
    FailingSource source(lines, failAfter);
    BufferedFile mail;
    ASSERT_GE(mail.Open(File("In.mbx"), kOpenReadWrite | kOpenAppend), 0);
    const auto result = ReceiveMessage({source, mail, *toc_, 100, false});
    EXPECT_EQ(result.result, kIntakeFailed);
    EXPECT_TRUE(result.added.empty());
  }
  EXPECT_EQ(toc_->NumSums(), 0);
}

TEST_F(IntakeTest, WriteFailureStoresNoSummary) {
  // The mailbox of an import or a mail check holds far more than the message in its buffer.
  for (int bufferSize : {kFileBufferSize, kBulkBufferSize}) {
    SCOPED_TRACE(bufferSize);
    // The fault is set on the class, not on one file object, so it must be cleared again before
    // other code writes files.
    BufferedFile::SetWriteFaultForTest(WriteFault{100});
    const auto result = Receive(Crlf({"Subject: disk full", "", std::string(9000, 'x')}), 1000, false, bufferSize);
    BufferedFile::SetWriteFaultForTest(std::nullopt);
    EXPECT_LT(result.result, 0);
    EXPECT_TRUE(result.added.empty());
    EXPECT_EQ(toc_->NumSums(), 0);
  }
}

TEST_F(IntakeTest, WriteFailureInsideTheSplitStoresNoSummary) {
  std::string text = Crlf({"Subject: split on a full disk", ""});
  // 2000 lines of 72 bytes make 144000, more than the roughly 120000 bytes split in
  // LongMessageIsSplitIntoNumberedPieces, so this message has to be split too.
  for (int i = 0; i < 2000; ++i) text += std::string(70, 'x') + "\r\n";
  // Room for the separator line and the text as received, none for the pieces' header copies.
  BufferedFile::SetWriteFaultForTest(WriteFault{static_cast<FilePos>(text.size() + 100)});
  const auto result = Receive(text, static_cast<int32_t>(text.size()), false, kBulkBufferSize);
  BufferedFile::SetWriteFaultForTest(std::nullopt);
  EXPECT_LT(result.result, 0);
  EXPECT_TRUE(result.added.empty());
  EXPECT_EQ(toc_->NumSums(), 0);
}

}  // namespace
}  // namespace tessel::test
