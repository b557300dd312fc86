// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose_fixture.h"
#include "file/BufferedFile.h"
#include "send/OptionFlags.h"
#include "store/Summary.h"
#include "store/Transfer.h"

namespace tessel {
namespace {

using test::ComposeFixture;

// Takes compositions through saving to Out, reading back, queueing, saving again and deletion, and
// checks the parsing, paragraph, text export and toolbar helpers around them. Compose() creates,
// saves and closes a document and returns its summary; GetCompMessageDoc() then opens the document
// again from that summary. Where a test calls Reset() in between, documents and tables of contents
// are closed, so what follows has to come from the files on disk. Dialogs are answered and
// recorded by host_, which lets a test also prove that none appeared.
class ComposeTest : public ComposeFixture {};

TEST_F(ComposeTest, CompositionInOutReadsBackWithItsFieldsAndSummary) {
  CompositionTexts texts;
  texts.to = "Ann Example <ann@there.example>";
  texts.from = "Me <me@home.example>";
  // The line end is stored as one blank; left in place, it would split the Subject header in two.
  texts.subject = "Plans\r\nfor Friday";
  // The leading blanks are dropped on saving, so both the stored line and the copy read back begin
  // with the address.
  texts.cc = "  carol@there.example";
  texts.bcc = "dave@there.example";
  texts.attachments = "/home/me/a.doc; /home/me/b.txt;";
  // Only the second line looks like a mailbox separator, with sender and date, so it alone gets a
  // ">" in Out; "From here on, no date." stays as it is. The last line has no line end, and saving
  // adds one so that a message appended later starts on a line of its own.
  texts.body = "First line.\r\nFrom me Tue Mar 05 09:04:05 1996\r\nFrom here on, no date.\r\nNo line end";
  CCompMessageDoc* doc = NewComposition(texts, false);
  ASSERT_NE(doc, nullptr);
  doc->SetModified(true);
  ASSERT_TRUE(SaveToOut(*doc));
  CSummary* sum = doc->m_Sum;

  std::string stored = ReadFile(File("Out.mbx"));
  ASSERT_TRUE(stored.starts_with("From ???@??? "));
  // Every composition has its own Message-ID, in the domain of the return address, kept with it in Out.
  ASSERT_TRUE(doc->m_Thread.messageId.starts_with("<") && doc->m_Thread.messageId.ends_with("@home.example>"))
      << doc->m_Thread.messageId;
  const std::string idLine = "Message-ID: " + doc->m_Thread.messageId + "\r\n";
  ASSERT_NE(stored.find(idLine), std::string::npos);
  // The Message-ID belongs to this one composition, so its line is checked separately and cut out
  // before the rest is compared with fixed text.
  std::string withoutId = stored;
  withoutId.erase(withoutId.find(idLine), idLine.size());
  EXPECT_EQ(withoutId.substr(withoutId.find("\r\n") + 2),
            "To: Ann Example <ann@there.example>\r\n"
            "From: Me <me@home.example>\r\n"
            "Subject: Plans for Friday\r\n"
            "Cc: carol@there.example\r\n"
            "Bcc: dave@there.example\r\n"
            "X-Attachments: /home/me/a.doc; /home/me/b.txt;\r\n"
            "\r\n"
            "First line.\r\n"
            ">From me Tue Mar 05 09:04:05 1996\r\n"
            "From here on, no date.\r\n"
            "No line end\r\n");
  EXPECT_EQ(sum->m_State, kStatusSendable);
  EXPECT_EQ(sum->Who(), "Ann Example");
  EXPECT_EQ(sum->Subject(), "Plans for Friday");
  // The attachment bit is masked out because it comes from this message's attachments and not from
  // the defaults; the next check covers it.
  EXPECT_EQ(sum->m_Flags & ~option::HasAttachment, CompositionDefaults());
  EXPECT_TRUE(sum->m_Flags & option::HasAttachment);
  // Out was empty before, so the length must equal the whole file: separator line, headers, empty
  // line and body.
  EXPECT_EQ(sum->m_Length, static_cast<int32_t>(stored.size()));

  // A later run opens Out from its table of contents and reads the copy back.
  Reset();
  CTocDoc* out = GetOutToc();
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->NumSums(), 1);
  EXPECT_EQ(out->GetSummary(0)->m_State, kStatusSendable);
  // The document is rebuilt from the stored bytes, so the fields below show the text as saved, for
  // example the subject on one line.
  CCompMessageDoc* again = GetCompMessageDoc(*out->GetSummary(0));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetHeader(HeaderField::To), *texts.to);
  EXPECT_EQ(again->GetHeader(HeaderField::From), *texts.from);
  EXPECT_EQ(again->GetHeader(HeaderField::Subject), "Plans for Friday");
  EXPECT_EQ(again->GetHeader(HeaderField::Cc), "carol@there.example");
  EXPECT_EQ(again->GetHeader(HeaderField::Bcc), *texts.bcc);
  EXPECT_EQ(again->GetHeader(HeaderField::Attachments), *texts.attachments);
  // Reading back does not undo the quoting: the ">" added on saving and the added final line end
  // are now part of the body.
  EXPECT_EQ(again->GetBody(),
            "First line.\r\n>From me Tue Mar 05 09:04:05 1996\r\nFrom here on, no date.\r\nNo line end\r\n");
  EXPECT_TRUE(again->SavedOnce());
}

