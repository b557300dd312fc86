// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sstream>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "send/AttachmentEncoder.h"
#include "mime/Charset.h"
#include "send/HeaderEncoding.h"
#include "send/MessageWriter.h"
#include "send/SmtpDataWriter.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Dates.h"
#include "store/Summary.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Checks the text that a message turns into on its way to the SMTP server: headers, encoded words,
// body encodings, line wrapping, multipart layout, attachment parts and the Date header. Most
// tests build an OutgoingMessage with Message, change a field or two and pass it to Write, which
// runs MessageWriter over an SmtpDataWriter and collects the bytes in a string; Attachment does
// the same for a single part. Many cases sit in tables whose rows share one fixture, so settings,
// files and dialogs last from row to row. The fixed send time and the UTC zone keep the output the
// same on every run.
constexpr int32_t kSendTime = 1700000000;  // Tue, 14 Nov 2023 22:13:20 UTC
constexpr uint16_t kPlainOptions = option::WordWrap | option::UseQP | option::SendMIME | option::KeepCopies;

// Splits at CRLF and drops the line ends. A text that ends in CRLF gives no empty last line, while
// an unfinished last line is kept: "a\r\n\r\nb" gives "a", "" and "b". A lone CR or LF does not
// split.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The cut falls after the first CRLF of the blank line, so the last header keeps its line end and
// the remainder starts with "\r\n". The message must contain a blank line.
std::string HeaderBlock(const std::string& message) { return message.substr(0, message.find("\r\n\r\n") + 2); }

class WriterTest : public test::MailDirFixture {
 protected:
  // The zone is set both in the environment, for the C library, and in the TimeZone setting.
  // ResetTimeZoneHours follows the change of the setting here and in the date tests, so that no
  // zone worked out earlier is used. The POP account supplies the address in X-Sender.
  WriterTest() {
    setenv("TZ", "UTC0", 1);
    tzset();
    SetIniString(setting::TimeZone, "UTC0");
    ResetTimeZoneHours();
    SetIniString(setting::POPAccount, "user@host.example");
  }
  ~WriterTest() override { ResetTimeZoneHours(); }

  // Fields not set here keep their defaults: no Cc, no attachments, and passwordKnown unset, which
  // is why X-Sender says "(Unverified)" unless a test changes it.
  static OutgoingMessage Message(std::string body, uint16_t options = kPlainOptions) {
    OutgoingMessage message;
    message.to = "a@b.example";
    message.from = "Me <user@host.example>";
    message.subject = "Hello";
    message.body = std::move(body);
    message.options = options;
    message.seconds = kSendTime;
    return message;
  }

  // The sink appends each piece and answers 1 for success. Since the bytes have gone through
  // SmtpDataWriter, dots at the start of a line are already doubled in the result; the line with a
  // single dot that ends SMTP data is not part of it. The check of the return value is not fatal,
  // so the text comes back even when it differs.
  static std::string Write(const OutgoingMessage& message, int expected = 1) {
    std::string sent;
    SmtpDataWriter out([&](std::string_view bytes) {
      sent.append(bytes);
      return 1;
    });
    MessageWriter writer(out, message.options);
    EXPECT_EQ(writer.WriteMessage(message), expected);
    return sent;
  }

  // Writes one attachment without a message around it. The delimiter "\r\n--B" stands in for the
  // one a multipart message would pass, so a part that gets written starts with "\r\n--B\r\n".
  static std::string Attachment(const std::string& path, uint16_t options, int expected = 1) {
    std::string sent;
    SmtpDataWriter out([&](std::string_view bytes) {
      sent.append(bytes);
      return 1;
    });
    MessageWriter writer(out, options);
    EXPECT_EQ(SendAttachment(writer, path, "\r\n--B"), expected);
    return sent;
  }
};

// Compares the complete output, so the order of the headers, the blank line and the absence of a
// Content-Transfer-Encoding for plain ASCII are all fixed here.
TEST_F(WriterTest, PlainAsciiMessage) {
  EXPECT_EQ(Write(Message("body line\r\n")),
            "X-Sender: user@host.example (Unverified)\r\n"
            "X-Mailer: Linux Tessel Light Version 1.5.2\r\n"
            "Mime-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
            "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n"
            "To: a@b.example\r\n"
            "From: Me <user@host.example>\r\n"
            "Subject: Hello\r\n"
            "\r\n"
            "body line\r\n");
}

