// SPDX-License-Identifier: MIT
// What the mailbox and message windows show of mail as it is written today (encoded words, Latin-1 and UTF-8
// bodies, HTML only), and what a composition typed with characters beyond ASCII stores and sends.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "UiFixture.h"
#include "mailbox/TocModel.h"
#include "mailbox/TocView.h"
#include "message/CompMessageView.h"
#include "message/ReadMessageView.h"
#include "send/SmtpSink.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Summary.h"

namespace tessel::ui {
namespace {

using test::UiFixture;

// "Schöne Grüße" in Latin-1, as a sender's program labelled it.
const std::string kLatin1Body = "Sch\xF6ne Gr\xFC\xDF" "e\r\n";

// Types a text as the keyboard would, one character's key event after the other (QTest's key names stop at
// ASCII).
void Type(QWidget* widget, const QString& text) {
  // Each QChar is one UTF-16 unit, which is a whole character for everything typed in these tests.
  // The key code is 0, so the widget has only the event's text to go by. sendEvent delivers before
  // it returns, which lets both events live on the stack.
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
  }
}

// Binary mode keeps the bytes as stored, line ends and charset included, which the byte searches
// below rely on. A file that cannot be opened gives an empty string, so a search in it simply
// finds nothing.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class MessageTextTest : public UiFixture {
 protected:
  CTocView* OpenIntl(const std::string& attachmentLine = {}) {
    std::string mbox =
        "From ???@??? Tue Mar 05 09:04:05 1996\r\n"
        "From: =?utf-8?q?Jos=C3=A9_M=C3=BCller?= <jose@example.com>\r\n"
        "To: me@example.org\r\n"
        "Subject: =?iso-8859-1?q?Gr=FC=DFe?= aus Wien\r\n"
        "Date: Tue, 5 Mar 1996 09:04:05 -0800\r\n"
        "Received: from mx.example.com\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=iso-8859-1\r\n"
        "\r\n" +
        kLatin1Body + attachmentLine +
        "From ???@??? Wed Mar 06 10:00:00 1996\r\n"
        "From: Anna <anna@example.net>\r\n"
        "Subject: Plan\r\n"
        "Date: Wed, 6 Mar 1996 10:00:00 -0800\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/html; charset=utf-8\r\n"
        "\r\n"
        "<html><body><p>Hello <b>Anna</b></p><p>See <a href=\"http://plan.example/\">the plan</a> &amp; "
        "more</p></body></html>\r\n";
    WriteFile("Intl.mbx", mbox);
    CTocDoc* toc = OpenToc(MailDirectory() + "Intl.mbx", "Intl");
    return toc ? frame_->OpenMailboxWindow(toc) : nullptr;
  }

  // Once OpenMessageWindow succeeds, the new window is taken to be the active child. The cast
  // gives null when another kind of window is active, so callers assert on the result.
  CReadMessageView* OpenMessage(CTocView& view, int row) {
    if (!frame_->OpenMessageWindow(view.Toc().GetSummary(row))) return nullptr;
    return qobject_cast<CReadMessageView*>(frame_->ActiveChildWidget());
  }
};