// Either To or Bcc is enough to make a message sendable. Fields holding nothing but blanks and
// line ends count as empty, and QueueMessage() then refuses with a dialog and leaves the status
// alone.
TEST_F(ComposeTest, RecipientsDecideSendability) {
  struct Row {
    const char* name;
    const char* to;
    const char* bcc;
    int16_t status;
    bool queues;
  };
  const std::vector<Row> rows = {
      {"to only", "a@x", "", kStatusSendable, true},
      {"bcc only", "", "b@x", kStatusSendable, true},
      {"neither", "", "", kStatusUnsendable, false},
      {"blanks and line ends only", " \t\r\n", "  ", kStatusUnsendable, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows share one host, so dialogs recorded for an earlier row must go before exactly one is
    // expected below.
    host_.ClearRecords();
    CSummary* sum = Compose(row.to, row.name, "x\r\n", row.bcc);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->m_State, row.status);
    CCompMessageDoc* doc = GetCompMessageDoc(*sum);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(QueueMessage(*doc), row.queues);
    EXPECT_EQ(sum->m_State, row.queues ? kStatusQueued : row.status);
    if (!row.queues) {
      ASSERT_EQ(host_.DialogTexts().size(), 1u);
      EXPECT_EQ(host_.DialogTexts()[0],
                "A message must have a recipient (To: or Bcc: field) before it can be queued.");
    }
    CloseCompMessageDoc(doc);
  }
}

// A changed composition is appended as a new copy while its summary object stays the same. If the
// first copy fills bytes 0 to 199, the second starts at 200, and 200 bytes count as unused.
TEST_F(ComposeTest, ResavingAppendsACopyAndCountsTheOldOneAsUnused) {
  CSummary* sum = Compose("a@x", "First");
  // Copied before the save, because saving overwrites these members of the same summary.
  const int32_t firstOffset = sum->m_Offset, firstLength = sum->m_Length;
  CCompMessageDoc* doc = GetCompMessageDoc(*sum);
  doc->SetHeader(HeaderField::Subject, "Second");
  doc->SetModified(true);
  ASSERT_TRUE(SaveToOut(*doc));
  CTocDoc* out = GetOutToc();
  EXPECT_EQ(sum->m_Offset, firstOffset + firstLength);
  EXPECT_EQ(sum->Subject(), "Second");
  EXPECT_EQ(out->UnusedSpace(), firstLength);
  EXPECT_TRUE(out->HasUnusedSpace());
  // The total still includes the abandoned copy, so it matches the file size and not just the live
  // message.
  EXPECT_EQ(static_cast<size_t>(out->TotalSpace()), ReadFile(File("Out.mbx")).size());
  // Unchanged since the last save: nothing more is written.
  ASSERT_TRUE(SaveToOut(*doc));
  EXPECT_EQ(static_cast<size_t>(out->TotalSpace()), ReadFile(File("Out.mbx")).size());
  EXPECT_EQ(out->UnusedSpace(), firstLength);
}