TEST_F(WriterTest, HeaderRules) {
  struct Row {
    const char* name;
    std::function<void(OutgoingMessage&)> change;
    std::string expectedLine;
  };
  const std::vector<Row> rows = {
      {"verified sender", [](OutgoingMessage& m) { m.passwordKnown = true; }, "X-Sender: user@host.example"},
      {"priority", [](OutgoingMessage& m) { m.priority = 1; }, "X-Priority: 1 (Highest)"},
      {"empty To", [](OutgoingMessage& m) { m.to.clear(); }, "To: (Recipient list suppressed)"},
      {"group shows only its name", [](OutgoingMessage& m) { m.to = "Friends: a@b.example, c@d.example;"; },
       "To: Friends:;"},
      {"entries joined", [](OutgoingMessage& m) { m.to = "a@b.example,  c@d.example"; }, "To: a@b.example,c@d.example"},
      {"Cc", [](OutgoingMessage& m) { m.cc = "x@y.example"; }, "Cc: x@y.example"},
      {"8-bit subject", [](OutgoingMessage& m) { m.subject = "Caf\xE9 au lait"; },
       "Subject: =?iso-8859-1?Q?Caf=E9?= au lait"},
      {"8-bit name", [](OutgoingMessage& m) { m.to = "Jos\xE9 <j@b.example>"; },
       "To: =?iso-8859-1?Q?Jos=E9?= <j@b.example>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OutgoingMessage message = Message("x\r\n");
    row.change(message);
    const std::vector<std::string> lines = Lines(HeaderBlock(Write(message)));
    EXPECT_NE(std::find(lines.begin(), lines.end(), row.expectedLine), lines.end()) << HeaderBlock(Write(message));
  }
}

TEST_F(WriterTest, BodyEncodings) {
  struct Row {
    const char* name;
    std::string body;
    uint16_t options;
    bool fixQuotes;
    // An empty transferEncoding demands that the header be absent, not merely that its value be
    // ignored.
    std::string contentType, transferEncoding, bodyOut;
  };
  const std::string qpType = "Content-Type: text/plain; charset=\"iso-8859-1\"";
  // Straightening can change the character set: with fixQuotes a body whose only high bytes are
  // curly quotes becomes pure ASCII and goes out as us-ascii, without quoted-printable. Literals
  // such as "\x93" "caf" are split because a hex escape takes in every hex digit that follows,
  // here the c, a and f.
  const std::vector<Row> rows = {
      {"8-bit with QP", "caf\xE9\r\n", kPlainOptions, true, qpType, "Content-Transfer-Encoding: quoted-printable",
       "caf=E9\r\n"},
      {"8-bit without QP", "caf\xE9\r\n", kPlainOptions & ~option::UseQP, true, qpType,
       "Content-Transfer-Encoding: 8bit", "caf\xE9\r\n"},
      {"curly quotes straightened", "\x93hi\x94 it\x92s\r\n", kPlainOptions, true,
       "Content-Type: text/plain; charset=\"us-ascii\"", "", "\"hi\" it's\r\n"},
      {"curly quotes kept when asked", "\x93hi\x94\r\n", kPlainOptions, false, qpType,
       "Content-Transfer-Encoding: quoted-printable", "=93hi=94\r\n"},
      {"dot line stuffed", "a\r\n.\r\n.b\r\n", kPlainOptions, true, "Content-Type: text/plain; charset=\"us-ascii\"", "",
       "a\r\n..\r\n..b\r\n"},
      // Quoted-printable carries the quote bytes themselves; only text sent without it is straightened.
      {"curly quotes beside 8-bit text with QP", "\x93" "caf\xE9\x94\r\n", kPlainOptions, true, qpType,
       "Content-Transfer-Encoding: quoted-printable", "=93" "caf=E9=94\r\n"},
      {"curly quotes beside 8-bit text without QP", "\x93" "caf\xE9\x94\r\n", kPlainOptions & ~option::UseQP, true, qpType,
       "Content-Transfer-Encoding: 8bit", "\"caf\xE9\"\r\n"},
      // UTF-8 text: bytes 145 to 148 inside its characters are never taken for quotes; always quoted-printable.
      {"UTF-8 text", "\xD1\x91\xD1\x94 \xE2\x80\x94 ok\r\n", kPlainOptions & ~option::UseQP, true,
       "Content-Type: text/plain; charset=\"utf-8\"", "Content-Transfer-Encoding: quoted-printable",
       "=D1=91=D1=94 =E2=80=94 ok\r\n"},
      {"UTF-8 that Latin-1 holds goes out as before", "caf\xC3\xA9\r\n", kPlainOptions, true, qpType,
       "Content-Transfer-Encoding: quoted-printable", "caf=E9\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Written for both values, since the setting would otherwise carry over from the row before.
    SetIniShort(setting::FixCurlyQuotes, row.fixQuotes ? 1 : 0);
    const std::string sent = Write(Message(row.body, row.options));
    const std::vector<std::string> head = Lines(HeaderBlock(sent));
    EXPECT_NE(std::find(head.begin(), head.end(), row.contentType), head.end());
    const bool hasEncoding =
        std::any_of(head.begin(), head.end(), [](const std::string& l) { return l.rfind("Content-Transfer", 0) == 0; });
    EXPECT_EQ(hasEncoding, !row.transferEncoding.empty());
    if (hasEncoding) {
      EXPECT_NE(std::find(head.begin(), head.end(), row.transferEncoding), head.end());
    }
    // The offset of 4 skips the CRLF that ends the last header and the CRLF of the blank line.
    EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), row.bodyOut);
  }
}

