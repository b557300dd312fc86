// SPDX-License-Identifier: MIT
#include "mime/EncodedWord.h"

#include <optional>

#include "mime/Base64Decoder.h"
#include "mime/MimeStrings.h"
#include "settings/AsciiText.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

/// One "=?charset?X?text?=" found in a line (RFC 1522 section 2).
struct Word {
  std::size_t begin = 0;
  std::size_t end = 0;  // just after "?="
  std::string_view charset;
  char encoding = 0;
  std::string_view text;
};

// Finds the next word that has the whole shape, starting at `from`. A "=?" that does not fit is
// passed over and the search goes on at the one after it.
std::optional<Word> FindWord(std::string_view line, std::size_t from) {
  for (std::size_t start = line.find("=?", from); start != std::string_view::npos;
       start = line.find("=?", start + 1)) {
    const std::size_t charsetEnd = line.find('?', start + 2);
    // With no "?" left, no later "=?" could be completed either, so the search ends here.
    if (charsetEnd == std::string_view::npos) return std::nullopt;
    if (charsetEnd + 2 >= line.size() || line[charsetEnd + 2] != '?') continue;
    // The search begins behind the third "?". Otherwise that mark and a "=" opening the text would
    // pass for the end: in "=?iso-8859-1?Q?=41?=" it begins at 15 and the text is "=41".
    const std::size_t textEnd = line.find("?=", charsetEnd + 3);
    if (textEnd == std::string_view::npos) return std::nullopt;
    Word word;
    word.begin = start;
    word.end = textEnd + 2;
    word.charset = line.substr(start + 2, charsetEnd - start - 2);
    word.encoding = line[charsetEnd + 1];
    word.text = line.substr(charsetEnd + 3, textEnd - charsetEnd - 3);
    if (word.charset.empty() || word.charset.find_first_of(" \t") != std::string_view::npos) continue;
    return word;
  }
  return std::nullopt;
}

std::optional<std::string> DecodeWord(const Word& word) {
  if (!EqualNoCase(word.charset, LoadString(mime_string::Latin1Charset))) return std::nullopt;
  std::optional<std::string> text;
  if (word.encoding == 'B' || word.encoding == 'b') {
    text = DecodeBase64Exact(word.text);
  } else if (word.encoding == 'Q' || word.encoding == 'q') {
    text = DecodeQText(word.text);
  }
  // An empty text still counts as decoded, so an empty Q word disappears from the line.
  if (!text) return std::nullopt;
  // A decoded CR or LF would start a new line in the stored header, and a NUL would cut it.
  for (char& c : *text) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return text;
}

bool OnlyBlanks(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

std::string DecodeQText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += ' ';
    } else if (c == '=' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
               HexDigitValue(text[i + 2]) >= 0) {
      // "=E9" gives 14 * 16 + 9 = 233, one raw byte; no charset conversion happens here.
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}


std::string DecodeEncodedWords(std::string_view line) {
  std::string out;
  std::size_t copied = 0;      // bytes of line already handled
  bool afterDecoded = false;   // the last thing handled was a decoded word
  std::size_t from = 0;
  while (auto word = FindWord(line, from)) {
    const std::optional<std::string> text = DecodeWord(*word);
    if (!text) {
      // Only the search moves on. `copied` stays, so the undecoded word goes out unchanged with
      // the next `between` or the tail, and the blanks around it are kept because `between` is
      // then not blank.
      from = word->begin + 2;
      continue;
    }
    std::string_view between = line.substr(copied, word->begin - copied);
    // RFC 1522 section 6.2: white space between adjacent encoded words is not displayed.
    if (!(afterDecoded && OnlyBlanks(between))) out += between;
    out += *text;
    // Both move behind the word, so decoded text is not searched for words again.
    copied = from = word->end;
    afterDecoded = true;
  }
  out += line.substr(copied);
  return out;
}

}  // namespace tessel