// A save that fails partway must look as if it never began: the summary points at the old copy,
// and the file holds its old bytes with no partial tail.
TEST_F(ComposeTest, FailedSaveLeavesTheSummaryOnThePreviousCopy) {
  CSummary* sum = Compose("a@x", "Kept");
  const int32_t offset = sum->m_Offset, length = sum->m_Length;
  const std::string before = ReadFile(File("Out.mbx"));
  CCompMessageDoc* doc = GetCompMessageDoc(*sum);
  doc->SetBody(std::string(10000, 'b'));
  doc->SetModified(true);
  BufferedFile::SetWriteFaultForTest(WriteFault{100});
  EXPECT_FALSE(SaveToOut(*doc));
  // The fault is set for the class and not for one file, so it has to be lifted before anything
  // else is written.
  BufferedFile::SetWriteFaultForTest(std::nullopt);
  EXPECT_EQ(sum->m_Offset, offset);
  EXPECT_EQ(sum->m_Length, length);
  EXPECT_EQ(ReadFile(File("Out.mbx")), before);
  // Still marked as changed, so a later save does not skip the document as already stored.
  EXPECT_TRUE(doc->IsModified());
}

// The 60-byte line is repeated until the body reaches at least 70000 bytes: 1167 lines, 70020
// bytes. That is more than a 16-bit length can hold.
TEST_F(ComposeTest, LargeCompositionReadsBackWhole) {
  std::string body;
  while (body.size() < 70000) body += "A line of a long message body, kept whole when it is sent.\r\n";
  ASSERT_NE(Compose("a@x", "Large", body), nullptr);
  // Without this the body could come from a document or table still in memory.
  Reset();
  CCompMessageDoc* doc = GetCompMessageDoc(*GetOutToc()->GetSummary(0));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetBody(), body);
  EXPECT_TRUE(host_.Dialogs().empty());
}

// Each path is closed by a semicolon, with a blank put only before a further one: first
// "/docs/a.doc;", then " /docs/b.txt;" is added.
TEST_F(ComposeTest, AttachingAppendsPathsWithSemicolons) {
  CCompMessageDoc* doc = NewComposition({}, false);
  ASSERT_NE(doc, nullptr);
  AttachFile(*doc, "/docs/a.doc");
  AttachFile(*doc, "/docs/b.txt");
  EXPECT_EQ(doc->GetHeader(HeaderField::Attachments), "/docs/a.doc; /docs/b.txt;");
  EXPECT_TRUE(doc->IsModified());
}