TEST_F(WriterTest, WordWrapAndLongLines) {
  std::string words;
  while (words.size() < 200) words += "word ";
  // The loop stops at 40 words and 200 characters; without the last blank 199 remain. Fifteen
  // words with their blanks between take 74 characters, so the lines hold 15, 15 and 10 words.
  words.pop_back();
  const std::string wrapped = Write(Message(words + "\r\n"));
  const std::vector<std::string> body = Lines(wrapped.substr(wrapped.find("\r\n\r\n") + 4));
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[0], words.substr(0, 74));  // the last blank at or before column 76 is at 74
  // A line that began with a blank would mean that the blank at the break was carried over instead
  // of dropped.
  EXPECT_EQ(body[1].front(), 'w');
  // Without word wrap a line of 1000 characters or more needs quoted-printable with soft breaks.
  const std::string longLine(1200, 'x');
  const std::string unwrapped = Write(Message(longLine + "\r\n", kPlainOptions & ~option::WordWrap));
  EXPECT_NE(unwrapped.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
  // The limit of 76 is that of quoted-printable lines, counting the "=" of a soft break. The
  // headers are measured along with the body.
  for (const std::string& line : Lines(unwrapped)) EXPECT_LE(line.size(), 76u);
  // A body line of 100,000 characters without quoted-printable still keeps to the SMTP line limit.
  const std::string huge = Write(Message(std::string(100000, 'y'), (kPlainOptions & ~option::WordWrap) & ~option::UseQP));
  for (const std::string& line : Lines(huge)) EXPECT_LE(line.size(), static_cast<std::size_t>(kSmtpLineLimit));
}

TEST_F(WriterTest, WrapPoints) {
  struct Row {
    const char* name;
    std::string line;
    std::vector<std::string> lines;
  };
  // The column of 76 says where to break, and a wider limit says when to. A line of 80 characters
  // stays whole, while 90 without a blank are cut into 76 and 14. Blanks at the break vanish on
  // both sides, so three leading blanks before an unbroken run leave an empty first line.
  const std::vector<Row> rows = {
      {"no blank: cut at the column", std::string(90, 'x'), {std::string(76, 'x'), std::string(14, 'x')}},
      {"blanks around the break dropped", std::string(70, 'a') + "   " + std::string(20, 'b'),
       {std::string(70, 'a'), std::string(20, 'b')}},
      {"a line of the widest length stays whole", std::string(40, 'c') + " " + std::string(39, 'c'),
       {std::string(40, 'c') + " " + std::string(39, 'c')}},
      {"only blanks before the break", "   " + std::string(90, 'y'), {"", std::string(76, 'y'), std::string(14, 'y')}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string sent = Write(Message(row.line + "\r\n"));
    EXPECT_EQ(Lines(sent.substr(sent.find("\r\n\r\n") + 4)), row.lines);
    // Wrap Selection breaks a text where the writer breaks it.
    std::string joined;
    for (const std::string& line : row.lines) joined += line + "\r\n";
    EXPECT_EQ(WrapText(row.line + "\r\n"), joined);
  }
}

// The body of a sent message with its quoted-printable undone.
std::string QpDecoded(const std::string& body) {
  // Three cases: an ordinary character is copied, "=" before CRLF is a soft break and disappears,
  // and "=E9" becomes the byte E9. In the last two the index moves on by 2 and the loop adds 1,
  // which passes over all three characters. Real line ends stay.
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '=') {
      out += body[i];
    } else if (body.compare(i + 1, 2, "\r\n") == 0) {
      i += 2;
    } else {
      out += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
  }
  return out;
}

