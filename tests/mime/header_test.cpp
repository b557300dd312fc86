// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "mime/MimeReader.h"
#include "mime/Rfc822Tokenizer.h"
#include "support/MailDirFixture.h"
#include "ReaderHarness.h"

namespace tessel::test {
namespace {

// Sends raw headers through ReadThrough and checks two results of the same pass: the text that was
// stored and the HeaderState filled on the way. The stored text keeps fields close to how they
// arrived, while the state holds decoded, trimmed or shortened values, so a change to one has to
// be weighed against the other. Table rows carry a name that SCOPED_TRACE adds to a failure. The
// last test drives Rfc822Tokenizer alone, without a message or a directory.
class HeaderTest : public MailDirFixture {};

// input holds the bytes as received, and stored the complete text expected afterwards, including a
// body if the row has one.
struct StoredHeaderCase {
  const char* name;
  std::string input;
  std::string stored;
};

TEST_F(HeaderTest, StoresHeaderAsReadWithLatin1WordsDecoded) {
  // The empty string that ends a Crlf list yields the blank line closing the header. In a Q word
  // an underscore stands for a blank and =FC for one byte; the expected literal is split after
  // \xDF because the e behind it would be read as another hex digit. A line holding a single blank
  // also ends the header and is stored empty, not joined to Subject as a fold.
  const std::vector<StoredHeaderCase> cases = {
      {"q word in iso-8859-1 is decoded", Crlf({"Subject: =?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=", ""}),
       Crlf({"Subject: Gr\xFC\xDF" "e aus K\xF6ln", ""})},
      {"b word in iso-8859-1 is decoded", Crlf({"Subject: =?iso-8859-1?B?SGFsbPY=?=", ""}),
       Crlf({"Subject: Hall\xF6", ""})},
      {"koi8-r word stays as it came", Crlf({"Subject: =?koi8-r?Q?=F0=D2=C9?=", ""}),
       Crlf({"Subject: =?koi8-r?Q?=F0=D2=C9?=", ""})},
      {"blank between adjacent words goes", Crlf({"Subject: =?iso-8859-1?Q?a?= =?iso-8859-1?Q?b?=", ""}),
       Crlf({"Subject: ab", ""})},
      {"LF line ends become CR LF", "From: a@b\nSubject: x\n\n", Crlf({"From: a@b", "Subject: x", ""})},
      {"blank line ends the header", "Subject: x\r\n \r\nbody\r\n", Crlf({"Subject: x", "", "body"})},
      {"folded field kept folded", Crlf({"Subject: one", "\ttwo", ""}), Crlf({"Subject: one", "\ttwo", ""})},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto outcome = ReadThrough(Dir(), row.input);
    // Ended is expected even where nothing follows the blank line, since that line completes the
    // header by itself.
    EXPECT_EQ(outcome.header, HeaderResult::Ended);
    EXPECT_EQ(outcome.text, row.stored);
  }
}

TEST_F(HeaderTest, InterpretsTheFieldsItKnows) {
  // Of the two Received fields the first supplies the date, taken from after the semicolon and
  // without the weekday. Content-Type has a comment ahead of its boundary and a charset on a
  // folded line, so the comment must be skipped and the lines joined before the parameters can be
  // found.
  const auto outcome = ReadThrough(
      Dir(), Crlf({"Received: from a by b; Sat, 19 Dec 2026 23:59:59 +0000", "Received: from c; Fri, 18 Dec 2026",
                   "Message-Id:  <abc@host>  ", "From: \"Ann Example\" <ann@example.org>",
                   "Subject: =?iso-8859-1?Q?caf=E9?= and more text than thirty-one characters",
                   "Status: RO", "MIME-Version: 1.0 (generated)",
                   "Content-Type: Multipart/Mixed; (comment) boundary=\"=_a very long boundary that is longer than "
                   "31 chars\";", "\tcharset=us-ascii",
                   "Content-Disposition: inline; filename=\"x.txt\"", ""}));
  const HeaderState& h = outcome.state;
  EXPECT_EQ(h.receivedDate, "19 Dec 2026 23:59:59 +0000");
  EXPECT_EQ(h.messageId, "<abc@host>");
  EXPECT_EQ(h.from, "Ann Example");
  // The limit of 31 applies after decoding, with =E9 counted as one byte, so the kept subject ends
  // at "thirty-".
  EXPECT_EQ(h.subject, std::string("caf\xE9 and more text than thirty-one characters").substr(0, 31));
  EXPECT_EQ(h.status, "RO");
  EXPECT_TRUE(h.mime10);
  EXPECT_TRUE(h.Is("multipart", "mixed"));
  // Asking in capitals shows that the lookup ignores case. ASSERT stops on null before the pointer
  // is followed.
  ASSERT_NE(h.Parameter("BOUNDARY"), nullptr);
  // The limit on the subject must not reach parameters: a shortened boundary would match no
  // boundary line in the body.
  EXPECT_EQ(*h.Parameter("boundary"), "=_a very long boundary that is longer than 31 chars");
  EXPECT_EQ(*h.Parameter("charset"), "us-ascii");
  // The disposition word has no parameter name in the field, so it is kept among the parameters
  // under a key of its own.
  EXPECT_EQ(*h.Parameter(kDispositionParameter), "inline");
  EXPECT_EQ(*h.Parameter("filename"), "x.txt");
  EXPECT_FALSE(h.onlyMimeFields);
  EXPECT_EQ(outcome.text.find("Content-Type"), outcome.text.find("Content-Type: Multipart/Mixed"));
}

TEST_F(HeaderTest, UnquotedParameterValuesAreKeptWhole) {
  struct Case {
    const char* name;
    std::string field;
    std::string parameter;
    std::string value;
  };
  // MIME asks for quotes around values containing =, / or ?, but these rows leave them out. Ending
  // the value at the first such character would turn ----=_Part_12 into ---- and the parts could
  // not be found. A comment or a semicolon does end the value, and a comment ahead of it is
  // skipped.
  const std::vector<Case> cases = {
      {"boundary with equals signs", "Content-Type: multipart/mixed; boundary=----=_Part_12", "boundary",
       "----=_Part_12"},
      {"boundary with dots", "Content-Type: multipart/mixed; boundary=----=_Part_1.2", "boundary",
       "----=_Part_1.2"},
      {"name with slash and question mark", "Content-Type: application/octet-stream; name=a/b?c.doc", "name",
       "a/b?c.doc"},
      {"value before a comment", "Content-Type: text/plain; charset=us-ascii(latin)", "charset", "us-ascii"},
      {"comment before the value", "Content-Type: text/plain; charset= (c) us-ascii", "charset", "us-ascii"},
      {"value before the next parameter", "Content-Disposition: attachment; filename=r.pdf;size=3", "filename",
       "r.pdf"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const HeaderState h = ReadThrough(Dir(), Crlf({row.field, ""})).state;
    // ASSERT leaves the whole test, so rows after a missing parameter are not run.
    ASSERT_NE(h.Parameter(row.parameter), nullptr);
    EXPECT_EQ(*h.Parameter(row.parameter), row.value);
    EXPECT_TRUE(h.onlyMimeFields);
  }
}

TEST_F(HeaderTest, OnlyMimeFieldsFlag) {
  struct Case {
    const char* name;
    std::string header;
    bool onlyMime;
  };
  // Status is accepted beside the MIME fields. A line that cannot be parsed clears the flag just
  // as a foreign field does. The reader tests show what hangs on this kind of header: a part
  // header of plain MIME fields is dropped from the stored text, while one with
  // Content-Description stays.
  const std::vector<Case> cases = {
      {"mime fields only", Crlf({"Content-Type: text/plain", "Content-Transfer-Encoding: 7bit", "Mime-Version: 1.0",
                                 "Status: U", "Content-Disposition: inline", ""}), true},
      {"another field", Crlf({"Content-Type: text/plain", "Content-Description: x", ""}), false},
      {"name without colon", Crlf({"Content-Type text/plain", ""}), false},
      {"broken content type", Crlf({"Content-Type: text/", ""}), false},
      {"parameter without value", Crlf({"Content-Type: text/plain; charset", ""}), false},
      {"trailing semicolon is fine", Crlf({"Content-Type: text/plain;", ""}), true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadThrough(Dir(), row.header).state.onlyMimeFields, row.onlyMime);
  }
}

TEST_F(HeaderTest, EncodingFieldGoesOnlyWhenTheBodyIsDecoded) {
  struct Case {
    const char* name;
    std::string input;
    ReaderOptions options;
    std::string stored;
  };
  // =E9 is one encoded byte and the = before the line end is a soft break, so decoding gives the
  // single line "caf\xE9 softbreak". Rows that expect no decoding append this same body unchanged.
  const std::string body = "caf=E9 soft=\r\nbreak\r\n";
  // The encoding field goes when the body has been decoded, because left in place it would
  // describe text that is no longer encoded. The second row puts Mime-Version last, so the
  // decision has to wait until the whole header is read. In {true, 0} the first option switches
  // decoding off.
  const std::vector<Case> cases = {
      {"mime 1.0 quoted-printable is decoded",
       Crlf({"Mime-Version: 1.0", "Content-Transfer-Encoding: quoted-printable", ""}) + body, {},
       Crlf({"Mime-Version: 1.0", "", "caf\xE9 softbreak"})},
      {"version after the encoding field",
       Crlf({"Content-Transfer-Encoding: Quoted-Printable", "Subject: s", "Mime-Version: 1.0", ""}) + body, {},
       Crlf({"Subject: s", "Mime-Version: 1.0", "", "caf\xE9 softbreak"})},
      {"without mime version stored as received",
       Crlf({"Content-Transfer-Encoding: quoted-printable", ""}) + body, {},
       Crlf({"Content-Transfer-Encoding: quoted-printable", ""}) + body},
      {"no decoding keeps everything",
       Crlf({"Mime-Version: 1.0", "Content-Transfer-Encoding: quoted-printable", ""}) + body, {true, 0},
       Crlf({"Mime-Version: 1.0", "Content-Transfer-Encoding: quoted-printable", ""}) + body},
      {"7bit stays", Crlf({"Mime-Version: 1.0", "Content-Transfer-Encoding: 7bit", ""}) + "a\r\n", {},
       Crlf({"Mime-Version: 1.0", "Content-Transfer-Encoding: 7bit", "", "a"})},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto outcome = ReadThrough(Dir(), row.input, row.options);
    EXPECT_EQ(outcome.body, BodyResult::EndOfMessage);
    EXPECT_EQ(outcome.text, row.stored);
  }
}

TEST(Rfc822TokenizerTest, SplitsTokens) {
  Rfc822Tokenizer tokens("a \"q\\\"s\" (c (n)) [d.l] <x@y>", false);
  std::vector<std::pair<TokenKind, std::string>> seen;
  // End only stops the loop and is not recorded, so the expected list finishes with the closing
  // angle bracket.
  for (Token t = tokens.Next(); t.kind != TokenKind::End; t = tokens.Next()) seen.emplace_back(t.kind, t.text);
  // Outer delimiters are removed and the backslash escape is resolved, but inner parentheses stay:
  // (c (n)) gives "c (n)". Blanks are tokens of their own, and the @ is a Special that splits x@y
  // into three tokens.
  const std::vector<std::pair<TokenKind, std::string>> expected = {
      {TokenKind::Atom, "a"},          {TokenKind::Space, " "},   {TokenKind::QuotedString, "q\"s"},
      {TokenKind::Space, " "},         {TokenKind::Comment, "c (n)"}, {TokenKind::Space, " "},
      {TokenKind::DomainLiteral, "d.l"}, {TokenKind::Space, " "},  {TokenKind::Special, "<"},
      {TokenKind::Atom, "x"},          {TokenKind::Special, "@"}, {TokenKind::Atom, "y"},
      {TokenKind::Special, ">"},
  };
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace tessel::test