// A stored label matches when it is the beginning of a known one, in any case, so "Subj" is read
// as Subject. After the colon at most one blank is skipped: "Cc:   c@x" has three and keeps two.
TEST_F(ComposeTest, StoredHeaderLabelsMatchByTheirBeginning) {
  struct Row {
    const char* name;
    const char* line;
    HeaderField field;
    const char* value;
  };
  const std::vector<Row> rows = {
      {"exact label", "Subject: Hi", HeaderField::Subject, "Hi"},
      {"any case", "sUbJeCt: Hi", HeaderField::Subject, "Hi"},
      {"shortened label", "Subj:Hi", HeaderField::Subject, "Hi"},
      {"first label wins", "T: short", HeaderField::To, "short"},
      {"attachments", "X-Attach: a;", HeaderField::Attachments, "a;"},
      {"only one space skipped", "Cc:   c@x", HeaderField::Cc, "  c@x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The Reply-To line matches no known label; it must neither replace the To value nor slip into
    // the body.
    StoredComposition stored = ParseStoredComposition(std::string(row.line) + "\r\nReply-To: z@z\r\n\r\nBody\r\n");
    EXPECT_EQ(stored.headers[static_cast<size_t>(row.field)], row.value);
    EXPECT_EQ(stored.body, "Body\r\n");
  }
}

// Broken input still gives a defined result. Only CR LF ends a header line, so a lone CR stays in
// the value, and a text without an empty line has headers but no body. The zero-byte row gives
// explicit lengths, since a plain literal would end at its first zero.
TEST_F(ComposeTest, DamagedStoredTextsParseWithoutHarm) {
  struct Row {
    const char* name;
    std::string text;
    std::string to;
    std::string body;
  };
  const std::vector<Row> rows = {
      {"empty", "", "", ""},
      {"only the empty line", "\r\n", "", ""},
      {"no empty line", "To: a@x\r\nSubject: s", "a@x", ""},
      {"colon first", ":x\r\nTo:\r\n\r\nb", "", "b"},
      {"lone CR inside a line", "To: a@x\rSubject: s\r\n\r\nb", "a@x\rSubject: s", "b"},
      {"zero bytes", std::string("To: a\0b\r\n\r\n\0", 12), std::string("a\0b", 3), std::string("\0", 1)},
      {"very long header", "To: " + std::string(100000, 'x') + "\r\n\r\nb", std::string(100000, 'x'), "b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StoredComposition stored = ParseStoredComposition(row.text);
    EXPECT_EQ(stored.headers[0], row.to);
    EXPECT_EQ(stored.body, row.body);
  }
}

TEST_F(ComposeTest, GuessParagraphsJoinsWrappedLines) {
  const std::string longA = "This line is long enough to have been wrapped by";
  std::string han, umlauts;
  // Twenty characters of three bytes make 60 bytes and 40 columns; the 30 two-byte letters below
  // also make 60 bytes but only 30 columns. A byte count could not tell the two lines apart.
  for (int i = 0; i < 20; ++i) han += "\xE6\xBC\xA2";
  for (int i = 0; i < 30; ++i) umlauts += "\xC3\xBC";
  struct Row {
    const char* name;
    std::string body;
    std::string text;
  };
  // A line is joined to the next only if it is long, does not end a sentence, and the next line is
  // not empty, quoted or indented. Blanks before the break shrink to one: "by", two blanks, "the"
  // becomes "by the". Between two wide characters no blank is put in.
  const std::vector<Row> rows = {
      {"wrapped line joined", longA + "  \r\nthe editor\r\n", longA + " the editor\r\n"},
      {"short line kept", "Short line\r\nnext\r\n", "Short line\r\nnext\r\n"},
      {"sentence end kept", longA + ".\r\nNext\r\n", longA + ".\r\nNext\r\n"},
      {"quoted next line", longA + "\r\n> quoted\r\n", longA + "\r\n> quoted\r\n"},
      {"indented next line", longA + "\r\n  indented\r\n", longA + "\r\n  indented\r\n"},
      {"empty next line", longA + "\r\n\r\nPara\r\n", longA + "\r\n\r\nPara\r\n"},
      // UTF-8 lines count columns: 20 wide characters are long, 30 letters with two bytes each are short.
      {"wide characters joined without a blank", han + "\r\n" + han + "\r\n", han + han + "\r\n"},
      {"a short UTF-8 line kept", umlauts + "\r\nnext\r\n", umlauts + "\r\nnext\r\n"},
      {"a long UTF-8 line joined with a blank", longA + " \xE2\x80\x94\r\n" + han + "\r\n",
       longA + " \xE2\x80\x94 " + han + "\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(GuessParagraphs(row.body), row.text);
  }
}

TEST_F(ComposeTest, SavingAsTextIncludesHeadersOnRequest) {
  CSummary* sum = Compose("a@x", "Subj", "Body\r\n");
  CCompMessageDoc* doc = GetCompMessageDoc(*sum);
  EXPECT_EQ(CompositionAsText(*doc, false, false), "Body\r\n");
  // Empty headers are still listed. From was not given to Compose(), so it shows the return
  // address set by the fixture; the Message-ID line kept in Out is left out.
  EXPECT_EQ(CompositionAsText(*doc, true, false),
            "To: a@x\r\nFrom: me@home.example\r\nSubject: Subj\r\nCc: \r\nBcc: \r\nX-Attachments: \r\n\r\nBody\r\n");
  // SaveCompositionAsText() has no header argument; this setting decides for it.
  SetIniString(setting::IncludeHeaders, "1");
  ASSERT_TRUE(SaveCompositionAsText(*doc, File("saved.txt")));
  EXPECT_EQ(ReadFile(File("saved.txt")), CompositionAsText(*doc, true, false));
}

// The settings have to be in place before Compose(), since the flags are read from the summary it
// makes. Both switched-off options are missing from the expected bits, while SendUuencode joins
// SendMIME instead of replacing it.
TEST_F(ComposeTest, OptionDefaultsFollowTheSettings) {
  SetIniString(setting::UseSignature, "0");
  SetIniString(setting::KeepCopies, "0");
  SetIniString(setting::SendUuencode, "1");
  CSummary* sum = Compose("a@x", "Opts");
  EXPECT_EQ(sum->m_Flags, option::WordWrap | option::TabsInBody | option::TextAsDoc | option::UseQP |
                              option::SendMIME | option::SendUuencode);
}

TEST_F(ComposeTest, ToolbarReadsIntoTheSummary) {
  CSummary* sum = Compose("a@x", "Bar");
  // 0x1000 has no toolbar control, which makes it a probe for bits that must survive; 0x0001 is a
  // signature choice the toolbar cannot show.
  sum->SetFlags(static_cast<uint16_t>(option::SendUuencode | 0x1000 | option::KeepCopies | 0x0001));
  ToolbarState shown = ToolbarFromSummary(*sum);
  EXPECT_EQ(shown.encoding, kEncodingMime);  // either encoding bit shows MIME
  EXPECT_EQ(shown.signature, kSignatureNone);  // only choice 2 shows "Signature"
  EXPECT_TRUE(shown.keepCopies);
  ToolbarState chosen;
  chosen.priorityIndex = 0;
  chosen.signature = kSignaturePrimary;
  chosen.encoding = kEncodingBinHex;
  chosen.useQP = chosen.textAsDoc = chosen.tabsInBody = false;
  chosen.wordWrap = chosen.keepCopies = true;
  // Index 0 is stored as priority 1. Choosing BinHex clears both encoding bits, the new signature
  // replaces the old choice, and 0x1000 is carried over.
  ApplyToolbar(*sum, chosen);
  EXPECT_EQ(sum->m_Priority, 1);
  EXPECT_EQ(sum->m_Flags, 0x1000 | kSignaturePrimary | option::WordWrap | option::KeepCopies);
}

TEST_F(ComposeTest, DeleteMovesASavedCompositionToTheTrash) {
  CSummary* sum = Compose("a@x", "Gone");
  CCompMessageDoc* doc = GetCompMessageDoc(*sum);
  // Answers are used in order: the first attempt is cancelled and leaves Out alone, the second is
  // confirmed.
  host_.AnswerCaption("Delete Messages", {kButtonCancel, kButtonOk});
  EXPECT_FALSE(DeleteComposition(*doc));
  EXPECT_EQ(GetOutToc()->NumSums(), 1);
  EXPECT_TRUE(DeleteComposition(*doc));
  EXPECT_EQ(GetOutToc()->NumSums(), 0);
  EXPECT_EQ(Subjects(GetTrashToc()), std::vector<std::string>{"Gone"});

  // Never saved and unchanged: simply dropped, without asking.
  host_.ClearRecords();
  CCompMessageDoc* fresh = NewComposition({}, false);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(DeleteComposition(*fresh));
  EXPECT_EQ(GetOutToc()->NumSums(), 0);
  EXPECT_TRUE(host_.Dialogs().empty());
}

}  // namespace
}  // namespace tessel