// A UTF-8 text wraps by the columns its characters take, never inside a character nor between a letter and its
// combining marks; a Latin-1 text counts bytes as before. The sent body and Wrap Selection break alike.
TEST_F(WriterTest, Utf8WrapCountsColumns) {
  struct Row {
    const char* name;
    // A line is broken only when it takes more columns than widest, and then at column.
    int column, widest;
    std::string line;
    std::vector<std::string> lines;
  };
  std::string han;  // 13 wide characters without a blank
  for (int i = 0; i < 13; ++i) han += "\xE6\xBC\xA2";
  std::string marks;  // 12 letters with a combining acute accent each
  for (int i = 0; i < 12; ++i) marks += "e\xCC\x81";
  // The offsets are bytes, three for each Chinese character and three for each letter with its
  // accent. Thirteen wide characters take 26 columns: 10 columns are 5 characters or 15 bytes,
  // twice, and the 6 columns left fit. With a column of 1 a character two columns wide still gets
  // a line to itself, so wrapping always moves forward.
  const std::vector<Row> rows = {
      {"wide characters take two columns", 10, 12, han, {han.substr(0, 15), han.substr(15, 15), han.substr(30)}},
      {"combining marks take none and stay with their letter", 10, 10, marks, {marks.substr(0, 30), marks.substr(30)}},
      {"a wide character wider than the column", 1, 1, han.substr(0, 9),
       {han.substr(0, 3), han.substr(3, 3), han.substr(6, 3)}},
      {"blanks found by columns", 4, 4, "a\xE2\x80\x94" "b c\xE2\x80\x94" "d e\xE2\x80\x94" "f",
       {"a\xE2\x80\x94" "b", "c\xE2\x80\x94" "d", "e\xE2\x80\x94" "f"}},
      {"a line of the widest columns stays whole", 4, 6, "\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2",
       {"\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2"}},
      {"Latin-1 counts bytes", 4, 4, "\xE4\xE4\xE4 \xE4\xE4\xE4\xE4\xE4", {"\xE4\xE4\xE4", "\xE4\xE4\xE4\xE4", "\xE4"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetIniShort(setting::WordWrapColumn, static_cast<int16_t>(row.column));
    SetIniShort(setting::WordWrapMax, static_cast<int16_t>(row.widest));
    std::string joined;
    for (const std::string& line : row.lines) joined += line + "\r\n";
    EXPECT_EQ(WrapText(row.line + "\r\n"), joined);
    const std::string sent = Write(Message(row.line + "\r\n"));
    // These bodies hold bytes above 127 and are sent as quoted-printable, whose escapes and soft
    // breaks have to be undone before the line ends can be compared.
    EXPECT_EQ(QpDecoded(sent.substr(sent.find("\r\n\r\n") + 4)), joined);
  }
}

TEST_F(WriterTest, HeaderInjectionIsImpossible) {
  // The string with a NUL is given its length of 21, as it would otherwise end at the NUL. The two
  // long values force the writer to break a text without blanks, where the tail of the first must
  // not come to stand as a Bcc header of its own.
  const std::vector<std::string> hostile = {
      "a@b.example\r\nBcc: evil@x.example", "a@b.example\nX-Evil: 1", "a@b.example\rX-Evil: 1",
      std::string("a@b.example\0X-Evil: 1", 21), "Caf\xE9\r\nX-Evil: 1", "x\r\n\r\nbody-injection",
      std::string(995, 'x') + "Bcc: evil@x.example", std::string(1990, 'z'),
  };
  const std::vector<std::string> allowed = {"X-Sender", "X-Mailer", "Mime-Version", "Content-Type",
                                            "Content-Transfer-Encoding", "Date", "To", "From", "Subject", "Cc"};
  for (const std::string& value : hostile) {
    for (int field = 0; field < 4; ++field) {
      SCOPED_TRACE(testing::Message() << "field " << field << " value " << value.substr(0, 40));
      OutgoingMessage message = Message("body\r\n");
      // The table of pointers lets the same value be tried in To, From, Subject and Cc in turn, 32
      // messages in all.
      std::string* target[] = {&message.to, &message.from, &message.subject, &message.cc};
      *target[field] = value;
      const std::string sent = Write(message);
      const std::string head = HeaderBlock(sent);
      // A value that managed to end the headers early would move the first blank line forward, and
      // the rest would then hold more than the body.
      EXPECT_EQ(sent.substr(head.size()), "\r\nbody\r\n");
      for (const std::string& line : Lines(head)) {
        EXPECT_LE(line.size(), 998u);
        // A line that starts with a blank or tab continues the header above it and has no name to
        // check.
        if (line.empty() || line[0] == ' ' || line[0] == '\t') continue;
        // A line without a colon gives the whole line as its name, which is not in the list and so
        // fails as well.
        const std::string name = line.substr(0, line.find(':'));
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), name), allowed.end()) << line;
      }
    }
  }
}

TEST_F(WriterTest, MultipartLayout) {
  WriteFile("a.txt", "attached text\r\n");
  WriteFile("signatur.pce", "-- \r\nMe\r\n");
  OutgoingMessage message = Message("body\r\n", kPlainOptions | option::PrimarySignature | option::TextAsDoc);
  message.attachments = File("a.txt") + ";";
  const std::string sent = Write(message);
  // The boundary contains the send time of the message. The delimiter lines put "--" in front of
  // the value given in the Content-Type header, and the last one has "--" after it too.
  const std::string boundary = "--=====================_1700000000==_";
  const std::vector<std::string> inOrder = {
      "Content-Type: multipart/mixed; boundary=\"=====================_1700000000==_\"\r\n",
      // The recipients see the file's name, never the sender's directories.
      "X-Attachments: a.txt;\r\n",
      "\r\n" + boundary + "\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\n\r\nbody\r\n",
      "\r\n" + boundary + "\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\n"
      "Content-Disposition: attachment; filename=\"a.txt\"\r\n\r\nattached text\r\n",
      "\r\n" + boundary + "\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\n\r\n-- \r\nMe\r\n",
      "\r\n" + boundary + "--\r\n",
  };
  std::size_t at = 0;
  // Each search starts where the piece before ended, which enforces the order but lets other
  // headers stand between the pieces. The check after the loop makes the closing delimiter the
  // very end of the message.
  for (const std::string& piece : inOrder) {
    const std::size_t found = sent.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\nin\n" << sent;
    at = found + piece.size();
  }
  EXPECT_EQ(at, sent.size());
}