TEST_F(MessageTextTest, WindowsShowEncodedWordsLatin1AndHtmlDecoded) {
  StartFrame();
  CTocView* view = OpenIntl();
  ASSERT_NE(view, nullptr);
  TocModel* model = view->Model();
  EXPECT_EQ(model->data(model->index(0, TocModel::Who), Qt::DisplayRole).toString(), QString::fromUtf8("José Müller"));
  // The column decodes what the summary keeps raw: the same subject is compared in its encoded
  // form once the message window has closed.
  EXPECT_EQ(model->data(model->index(0, TocModel::Subject), Qt::DisplayRole).toString(),
            QString::fromUtf8("Grüße aus Wien"));

  CReadMessageView* read = OpenMessage(*view, 0);
  ASSERT_NE(read, nullptr);
  const QString text = read->Text()->toPlainText();
  EXPECT_TRUE(text.contains(QString::fromUtf8("From: José Müller <jose@example.com>"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8("Schöne Grüße"))) << "the body in its charset";
  EXPECT_FALSE(text.contains(QStringLiteral("Received:"))) << "the hidden headers stay hidden";
  EXPECT_TRUE(read->windowTitle().startsWith(QString::fromUtf8("José Müller, "))) << read->windowTitle().toStdString();
  EXPECT_EQ(read->SubjectField()->text(), QString::fromUtf8("Grüße aus Wien"));
  // Fetched before the close, so that the check after it needs the summary alone and not the
  // closed window.
  CSummary* summary = read->WindowSummary();
  read->close();
  EXPECT_EQ(summary->Subject(), "=?iso-8859-1?q?Gr=FC=DFe?= aus Wien") << "a subject left alone keeps its bytes";

  read = OpenMessage(*view, 1);
  ASSERT_NE(read, nullptr);
  const QString html = read->Text()->toPlainText();
  EXPECT_TRUE(html.contains(QStringLiteral("Hello Anna"))) << html.toStdString();
  // Conversion to text drops the tags, turns the ampersand entity into a plain character and keeps
  // a link's target in angle brackets after its words.
  EXPECT_TRUE(html.contains(QStringLiteral("the plan <http://plan.example/> & more"))) << html.toStdString();
  EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
  // The button toggles: the first click brings the stored tags into view, the second goes back to
  // the converted text.
  read->WholeButton()->click();
  EXPECT_TRUE(read->Text()->toPlainText().contains(QStringLiteral("<b>Anna</b>"))) << "Whole shows the stored text";
  read->WholeButton()->click();
  EXPECT_FALSE(read->Text()->toPlainText().contains(QStringLiteral("<b>")));
}

// A long encoded subject is cut in its summary: the column and the message window's Subject field show its
// text up to the cut, not the encoded word.
TEST_F(MessageTextTest, SubjectCutInsideAnEncodedWordShowsItsText) {
  StartFrame();
  WriteFile("Long.mbx",
            "From ???@??? Tue Mar 05 09:04:05 1996\r\n"
            "From: Ann <ann@example.com>\r\n"
            "Subject: =?UTF-8?Q?Re=3A_Einladung_zur_Mitgliederversammlung_am_12=2E_M=C3=A4rz_in_K=C3=B6ln?=\r\n"
            "Date: Tue, 5 Mar 1996 09:04:05 -0800\r\n"
            "\r\n"
            "Hello\r\n");
  CTocDoc* toc = OpenToc(MailDirectory() + "Long.mbx", "Long");
  ASSERT_NE(toc, nullptr);
  CTocView* view = frame_->OpenMailboxWindow(toc);
  ASSERT_NE(view, nullptr);
  // The M is character 62 of the raw subject, counted from its "=?", and the ä after it takes six
  // more (=C3=A4), up to 68. The expected text stops at the M, so the cut falls before the ä is
  // complete, and no half character or stray escape may show.
  const QString shown = QStringLiteral("Re: Einladung zur Mitgliederversammlung am 12. M");
  TocModel* model = view->Model();
  EXPECT_EQ(model->data(model->index(0, TocModel::Subject), Qt::DisplayRole).toString(), shown);
  CReadMessageView* read = OpenMessage(*view, 0);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->SubjectField()->text(), shown);
  CSummary* summary = read->WindowSummary();
  // An own copy of the bytes, so the comparison after the close is with the earlier value and not
  // with the summary's current one.
  const std::string stored(summary->Subject());
  read->close();
  EXPECT_EQ(summary->Subject(), stored) << "a subject left alone keeps its bytes";
}

TEST_F(MessageTextTest, AttachmentLineNamesTheStoredFileAndFindMatchesAreSelected) {
  StartFrame();
  std::filesystem::create_directories(Dir() + "Attach");
  // The escaped bytes are ü in UTF-8. Read as Latin-1 they would be two characters, so the path
  // check below fails if the attachment line is decoded in the charset of its part.
  const std::string file = Dir() + "Attach/Vertrag_M\xC3\xBCller.pdf";
  std::ofstream(file) << "%PDF-1.4\n";
  // The reader writes the line in the file system's spelling (UTF-8), inside a part labelled Latin-1.
  CTocView* view = OpenIntl("Attachment Converted: " + file + "\r\n");
  ASSERT_NE(view, nullptr);
  CReadMessageView* read = OpenMessage(*view, 0);
  ASSERT_NE(read, nullptr);
  QTextCursor cursor = read->Text()->textCursor();
  for (QTextBlock block = read->Text()->document()->firstBlock(); block.isValid(); block = block.next())
    if (block.text().startsWith(QStringLiteral("Attachment Converted:"))) cursor.setPosition(block.position());
  // textCursor() hands out a copy, so the move to the attachment line takes effect only when the
  // cursor is set back.
  read->Text()->setTextCursor(cursor);
  EXPECT_EQ(read->AttachmentPathAtCaret(), QString::fromUtf8(file.c_str()));

  // A match in the stored text (bytes of the Latin-1 body, a hidden header) is selected where it is shown.
  std::string stored;
  // SelectStoredMatch takes a byte offset and length in this stored text, not positions in the
  // text on display, so both matches are located here.
  ASSERT_TRUE(view->Toc().ReadMessageText(*read->WindowSummary(), stored));
  const std::size_t body = stored.find(kLatin1Body);
  ASSERT_NE(body, std::string::npos);
  // In Latin-1 "Schöne " is 7 bytes and "Grüße" is 5. In UTF-8 they would be 8 and 7, so these
  // numbers hold only for the stored form.
  ASSERT_TRUE(read->SelectStoredMatch(static_cast<int64_t>(body + 7), 5));
  EXPECT_EQ(read->Text()->textCursor().selectedText(), QString::fromUtf8("Grüße"));
  ASSERT_TRUE(read->SelectStoredMatch(static_cast<int64_t>(stored.find("mx.example.com")), 14));
  EXPECT_EQ(read->Text()->textCursor().selectedText(), QStringLiteral("mx.example.com"));
  EXPECT_TRUE(read->HeadersButton()->isChecked()) << "a match in a hidden header shows the headers";
}

