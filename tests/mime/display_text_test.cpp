// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "mime/Charset.h"
#include "mime/DisplayText.h"
#include "mime/HtmlText.h"
#include "mime/MimeParameters.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Summary.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Checks how stored mail bytes become UTF-8 text for display, from single header fields and
// summary columns through charset and HTML conversion to whole messages. Nearly all tests are
// tables of input and exact expected bytes, with the row's name traced on failure. The two charset
// comparison tests instead take the C library's converter, reached through ConvertCharset, as
// their reference. The message tests come last because they combine the rest: encoded words, part
// charsets, HTML and meta elements in one text.
struct Case {
  const char* name;
  std::string in;
  std::string out;
};

// The order of decoding matters. Neighbouring words in one charset must have their bytes joined
// before conversion: C3 from one word and BC from the next make one character, and converted apart
// they would give two wrong ones. Words in different charsets are converted separately.
TEST(DisplayHeaderTextTest, Cases) {
  // Two rows end in the byte C3 and differ in result. With a complete UTF-8 character earlier in
  // the field, the byte is the start of a cut character and is dropped; without one the field is
  // Latin-1, and the byte becomes C3 83. In the rows about eight-byte edges, "Subject=?" has its
  // equals sign as byte 8 and its question mark as byte 9, while "Subject:" fills the first eight
  // exactly.
  const std::vector<Case> rows = {
      {"ASCII stays", "Hello there", "Hello there"},
      {"Latin-1 bytes (a decoded iso-8859-1 word as stored)", "Caf\xE9", "Caf\xC3\xA9"},
      {"raw UTF-8 stays", "Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"a character cut at the field's end is dropped", "Jos\xC3\xA9 M\xC3", "Jos\xC3\xA9 M"},
      {"a Latin-1 letter at the end is no cut character", "Jos\xC3", "Jos\xC3\x83"},
      {"Q word in UTF-8", "=?utf-8?q?Jos=C3=A9_M=C3=BCller?= <j@x>", "Jos\xC3\xA9 M\xC3\xBCller <j@x>"},
      {"B word without padding", "=?UTF-8?B?w6k?=", "\xC3\xA9"},
      {"blanks between adjacent words go", "=?utf-8?q?a?= \t =?utf-8?q?b?=", "ab"},
      {"a character split between two words", "=?utf-8?q?Gr=C3?= =?utf-8?q?=BC?=", "Gr\xC3\xBC"},
      {"adjacent words in two charsets", "=?iso-8859-1?q?=E9?= =?koi8-r?b?8A==?=", "\xC3\xA9\xD0\x9F"},
      {"blanks between a word and text stay", "Re: =?utf-8?q?caf=C3=A9?= today", "Re: caf\xC3\xA9 today"},
      {"unknown charset read as Latin-1", "=?x-unknown?q?caf=E9?=", "caf\xC3\xA9"},
      {"language after the charset", "=?utf-8*de?q?gr=C3=BC=C3=9F?=", "gr\xC3\xBC\xC3\x9F"},
      {"line breaks from a word become blanks", "=?utf-8?q?a=0D=0Ab?=", "a  b"},
      {"damaged base64 stays as written", "=?utf-8?b?!!!?=", "=?utf-8?b?!!!?="},
      {"a word with blanks is no word", "=?utf-8?q?a b?=", "=?utf-8?q?a b?="},
      {"unfinished word stays", "=?utf-8?q?abc", "=?utf-8?q?abc"},
      // Plain text is recognised eight bytes at a time: a word or an 8-bit byte at and across those edges.
      {"a word across the first eight bytes", "Subject=?utf-8?q?=C3=A9?=", "Subject\xC3\xA9"},
      {"a word after the first eight bytes", "Subject:=?utf-8?q?=C3=A9?=", "Subject:\xC3\xA9"},
      {"an 8-bit byte in the second eight", "Subject: caf\xE9 and more", "Subject: caf\xC3\xA9 and more"},
      {"an equals sign without a word", "a=b and c = d, plain enough", "a=b and c = d, plain enough"},
  };
  for (const Case& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DisplayHeaderText(row.in), row.out);
  }
}