// A message using most of what the writer does, against its stored golden copy (written beside it when it differs).
TEST_F(WriterTest, GoldenMessage) {
  WriteFile("notes.txt", "Line one\nLine two with caf\xE9\n");
  // The explicit length of 11 keeps the NUL and the bytes after it; the plain literal would end
  // after "GIF89a".
  WriteFile("image.gif", std::string("GIF89a\0\x01\x02\x90\xFF", 11));
  WriteFile("signatur.alt", "-- \r\nAlternate signature\r\n");
  OutgoingMessage message = Message("");
  message.options = kPlainOptions | option::TextAsDoc | 1;
  message.priority = 2;
  message.to = "Team: a@b.example, c@d.example;, Ren\xE9 Dupont <rene@e.example>";
  message.cc = "\"Last, First\" <lf@f.example>, (comment) plain@g.example";
  message.subject = "Quarterly r\xE9sum\xE9 of the \x93project\x94 with a subject long enough to be folded somewhere";
  message.attachments = File("notes.txt") + "; " + File("image.gif") + ";";
  message.body = "A first paragraph that is long enough to need wrapping at the column, with words and more words "
                 "and still more.\r\n.\r\nSigned, caf\xE9.\r\n";
  message.passwordKnown = true;
  std::string sent = Write(message);
  // The paths of this run's directory stand as DIR in the stored copy.
  for (std::size_t at; (at = sent.find(Dir())) != std::string::npos;) sent.replace(at, Dir().size(), "DIR/");
  const std::string golden = std::string(TESSEL_TEST_DATA) + "/send/golden-message.eml";
  // The comparison is byte for byte, so a deliberate change in the writer's output needs a new
  // stored copy. The differing output beside it serves for comparison.
  const std::string expected = ReadFile(golden);
  if (sent != expected) std::ofstream(golden + ".actual", std::ios::binary) << sent;
  EXPECT_EQ(sent, expected) << "actual output written to " << golden << ".actual";
}

