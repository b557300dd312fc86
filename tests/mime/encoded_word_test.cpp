// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "mime/EncodedWord.h"

namespace tessel {
namespace {

// A word that can't be decoded, for its charset, its encoding letter, a base64 error or a missing
// end, must come back byte for byte, never half decoded.
TEST(EncodedWordTest, DecodesLatin1WordsOnly) {
  struct Row {
    const char* name;
    std::string line;
    // Decoded text stays in Latin-1: =E9 becomes the single byte E9, not the two bytes of its
    // UTF-8 form.
    std::string expected;
  };
  // =0D=0A gives two blanks, one for each byte, so decoded text cannot begin a new header or "From
  // " line. Y2Fm6Q== gives the bytes 63 61 66 E9, while "!" is outside the base64 alphabet.
  const std::vector<Row> rows = {
      {"Q word with underscores", "Subject: =?iso-8859-1?q?caf=E9_cr=E8me?=\r\n", "Subject: caf\xe9 cr\xe8me\r\n"},
      {"charset and encoding letter in any case", "=?ISO-8859-1?Q?x=41?=", "xA"},
      {"B word", "=?iso-8859-1?B?Y2Fm6Q==?=", "caf\xe9"},
      {"other charset left as it came", "Subject: =?koi8-r?q?=F0=D2=C9?=\r\n", "Subject: =?koi8-r?q?=F0=D2=C9?=\r\n"},
      {"blanks between decoded words removed", "=?iso-8859-1?q?a?= \t =?iso-8859-1?q?b?=", "ab"},
      {"blanks before plain text kept", "=?iso-8859-1?q?a?= b", "a b"},
      {"a word in another charset keeps the blanks around it",
       "=?iso-8859-1?q?a?= =?koi8-r?q?b?= =?iso-8859-1?q?c?=", "a =?koi8-r?q?b?= c"},
      {"B word with a base64 error left undecoded", "=?iso-8859-1?b?Y2F!?=", "=?iso-8859-1?b?Y2F!?="},
      {"equals within the last two characters copied", "=?iso-8859-1?q?a=4?=", "a=4"},
      {"equals without hex digits copied", "=?iso-8859-1?q?a=ZZb?=", "a=ZZb"},
      {"unknown encoding letter left", "=?iso-8859-1?x?abc?=", "=?iso-8859-1?x?abc?="},
      {"unterminated word left", "=?iso-8859-1?q?abc", "=?iso-8859-1?q?abc"},
      {"CR LF in a word cannot start a line", "=?iso-8859-1?q?x=0D=0AFrom_???@???_Mon?=", "x  From ???@??? Mon"},
      {"NUL in a word becomes a blank", "=?iso-8859-1?q?a=00b?=", "a b"},
      {"text without words unchanged", "From: someone <a@b>\r\n", "From: someone <a@b>\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A mismatch doesn't stop the loop, so one run reports every failing row.
    EXPECT_EQ(DecodeEncodedWords(row.line), row.expected);
  }
}

}  // namespace
}  // namespace tessel