// The pieces of a shown header line tell where each came from: text outside words byte for byte, each word whole,
// adjacent words that split a character as one; the text is DisplayHeaderText's.
TEST(DisplayHeaderTextTest, PiecesPointBackToTheStoredBytes) {
  struct Row {
    const char* name;
    std::string in;
    std::vector<std::string> pieces;  ///< "shownBegin storedBegin-storedEnd" with "=" when exact
  };
  // Offsets count bytes. In "Re: =?utf-8?q?caf=C3=A9?= today" the word takes stored bytes 4 to 25
  // but shows only 5 bytes, so the text behind it starts at 9 in the shown line and 25 in the
  // stored one. The blank between two adjacent words belongs to no piece (13, then 14), unless the
  // words share a character and become one piece from 0 to 33. A converted Latin-1 byte is not
  // exact, because it grows to two.
  const std::vector<Row> rows = {
      {"plain text", "Hello", {"0 0-5="}},
      {"text around a word", "Re: =?utf-8?q?caf=C3=A9?= today", {"0 0-4=", "4 4-25", "9 25-31="}},
      {"adjacent words each whole", "=?utf-8?q?a?= =?utf-8?q?=C3=A9?=", {"0 0-13", "1 14-32"}},
      {"a character split between two words", "=?utf-8?q?Gr=C3?= =?utf-8?q?=BC?=", {"0 0-33"}},
      {"Latin-1 bytes one by one", "Caf\xE9 =?koi8-r?b?8A==?=", {"0 0-1=", "1 1-2=", "2 2-3=", "3 3-4", "5 4-5=", "6 5-22"}},
      {"a damaged word is text", "=?utf-8?b?!!!?=", {"0 0-15="}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<ShownHeaderPiece> pieces;
    // The version with pieces must return the same text as the plain one, or the shown offsets
    // would point into a different string.
    EXPECT_EQ(DisplayHeaderTextPieces(row.in, pieces), DisplayHeaderText(row.in));
    std::vector<std::string> described;
    for (const ShownHeaderPiece& piece : pieces)
      described.push_back(std::to_string(piece.shownBegin) + " " + std::to_string(piece.storedBegin) + "-" +
                          std::to_string(piece.storedEnd) + (piece.exact ? "=" : ""));
    EXPECT_EQ(described, row.pieces);
  }
}

// A summary keeps the first line of the sender and the subject, at most 63 bytes, which may end inside an encoded
// word or a character: the columns show the word's text up to there, without a character it split.
TEST(DisplayHeaderTextTest, SummaryFieldsCutInsideAWord) {
  // This text is 38 bytes long: 18 letters of two bytes and two blanks. Base64 needs 52 characters
  // for it, so with the 10 characters that open the word it ends at byte 62, just before the
  // 63-byte limit.
  const std::string cyrillic =
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB3\xD0\xBB\xD0\xB0\xD1\x88\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 \xD0\xBD\xD0\xB0 "
      "\xD0\xBE\xD0\xB1\xD1\x89\xD0\xB5\xD0\xB5";
  // The fillers are sized so that the limit falls at a chosen spot. "Re: Budget " with 39 letters
  // and a blank is 51 bytes; the word's opening takes 10 more, and just "Gr" still fits. With 45
  // letters only "=?utf-" remains, which names no charset, so nothing of the word is shown. In the
  // gb18030 row 10 base64 letters remain, giving seven bytes: three characters and half of a
  // fourth. Literals are split after some escapes because a following hex digit, such as the f of
  // "fin", would be read as part of the escape.
  const std::vector<Case> rows = {
      {"Q word cut inside an escape",
       "=?UTF-8?Q?Re=3A_Einladung_zur_Mitgliederversammlung_am_12=2E_M=C3=A4rz_in_K=C3=B6ln?=",
       "Re: Einladung zur Mitgliederversammlung am 12. M"},
      {"Q word cut after an escape",
       "=?UTF-8?Q?Gr=C3=A4fin_Mariza_von_und_zu_Liechtenstein-M=C3=BCnchhausen?= <g@x>",
       "Gr\xC3\xA4" "fin Mariza von und zu Liechtenstein-M\xC3\xBCnc"},
      {"Q word cut between the bytes of a character", "=?UTF-8?Q?" + std::string(50, 'a') + "=C3=BC?=",
       std::string(50, 'a')},
      {"B word cut inside a quad and a character",
       "=?UTF-8?B?0J/RgNC40LPQu9Cw0YjQtdC90LjQtSDQvdCwINC+0LHRidC10LUg0YHQvtCx0YDQsNC90LjQtQ==?=", cyrillic + " "},
      {"cut between the word's last two characters",
       "=?UTF-8?B?0J/RgNC40LPQu9Cw0YjQtdC90LjQtSDQvdCwINC+0LHRidC10LU=?= =?UTF-8?B?IA==?=", cyrillic},
      {"a word cut after two letters", "Re: Budget " + std::string(39, 'x') + " =?utf-8?q?Gr=C3=BC=C3=9Fe?=",
       "Re: Budget " + std::string(39, 'x') + " Gr"},
      {"a word cut in its charset is left out", "Re: Budget " + std::string(45, 'x') + " =?utf-8?q?Gr=C3=BC=C3=9Fe?=",
       "Re: Budget " + std::string(45, 'x') + " "},
      {"a multibyte charset cut inside a character", "Re: " + std::string(36, 'y') + " =?gb18030?B?1KTL48zWwtsgouM=?=",
       "Re: " + std::string(36, 'y') + " \xE9\xA2\x84\xE7\xAE\x97\xE8\xAE\xA8"},
      {"a field that is not full keeps an open word", "=?utf-8?q?abc", "=?utf-8?q?abc"},
      {"the first line of a field folded inside a character", "=?utf-8?B?R3LDtsOfZW53YWhuIOKAlCDm?=",
       "Gr\xC3\xB6\xC3\x9F" "enwahn \xE2\x80\x94 "},
  };
  for (const Case& row : rows) {
    SCOPED_TRACE(row.name);
    CSummary summary;
    // The rows give the fields uncut; storing them in the summary does the shortening. The same
    // input goes into both fields because the subject and the sender must be shown by the same
    // rules.
    summary.SetSubject(row.in);
    summary.SetWho(row.in);
    EXPECT_EQ(DisplaySubject(summary), row.out);
    EXPECT_EQ(DisplayWho(summary), row.out);
  }
}

// No input byte may vanish because its label is wrong or unknown: what the named charset can't
// read is taken as Latin-1, byte by byte. Thus FF between two good UTF-8 characters becomes C3 BF
// and its neighbours stay as they are.
TEST(CharsetTest, EveryByteSurvives) {
  struct Row {
    const char* name;
    std::string bytes, charset, utf8;
  };
  // The ISO-2022-JP row consists of 7-bit bytes only, so a shortcut that passes ASCII through
  // unconverted must not apply to that charset. The "utf$8" row reaches the converter under a
  // spelling other than the usual one, and the four bytes past U+10FFFF must still come out as
  // four Latin-1 characters.
  const std::vector<Row> rows = {
      {"Windows-1252 quotes and euro", "\x93hi\x94 \x80", "windows-1252", "\xE2\x80\x9Chi\xE2\x80\x9D \xE2\x82\xAC"},
      {"a byte Windows-1252 leaves undefined is Latin-1", "a\x81z", "windows-1252", "a\xC2\x81z"},
      {"US-ASCII label on 8-bit text", "caf\xE9", "us-ascii", "caf\xC3\xA9"},
      {"a damaged UTF-8 byte is Latin-1, the rest UTF-8", "\xC3\xA9\xFF\xC3\xA9", "utf-8", "\xC3\xA9\xC3\xBF\xC3\xA9"},
      {"no label: UTF-8 when it is UTF-8", "\xC3\xA9", "", "\xC3\xA9"},
      {"no label: Latin-1 otherwise", "\xE9t\xE9", "", "\xC3\xA9t\xC3\xA9"},
      {"ISO-2022-JP is converted though 7-bit", "\x1B$B$3$s\x1B(B", "iso-2022-jp", "\xE3\x81\x93\xE3\x82\x93"},
      {"GB2312 read as GB18030", "\xC4\xE3", "gb2312", "\xE4\xBD\xA0"},
      {"label with blanks", "\xF0", " KOI8-R ", "\xD0\x9F"},
      {"a label naming a path is no charset", "\xE9", "../../x", "\xC3\xA9"},
      {"another spelling of UTF-8 keeps sequences past U+10FFFF out", "a\xF6\x88\x88\x88z", "utf$8",
       "a\xC3\xB6\xC2\x88\xC2\x88\xC2\x88z"},
      {"a converter that refuses a sequence after taking it whole", "\x0E" "a\x0E" "b", "iso-2022-cn-ext", "ab"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CharsetToUtf8(row.bytes, row.charset), row.utf8);
  }
  // Text that fits Latin-1 becomes Latin-1. A dash outside that set leaves the whole text in
  // UTF-8, and a byte that is already Latin-1 is not converted again.
  EXPECT_EQ(TextForComposition("caf\xC3\xA9"), "caf\xE9");
  EXPECT_EQ(TextForComposition("\xE2\x80\x94"), "\xE2\x80\x94");
  EXPECT_EQ(TextForComposition("caf\xE9"), "caf\xE9");
  EXPECT_EQ(ConvertCharset("\xF0", "koi8-r", "utf-8"), "\xD0\x9F");
  // Unlike CharsetToUtf8, ConvertCharset has no fallback: input that is invalid in the source
  // charset gives no value at all. The tests below rely on this to tell which texts the converter
  // accepts.
  EXPECT_EQ(ConvertCharset("\xFF", "utf-8", "utf-16"), std::nullopt);
}

// Text in a charset of one byte per character is converted through a table filled from the C library's
// converter: it must read as the converter itself reads it, also where the converter holds a letter back for
// a combining mark that may follow (Windows-1258) and where the ASCII bytes mean other characters (EBCDIC).
TEST(CharsetTest, OneByteCharsetsReadAsTheCLibraryReadsThem) {
  for (const char* charset : {"koi8-r", "windows-1251", "iso-8859-2", "windows-1252", "windows-1258", "ibm037"}) {
    SCOPED_TRACE(charset);
    std::string text;  // every byte the charset has, alone and around a letter
    for (int value = 0; value < 256; ++value) {
      const std::string byte(1, static_cast<char>(value));
      // Bytes the converter refuses are left out, since CharsetToUtf8 would substitute Latin-1 for
      // them and the two results could not agree. The letter between the two copies tests a byte
      // both before and after ordinary text.
      if (ConvertCharset(byte, charset, "utf-8")) text += byte + "a" + byte;
    }
    // Each accepted byte adds three characters, so more than 200 of the 256 values must have been
    // accepted. A charset missing from the system fails here instead of comparing empty texts.
    ASSERT_GT(text.size(), 3 * 200u);
    EXPECT_EQ(CharsetToUtf8(text, charset), ConvertCharset(text, charset, "utf-8"));
    // The word's frame is ASCII even when the charset is EBCDIC; only the byte inside it is read
    // in the named charset.
    EXPECT_EQ(DisplayHeaderText("=?" + std::string(charset) + "?q?=E9?="), CharsetToUtf8("\xE9", charset));
  }
}

// ISO-2022-JP of ASCII and JIS X 0208 is read without the C library's converter: every text that converter
// takes must read as it reads it, whatever the mix of modes, line ends and characters the set lacks.
TEST(CharsetTest, Iso2022JpReadsAsTheCLibraryReadsIt) {
  // The pieces are mode switches, plain text, a line end, a control byte and two-byte pairs. They
  // are joined without regard to the current mode, so pairs also turn up in ASCII mode and plain
  // text in two-byte mode.
  const std::vector<std::string> pieces = {"\x1B$B", "\x1B(B", "\x1B(J", "\x1B$@", "Re: ", "\r\n", "\x0E",
                                           "F|", "K\\", "8l", "$N", "%a", "!<", "%k", "!!", "~~", "t'", "0!", "O~"};
  // The seed is fixed and the generator's sequence is set by the C++ standard, so each run builds
  // the same texts and a failure can be repeated.
  std::mt19937 random(2026);
  int compared = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Counting down to 0 inclusive adds 1 to 8 pieces: a remainder of 0 still gives one, 7 gives
    // eight.
    for (int n = static_cast<int>(random() % 8); n >= 0; --n) text += pieces[random() % pieces.size()];
    const std::optional<std::string> reference = ConvertCharset(text, "iso-2022-jp", "utf-8");
    // Without a reference there is nothing to compare: CharsetToUtf8 still returns text through
    // its fallback where the converter refuses.
    if (!reference) continue;
    ++compared;
    ASSERT_EQ(CharsetToUtf8(text, "iso-2022-jp"), *reference) << text;
  }
  // Guards against a test that skips nearly everything, as it would if the converter did not know
  // the charset.
  EXPECT_GT(compared, 1000);
  EXPECT_EQ(DisplayHeaderText("=?ISO-2022-JP?B?GyRCRnxLXDhsJE4lYSE8JWsbKEI=?="),
            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB");
}

TEST(HtmlTextTest, Cases) {
  // The expected texts all end in one line feed, even for input without any block element. In the
  // list row the first list starts at 3; the nested list indents by two blanks and does not
  // disturb the count, so the next item is 4, and a new list starts again at 1. The missing end
  // tags of items are implied. A link's address is added only when the link text doesn't already
  // show it, and entities in the address are decoded too.
  const std::vector<Case> rows = {
      {"tags go, blocks break lines", "<p>One</p><p>Two<br>Three</p>", "One\n\nTwo\nThree\n"},
      {"white space collapses", "<div>  a \n\t b  </div>", "a b\n"},
      {"pre keeps its lines", "<pre>a  b\n  c</pre>", "a  b\n  c\n"},
      {"entities", "&lt;&amp;&gt; &quot;x&quot; &#233;&#xE9; &euro; &bogus; &", "<&> \"x\" \xC3\xA9\xC3\xA9 \xE2\x82\xAC &bogus; &\n"},
      {"a link keeps its address", "<a href=\"https://x.example/?a=1&amp;b=2\">news</a>", "news <https://x.example/?a=1&b=2>\n"},
      {"a link that is its address", "<a href='https://x.example/'>https://x.example/</a>", "https://x.example/\n"},
      {"a mail link", "<a href=\"mailto:a@x.example\">a@x.example</a>", "a@x.example\n"},
      {"scripts, styles and comments are no text", "<style>p{}</style><script>x<y</script><!-- c -->t", "t\n"},
      {"lists", "<ul><li>a</li><li>b</li></ul>", "- a\n- b\n"},
      {"ordered lists count, nested lists indent", "<ol start=\"3\"><li>a<ul><li>b</ul><li>c</ol><ol><li>d</ol>",
       "3. a\n  - b\n4. c\n1. d\n"},
      {"stray list ends change nothing", "</ol></ul><li>a", "- a\n"},
      {"a table row per line", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc\n"},
      {"an image shows its alternative text", "<img src=x alt=\"Logo\">", "Logo\n"},
      {"an unclosed tag is text", "a <b", "a <b\n"},
      {"a surrogate reference is replaced", "&#xD800;", "\xEF\xBF\xBD\n"},
  };
  for (const Case& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HtmlToText(row.in), row.out);
  }
}

TEST(HtmlTextTest, MetaCharset) {
  // A name is returned only from a finished meta element outside comments. The page that claims
  // UTF-16 yields utf-8: its tag could be read byte by byte, so the page can't really be in
  // UTF-16. An empty result means that no charset was found, and the caller has to choose one.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"<meta charset=koi8-r>", "koi8-r"},
      {"<html><head><META Charset = 'Shift_JIS' /></head>", "Shift_JIS"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">", "windows-1252"},
      {"<meta content=\"text/html; charset=gb2312\" http-equiv=\"content-type\">", "gb2312"},
      {"<meta content=\"text/html; charset=gb2312\">", ""},  // no http-equiv: not the page's type
      {"<meta name=viewport content=\"width=device-width\"><meta charset=\"utf-16le\">", "utf-8"},
      {"<!-- <meta charset=koi8-r> --><p>x</p>", ""},
      {"<metadata charset=koi8-r>", ""},
      {"<meta charset=\"x y\">", ""},
      {std::string(5000, ' ') + "<meta charset=koi8-r>", ""},  // too far from the start
      {"<meta charset=koi8-r", ""},
  };
  for (const auto& [html, charset] : rows) {
    // The trace is shortened because one row starts with 5000 blanks.
    SCOPED_TRACE(html.substr(0, 80));
    EXPECT_EQ(HtmlMetaCharset(html), charset);
  }
}