TEST_F(WriterTest, AttachmentParts) {
  WriteFile("plain.txt", "hello\r\n");
  WriteFile("accent.txt", "caf\xE9\r\n");
  WriteFile("zero.bin", std::string("a\0b", 3));
  WriteFile("letter.doc", "looks like text\r\n");
  // A character across the examination's reads of 4096 bytes is still one character.
  WriteFile("utf8.txt", std::string(4095, 'a') + "\xC3\xA9 \xE2\x80\x94\r\n");
  WriteFile("cut.txt", std::string(10, 'a') + "\xE2\x80");
  // Maps the extension doc to a Mac creator, a Mac type and a MIME type. The part shows the codes
  // as the hex of their ASCII bytes, so MSWD becomes 4D535744. The mapping makes letter.doc binary
  // although its content is plain text.
  WriteFile("Tessel.ini", "[Mappings]\r\nout=doc,MSWD,WDBN,application,msword\r\n");
  const uint16_t mime = option::SendMIME | option::UseQP;
  // BinHex has no option named here: it applies when neither SendMIME nor SendUuencode is set.
  // Text then still goes out as a text part unless TextAsDoc asks for a document.
  const uint16_t binhex = option::UseQP;
  struct Row {
    const char* name;
    std::string file;
    uint16_t options;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  };
  // Parts for binary files are checked down to the start of their data: the bytes 61 00 62 of
  // zero.bin make exactly one base64 group, YQBi.
  const std::vector<Row> rows = {
      {"ascii text", "plain.txt", mime,
       {"Content-Type: text/plain; charset=\"us-ascii\"\r\n\r\nhello\r\n"}, {"Content-Disposition", "Content-Transfer"}},
      {"ascii text as document", "plain.txt", mime | option::TextAsDoc,
       {"Content-Disposition: attachment; filename=\"plain.txt\"\r\n"}, {"Content-Transfer"}},
      {"8-bit text", "accent.txt", mime,
       {"Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n", "caf=E9\r\n"},
       {}},
      {"UTF-8 text", "utf8.txt", mime,
       {"Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n",
        "=C3=A9 =E2=80=94\r\n"},
       {}},
      {"UTF-8 text, its last character cut, is no UTF-8", "cut.txt", mime, {"charset=\"iso-8859-1\""}, {}},
      {"binary", "zero.bin", mime,
       {"Content-Type: application/octet-stream; name=\"zero.bin\";\r\n"
        " x-mac-type=\"42494E41\"; x-mac-creator=\"6D646F73\"\r\n"
        "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"zero.bin\"\r\n\r\nYQBi"},
       {}},
      {"mapped Mac type is binary unread", "letter.doc", mime,
       {"Content-Type: application/msword; name=\"letter.doc\";\r\n x-mac-type=\"5744424E\"; x-mac-creator=\"4D535744\"",
        "Content-Transfer-Encoding: base64"},
       {}},
      {"uuencoded", "zero.bin", option::SendUuencode,
       {"Content-Transfer-Encoding: x-uuencode\r\n", "begin 600 zero.bin\r\n", "\r\nend\r\n"}, {}},
      {"8-bit text as document, uuencoded", "accent.txt", option::SendUuencode | option::UseQP | option::TextAsDoc,
       {"Content-Type: text/plain; name=\"accent.txt\";\r\n x-mac-type=\"54455854\"; x-mac-creator=\"74747874\"\r\n"
        "Content-Transfer-Encoding: x-uuencode\r\nContent-Disposition: attachment; filename=\"accent.txt\"\r\n\r\n"
        "\r\nbegin 600 accent.txt\r\n"},
       {"charset"}},
      {"BinHex binary", "zero.bin", binhex,
       {"Content-Type: application/mac-binhex40; name=\"zero.bin\"\r\n"
        "Content-Disposition: attachment; filename=\"zero.bin\"\r\n\r\n\r\n(This file must be converted with BinHex 4.0)\r\n:"},
       {}},
      {"BinHex text as document", "plain.txt", binhex | option::TextAsDoc, {"application/mac-binhex40"}, {}},
      {"BinHex text otherwise in MIME", "plain.txt", binhex, {"text/plain"}, {"binhex"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string sent = Attachment(File(row.file), row.options);
    // The part has to begin with the delimiter it was given, followed by a line end.
    EXPECT_EQ(sent.rfind("\r\n--B\r\n", 0), 0u) << sent;
    for (const std::string& piece : row.expected) EXPECT_NE(sent.find(piece), std::string::npos) << piece << "\n" << sent;
    for (const std::string& piece : row.absent) EXPECT_EQ(sent.find(piece), std::string::npos) << piece << "\n" << sent;
  }
}

// The quote in the name becomes "_" and CR and LF a blank each, which explains the two blanks
// before X-Evil. Left as they were, the quote would end the parameter and the line end would start
// a new header.
TEST_F(WriterTest, AttachmentNamesStayInsideTheirParameter) {
  const std::string name = "we\"ird\r\nX-Evil: 1.bin";
  // A single NUL makes the file binary, and a binary part is one that carries the name parameter.
  WriteFile(name, std::string("\0", 1));
  const std::string sent = Attachment(File(name), option::SendMIME);
  EXPECT_NE(sent.find("name=\"we_ird  X-Evil: 1.bin\""), std::string::npos) << sent;
  EXPECT_EQ(sent.find("\nX-Evil"), std::string::npos);
}

TEST_F(WriterTest, ExamineFileVerdicts) {
  struct Row {
    const char* name;
    std::string content;
    uint16_t options;
    // An int because the verdict is either one of the kExamine constants or, for a document to be
    // sent as BinHex, a count.
    int verdict;
  };
  // Control characters fall into three groups: form feed, tab and byte 26 count as plain text,
  // byte 4 needs an 8-bit encoding, and NUL or escape makes the file binary.
  const std::vector<Row> rows = {
      {"ascii", "a\r\nb\r\n", option::SendMIME, kExamineText},
      {"form feed, tab, 26 are text", "a\f\t\x1A\r\n", option::SendMIME, kExamineText},
      {"byte 4 is 8-bit text", "a\x04", option::SendMIME, kExamineText8Bit},
      {"high byte", "\xE9", option::SendMIME, kExamineText8Bit},
      {"NUL is binary", std::string("a\0", 2), option::SendMIME, kExamineBinary},
      {"escape is binary", "a\x1B", option::SendMIME, kExamineBinary},
      {"BinHex document counts line pairs", "a\r\nb\r\nc\n", option::TextAsDoc, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile("f.txt", row.content);
    AttachmentDescription description;
    EXPECT_EQ(ExamineFile(File("f.txt"), description, row.options), row.verdict);
  }
}

TEST_F(WriterTest, MissingAttachmentStopsTheMessage) {
  const std::string sent = Attachment(File("gone.txt"), option::SendMIME, -1);
  // Nothing at all is written, not even the delimiter, so the file has to be opened before the
  // first output of its part.
  EXPECT_TRUE(sent.empty());
  ASSERT_EQ(host_.DialogTexts().size(), 1u);
  EXPECT_EQ(host_.DialogTexts()[0], "Could not open the attachment file '" + File("gone.txt") + "'.");
  OutgoingMessage message = Message("x\r\n");
  message.attachments = File("gone.txt") + "; ";
  // The failure of one attachment must reach the caller of WriteMessage as -1 instead of giving a
  // message without it.
  Write(message, -1);
}

TEST_F(WriterTest, EncodedWords) {
  struct Row {
    std::string token, encoded;
  };
  // In the Q encoding "_" stands for a blank, so a real underscore has to be written as =5F.
  // Eighty bytes of E9 would take 240 characters, more than the 75 that an encoded word may have.
  const std::vector<Row> rows = {
      {"Caf\xE9", "=?iso-8859-1?Q?Caf=E9?="},
      {"a b.c_d", "=?iso-8859-1?Q?a_b.c=5Fd?="},
      {std::string(80, '\xE9'), std::string(80, '\xE9')},  // too long to encode: left as it is
  };
  for (const Row& row : rows) EXPECT_EQ(EncodeWord(row.token), row.encoded);
  int length = 0;
  // Readers drop the blanks between adjacent encoded words, so the blank between the two names
  // travels as a word of its own, "_". The address in angle brackets is left unencoded.
  EXPECT_EQ(EncodeHeaderPiece("Andr\xE9 Ren\xE9 <a@b>", 72, length), "=?iso-8859-1?Q?Andr=E9?= =?iso-8859-1?Q?_?= =?iso-8859-1?Q?Ren=E9?= <a@b>");
}

// UTF-8 header values become utf-8 encoded words (whatever the quoted-printable option says), each word a
// whole number of characters, folded within the wrap width; Latin-1 values keep their iso-8859-1 words.
TEST_F(WriterTest, Utf8HeaderWords) {
  // The literal is split before the e because \x9F would otherwise take it in as another hex
  // digit. The subject mixes blanks, an underscore and characters of two and three bytes; the 30
  // Chinese characters alone take 270 characters when encoded, which forces folding.
  std::string subject = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 Q4, report_\xE2\x82\xAC.pdf ";
  for (int i = 0; i < 30; ++i) subject += "\xE6\xBC\xA2";
  const std::string header = TextHeader("Subject:", subject, false, 72);
  ASSERT_EQ(header.rfind("Subject: =?utf-8?Q?Gr=C3=BC=C3=9Fe_=E2=80=94_Q4", 0), 0u) << header;
  // The words, joined as a reader joins adjacent encoded words, give the text back exactly; each word holds
  // whole characters (its bytes are well-formed UTF-8 alone) and each line stays within 78 characters.
  std::string decoded;
  std::istringstream lines(header);
  for (std::string line; std::getline(lines, line);) {
    // getline removes only the LF, so a CR at the end of the line is counted in the 78.
    EXPECT_LE(line.size(), 78u) << line;
    for (std::size_t at = line.find("=?utf-8?Q?"); at != std::string::npos; at = line.find("=?utf-8?Q?", at + 1)) {
      // The marker "=?utf-8?Q?" is 10 characters long, so the text of the word starts at at + 10
      // and runs up to the next "?=".
      const std::size_t end = line.find("?=", at + 10);
      std::string bytes;
      for (std::size_t i = at + 10; i < end; ++i) {
        if (line[i] == '=') {
          bytes += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          bytes += line[i] == '_' ? ' ' : line[i];
        }
      }
      // Each word is tested before it is joined to the others: a character split across two words
      // would come out right in the joined text and be noticed only here.
      EXPECT_TRUE(IsValidUtf8(bytes)) << line;
      decoded += bytes;
    }
  }
  EXPECT_EQ(decoded, subject);
  // Every byte encoded, the first line keeps within the limit beside its label too.
  std::string cyrillic;
  // Each of these letters is two bytes and takes 6 characters when encoded, 240 in all, so the
  // value needs several lines.
  for (int i = 0; i < 40; ++i) cyrillic += "\xD0\x9F";
  // The labels take 8 and 14 characters of the first line, so the longer one leaves less room for
  // the first word.
  for (const char* label : {"Subject:", "X-Attachments:"}) {
    std::istringstream folded(TextHeader(label, cyrillic, false, 72));
    for (std::string line; std::getline(folded, line);) EXPECT_LE(line.size(), 78u) << line;
  }
  // Only the display name is encoded; the address must stay readable to mail servers.
  EXPECT_EQ(AddressHeader("From:", "Jos\xC3\xA9 <j@x.example>", false, 72),
            "From: =?utf-8?Q?Jos=C3=A9?= <j@x.example>\r\n");
  EXPECT_EQ(TextHeader("Subject:", "Caf\xE9", true, 72), "Subject: =?iso-8859-1?Q?Caf=E9?=\r\n");
}

TEST_F(WriterTest, DateHeader) {
  EXPECT_EQ(MakeDateHeader(kSendTime), "Date: Tue, 14 Nov 2023 22:13:20 +0000");
  // PST8 means 8 hours west of UTC, so 22:13:20 becomes 14:13:20 with -0800. The setting and TZ
  // are changed together.
  SetIniString(setting::TimeZone, "PST8");
  ResetTimeZoneHours();
  setenv("TZ", "PST8", 1);
  tzset();
  EXPECT_EQ(MakeDateHeader(kSendTime), "Date: Tue, 14 Nov 2023 14:13:20 -0800");
  // The environment belongs to the whole process and outlives the fixture, so TZ is put back for
  // the tests that follow.
  setenv("TZ", "UTC0", 1);
  tzset();
}

// The zone of the Date header: the program's own form of TZ (hours west, a summer-time name after them) when
// TZ has it, else the C library's zone for the very time written, so summer time is right in any month.
TEST_F(WriterTest, DateHeaderZones) {
  constexpr int32_t kWinter = 1704103200;  // 2024-01-01 10:00:00 UTC
  constexpr int32_t kSummer = 1719828000;  // 2024-07-01 10:00:00 UTC
  std::tm local{};
  struct Row {
    const char* name;
    const char* tz;  // nullptr: TZ unset
    int32_t seconds;
    std::string expected;  // empty: what the C library's local time gives
    bool warns = false;
    const char* setting = "";  // TimeZone
  };
  // In a POSIX TZ the number counts hours west of UTC, the reverse of the sign in the header:
  // "EST5" gives -0500 and "IST-5:30" gives +0530. Where the TimeZone setting is filled in, it
  // wins over TZ for both the clock and the offset. The rows that warn still expect a date, the
  // one the C library gives.
  const std::vector<Row> rows = {
      {"TZ unset: the system zone", nullptr, kWinter, ""},
      {"TZ empty: the system zone", "", kSummer, ""},
      {"Berlin in winter", "Europe/Berlin", kWinter, "Date: Mon, 01 Jan 2024 11:00:00 +0100"},
      {"Berlin in summer", "Europe/Berlin", kSummer, "Date: Mon, 01 Jul 2024 12:00:00 +0200"},
      {"New York in winter", "America/New_York", kWinter, "Date: Mon, 01 Jan 2024 05:00:00 -0500"},
      {"New York in summer", "America/New_York", kSummer, "Date: Mon, 01 Jul 2024 06:00:00 -0400"},
      {"a zone a half hour off", ":Asia/Kolkata", kWinter, "Date: Mon, 01 Jan 2024 15:30:00 +0530"},
      {"the program's own form", "EST5", kSummer, "Date: Mon, 01 Jul 2024 05:00:00 -0500"},
      {"a zone nobody knows warns", "Nowhere/Atlantis", kWinter, "", true},
      // The clock shown is that of the zone written, whatever the C library's local time is.
      {"the setting's zone beside another TZ", "UTC0", kWinter, "Date: Mon, 01 Jan 2024 05:00:00 -0500", false, "EST5"},
      {"the setting's zone beside a zone name", "Europe/Berlin", kSummer, "Date: Mon, 01 Jul 2024 05:00:00 -0500",
       false, "EST5"},
      // A TZ that says more than hours and a summer-time name is the C library's to read.
      {"hours and minutes", "IST-5:30", kWinter, "Date: Mon, 01 Jan 2024 15:30:00 +0530"},
      {"a quoted zone name", "<-03>3", kWinter, "Date: Mon, 01 Jan 2024 07:00:00 -0300"},
      {"a quoted zone name with minutes", "<+0330>-3:30", kWinter, "Date: Mon, 01 Jan 2024 13:30:00 +0330"},
      {"summer-time rules of the south", "NZST-12NZDT,M9.5.0,M4.1.0/3", kWinter,
       "Date: Mon, 01 Jan 2024 23:00:00 +1300"},
      {"summer-time rules of the north", "EST5EDT,M3.2.0,M11.1.0", kSummer, "Date: Mon, 01 Jul 2024 06:00:00 -0400"},
      {"a damaged rule warns", "EST5EDT,", kWinter, "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetIniString(setting::TimeZone, row.setting);
    ResetTimeZoneHours();
    // nullptr and "" are separate cases: the first removes TZ from the environment, the second
    // leaves it there with no value.
    if (row.tz)
      setenv("TZ", row.tz, 1);
    else
      unsetenv("TZ");
    tzset();
    // Dialogs pile up over the rows, so only the ones added by this row are counted. A row that
    // warns must do so exactly once, even after an earlier row has warned.
    const std::size_t dialogs = host_.Dialogs().size();
    std::string expected = row.expected;
    if (expected.empty()) {
      std::time_t t = row.seconds;
      // The tzset call above has to come first, because localtime_r is not required to read TZ
      // again by itself.
      localtime_r(&t, &local);
      char buffer[64];
      std::strftime(buffer, sizeof buffer, "Date: %a, %d %b %Y %H:%M:%S %z", &local);
      expected = buffer;
    }
    EXPECT_EQ(MakeDateHeader(row.seconds), expected);
    EXPECT_EQ(host_.Dialogs().size() - dialogs, row.warns ? 1u : 0u);
  }
  setenv("TZ", "UTC0", 1);
  tzset();
}

}  // namespace
}  // namespace tessel