TEST_F(MessageTextTest, TypedCompositionIsStoredAndSentInUtf8) {
  // Without the Python mail server package there is nothing to receive the message, so the test is
  // skipped and not failed.
  if (!tessel::test::HaveAiosmtpd()) GTEST_SKIP() << "aiosmtpd is not installed";
  tessel::test::SmtpSink smtp;
  ASSERT_GT(smtp.Port(), 0);
  SetIniString(setting::SMTPServer, "127.0.0.1");
  SetIniLong(setting::SMTPPort, smtp.Port());
  // With ImmediateSend at 0, Ctrl+E leaves the message in Out.mbx, and it goes to the sink when
  // SendQueued runs further down. That gives the test time to look at the stored form first.
  SetIniShort(setting::ImmediateSend, 0);
  StartFrame();
  QTest::keyClick(frame_.get(), Qt::Key_N, Qt::ControlModifier);
  auto* comp = qobject_cast<CCompMessageView*>(frame_->ActiveChildWidget());
  ASSERT_NE(comp, nullptr);
  QTest::keyClicks(comp->Field(HeaderField::To), "anna@example.org");
  // The dash does not exist in Latin-1, so neither subject nor body can be kept in that charset.
  Type(comp->Field(HeaderField::Subject), QString::fromUtf8("Grüße — Q4"));
  Type(comp->Body(), QString::fromUtf8("Grüße — Alice"));
  QTest::keyClick(comp->Body(), Qt::Key_E, Qt::ControlModifier);
  const std::string out = Slurp(Dir() + "Out.mbx");
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows, and "e" is one.
  EXPECT_NE(out.find("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 Alice"), std::string::npos) << "stored as UTF-8";

  CTocDoc* outToc = GetOutToc();
  ASSERT_NE(outToc, nullptr);
  ASSERT_EQ(outToc->NumSums(), 1);
  // Opening the queued message through its summary checks the way back: the stored bytes have to
  // come out as the characters that were typed.
  ASSERT_TRUE(frame_->OpenMessageWindow(outToc->GetSummary(0)));
  comp = qobject_cast<CCompMessageView*>(frame_->ActiveChildWidget());
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(comp->Body()->toPlainText(), QString::fromUtf8("Grüße — Alice"));
  EXPECT_EQ(comp->Field(HeaderField::Subject)->text(), QString::fromUtf8("Grüße — Q4"));
  comp->close();

  frame_->Execute(cmd::SendQueued, false);
  // The sink is read without waiting, so the send has to be complete by the time Execute returns.
  const std::vector<tessel::test::ReceivedMessage> sent = smtp.Messages();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_FALSE(sent[0].parts.empty());
  EXPECT_EQ(sent[0].parts[0].charset, "utf-8");
  // The 17 counts bytes: "Grüße" is 7, the dash 3, the two spaces 2 and "Alice" 5.
  EXPECT_EQ(sent[0].parts[0].data.substr(0, 17), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 Alice") << sent[0].raw;
  EXPECT_NE(sent[0].raw.find("Subject: =?utf-8?Q?"), std::string::npos) << sent[0].raw;
}

TEST_F(MessageTextTest, Latin1CompositionIsShownAndKeptInLatin1) {
  SetIniShort(setting::ImmediateSend, 0);
  StartFrame();
  QTest::keyClick(frame_.get(), Qt::Key_N, Qt::ControlModifier);
  auto* comp = qobject_cast<CCompMessageView*>(frame_->ActiveChildWidget());
  ASSERT_NE(comp, nullptr);
  QTest::keyClicks(comp->Field(HeaderField::To), "anna@example.org");
  Type(comp->Body(), QString::fromUtf8("Schöne Grüße"));
  QTest::keyClick(comp->Body(), Qt::Key_E, Qt::ControlModifier);
  // The first 12 bytes are "Schöne Grüße" without its line end, one byte to a character. Stored as
  // UTF-8 the text would take 15 bytes and this search would find nothing.
  EXPECT_NE(Slurp(Dir() + "Out.mbx").find(kLatin1Body.substr(0, 12)), std::string::npos)
      << "text that fits Latin-1 is kept in the form older readers know";
  CTocDoc* outToc = GetOutToc();
  ASSERT_NE(outToc, nullptr);
  ASSERT_TRUE(frame_->OpenMessageWindow(outToc->GetSummary(0)));
  comp = qobject_cast<CCompMessageView*>(frame_->ActiveChildWidget());
  ASSERT_NE(comp, nullptr);
  // Shows that the Latin-1 bytes are read back in the charset they were stored in.
  EXPECT_EQ(comp->Body()->toPlainText(), QString::fromUtf8("Schöne Grüße"));
}

}  // namespace
}  // namespace tessel::ui