TEST(MimeParametersTest, NamesDecoded) {
  struct Row {
    const char* name;
    std::string value;
    std::optional<std::string> filename;
  };
  // Sections are joined by their number, not by their place: *1=b.txt before *0=a gives "ab.txt".
  // With 0 and 2 present but 1 missing, the value stops after section 0. The charset stands only
  // in the first section and covers the later ones marked with a star, while a section without the
  // star is taken literally. The result is UTF-8 whatever the charset was.
  const std::vector<Row> rows = {
      {"plain", "attachment; filename=\"a b.pdf\"", "a b.pdf"},
      {"RFC 2231 with charset", "attachment; filename*=UTF-8''Vertrag_M%C3%BCller_2026.pdf",
       "Vertrag_M\xC3\xBCller_2026.pdf"},
      {"RFC 2231 continuations, some encoded", "attachment; filename*0*=utf-8'de'%C3%9C; filename*1=\"ber \"; filename*2*=%E2%82%AC",
       "\xC3\x9C" "ber \xE2\x82\xAC"},
      {"sections out of order", "attachment; filename*1=b.txt; filename*0=a", "ab.txt"},
      {"a gap ends the value", "attachment; filename*0=a; filename*2=c", "a"},
      {"RFC 2231 in Latin-1", "attachment; filename*=iso-8859-1''caf%E9.txt", "caf\xC3\xA9.txt"},
      {"encoded word in a quoted name", "attachment; filename=\"=?utf-8?q?R=C3=A9sum=C3=A9.pdf?=\"", "R\xC3\xA9sum\xC3\xA9.pdf"},
      {"the RFC 2231 form wins", "attachment; filename=\"old.txt\"; filename*=utf-8''new.txt", "new.txt"},
      {"absent", "attachment; name=x", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ParsedMimeValue parsed = ParseMimeValue(row.value);
    // The value here is a disposition, with no slash and no subtype; the same parser also reads
    // content types, as the checks below show.
    EXPECT_EQ(parsed.type, "attachment");
    EXPECT_EQ(DecodedParameter(parsed.parameters, "filename"), row.filename);
  }
  // A comment cut after its quoting backslash ends the value.
  for (std::string_view cut : {"(\\", "text/plain (a\\", "text/plain; charset=utf-8 (\\"}) {
    SCOPED_TRACE(cut);
    // The backslash quotes the next character, but here the view ends first: skipping two
    // characters without a check would step past the end.
    EXPECT_NO_THROW(ParseMimeValue(cut));
  }
  EXPECT_EQ(ParseMimeValue("text/plain (\\").subtype, "plain");
}

// The message tests need the fixture for SetIniString, since the list of hidden headers comes from
// the settings.
class DisplayMessageTest : public test::MailDirFixture {};

TEST_F(DisplayMessageTest, Structures) {
  // Ends with the empty line, so whatever a row appends starts the body. The shown form of this
  // header opens the expected text of each row that uses it.
  const std::string mixed = "Subject: =?utf-8?q?=C3=A9?=\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  // The body is read piece by piece, and a part header left in it changes the charset and type for
  // what follows without being shown. Text before such a header is still read by the fallback, so
  // a lone E9 becomes a Latin-1 letter. Attachment lines are exempt from the part's charset: in
  // the Latin-1 part the path keeps its bytes C3 BC, while E9 on the next line is converted again.
  // Field-like lines count as an enclosed message's header only when they look like one: From and
  // Subject do, "Note: one" stays text.
  const std::vector<Case> rows = {
      {"single part in its charset",
       "Subject: x\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\n\xF0\r\n",
       "Subject: x\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\n\xD0\x9F\r\n"},
      {"folded header unfolded and decoded", "Subject: =?utf-8?q?a=C3?=\r\n =?utf-8?q?=A9?=\r\n\r\nbody\r\n",
       "Subject: a\xC3\xA9\r\n\r\nbody\r\n"},
      {"kept part headers switch the charset and are not shown",
       mixed + "Latin \xE9\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\n\xF0\r\nAttachment Converted: /x\r\n",
       "Subject: \xC3\xA9\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\nLatin \xC3\xA9\r\n\xD0\x9F\r\n"
       "Attachment Converted: /x\r\n"},
      {"an alternative shows its plain part, then the rest of the message",
       mixed + "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\nContent-Type: text/plain\r\n\r\n"
               "plain\r\n--a\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--a--\r\nAttachment Converted: /x\r\n",
       "Subject: \xC3\xA9\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\nplain\r\nAttachment Converted: /x\r\n"},
      {"an alternative without plain text shows the HTML as text",
       "Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
       "<p>caf&eacute;</p>\r\n--a--\r\n",
       "Content-Type: multipart/alternative; boundary=a\r\n\r\ncaf\xC3\xA9\r\n"},
      {"a boundary that never comes is text",
       "Content-Type: multipart/alternative; boundary=a\r\n\r\n--b\r\ntext\r\n",
       "Content-Type: multipart/alternative; boundary=a\r\n\r\n--b\r\ntext\r\n"},
      {"no header at all", "just text \xE9", "just text \xC3\xA9"},
      {"an attachment line names its file as the file system spells it, in a Latin-1 part",
       "Content-Type: text/plain; charset=iso-8859-1\r\n\r\nGr\xFC\xDF" "e\r\n"
       "Attachment Converted: /a/M\xC3\xBCller.pdf\r\nbye \xE9\r\n",
       "Content-Type: text/plain; charset=iso-8859-1\r\n\r\nGr\xC3\xBC\xC3\x9F" "e\r\n"
       "Attachment Converted: /a/M\xC3\xBCller.pdf\r\nbye \xC3\xA9\r\n"},
      {"an attachment line after a kept HTML header stays a line of its own",
       mixed + "Content-Type: text/html; charset=utf-8\r\n\r\n<p>hi</p>\r\nAttachment Converted: /x y.pdf\r\n",
       "Subject: \xC3\xA9\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\nhi\r\nAttachment Converted: /x y.pdf\r\n"},
      {"an enclosed message's header is decoded and ends with its empty line",
       mixed + "see below\r\nFrom: =?utf-8?b?Wm/Dqw==?= <z@x>\r\nSubject: Meeting\r\n =?utf-8?q?=C3=BCber?=\r\n"
               "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHallo\r\n",
       "Subject: \xC3\xA9\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\nsee below\r\n\r\n"
       "From: Zo\xC3\xAB <z@x>\r\nSubject: Meeting \xC3\xBC" "ber\r\nMIME-Version: 1.0\r\n\r\nHallo\r\n"},
      // The reader keeps no part header that holds only MIME fields, so an HTML part lost its type.
      {"an HTML page whose part header is gone is HTML",
       mixed + "<!DOCTYPE html>\r\n<html><body><p>Gr\xC3\xBC\xC3\x9F" "e &amp; <b>mehr</b></p></body></html>\r\n"
               "Attachment Converted: /a/x.pdf\r\n",
       "Subject: \xC3\xA9\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\nGr\xC3\xBC\xC3\x9F" "e & mehr\r\n"
       "Attachment Converted: /a/x.pdf\r\n"},
      {"the root of a related part named HTML by its type",
       "Content-Type: multipart/related; type=\"text/html\"; boundary=r\r\n\r\n<p>Hi <b>there</b></p>\r\n"
       "Content-Type: image/png\r\nContent-ID: <logo>\r\n\r\nAttachment Converted: /a/logo.png\r\n",
       "Content-Type: multipart/related; type=\"text/html\"; boundary=r\r\n\r\nHi there\r\n"
       "Attachment Converted: /a/logo.png\r\n"},
      // Its charset is gone with it: the page's own meta element names it.
      {"an HTML page whose part header is gone reads its charset from its meta element",
       mixed + "<html><head><meta charset=\"windows-1251\"></head><body><p>\xCF\xF0\xE8\xE2\xE5\xF2</p></body></html>\r\n",
       "Subject: \xC3\xA9\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n"},
      {"a related root in the http-equiv form",
       "Content-Type: multipart/related; type=\"text/html\"; boundary=r\r\n\r\n<!-- <meta charset=utf-8> -->\r\n"
       "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=\"koi8-r\"'><p>\xF0\xD2\xC9\xD7\xC5\xD4</p>\r\n"
       "Content-Type: image/png\r\n\r\nAttachment Converted: /a/logo.png\r\n",
       "Content-Type: multipart/related; type=\"text/html\"; boundary=r\r\n\r\n"
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\nAttachment Converted: /a/logo.png\r\n"},
      {"an HTML message whose header names no charset",
       "Content-Type: text/html\r\n\r\n<head><meta http-equiv=content-type content=\"text/html;charset=iso-8859-2\">"
       "</head><p>\xB1</p>\r\n",
       "Content-Type: text/html\r\n\r\n\xC4\x85\r\n"},
      {"the part header's charset wins over the meta element",
       "Content-Type: text/html; charset=iso-8859-1\r\n\r\n<meta charset=koi8-r><p>caf\xE9</p>\r\n",
       "Content-Type: text/html; charset=iso-8859-1\r\n\r\ncaf\xC3\xA9\r\n"},
      {"text that only mentions a tag stays text", mixed + "<p> is a paragraph\r\n",
       "Subject: \xC3\xA9\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n<p> is a paragraph\r\n"},
      {"field-like text before a kept part header that names no message is text",
       mixed + "Note: one\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nx\r\n",
       "Subject: \xC3\xA9\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\nNote: one\r\nx\r\n"},
  };
  for (const Case& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DisplayMessageText(row.in), row.out);
  }
  // Has both a plain and an HTML part, so the readable form would drop something; Whole must
  // return the input unchanged, with its delimiters and part headers.
  const std::string alternative =
      "Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\nContent-Type: text/plain\r\n\r\np\r\n--a\r\n"
      "Content-Type: text/html\r\n\r\n<p>h</p>\r\n--a--\r\n";
  EXPECT_EQ(DisplayMessageText(alternative, DisplayMode::Whole), alternative);
}

// The taboo headers are not shown, but the structure they describe is still read.
TEST_F(DisplayMessageTest, TabooHeadersHiddenStructureKept) {
  // The entries are beginnings of field names: "Content-" covers Content-Type and "X-" covers
  // X-Spam, while From matches neither.
  SetIniString(setting::TabooHeaders, "Content-,X-");
  const std::string stored =
      "From: a@x\r\nX-Spam: yes\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<b>caf&eacute;</b>\r\n";
  // The tags are gone and the entity is decoded, which is possible only if Content-Type was read
  // before it was left out. Dropping hidden fields first would show the markup as plain text.
  EXPECT_EQ(DisplayMessageText(stored, DisplayMode::Readable, false), "From: a@x\r\n\r\ncaf\xC3\xA9\r\n");
}

}  // namespace
}  // namespace tessel
