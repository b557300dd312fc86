// SPDX-License-Identifier: MIT
#include "send/HeaderEncoding.h"

#include <algorithm>
#include <vector>

#include "app/Dialogs.h"
#include "mime/Charset.h"
#include "send/SendStrings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kSpecials = " ()<>@,;:/[]?.=";
constexpr std::string_view kFold = "\r\n ";

bool High(char c) { return static_cast<unsigned char>(c) >= 0x80; }
int Weight(char c) { return High(c) ? 3 : 1; }
bool IsSpecial(char c) { return kSpecials.find(c) != std::string_view::npos; }
bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

enum class TokenType { Plain, Encoded, Space };

struct Token {
  std::string text;
  TokenType type = TokenType::Plain;
};

// Cuts the text into quoted strings, runs of specials and runs of other characters, none weighing more than
// the token limit.
// Bytes of the UTF-8 character that starts at text[at] (1 outside UTF-8 text): a character is never split
// between two encoded words (RFC 2047 section 5 rule 3).
std::size_t CharacterLength(std::string_view text, std::size_t at, bool utf8) {
  if (!utf8 || !High(text[at])) return 1;
  std::size_t length = 1;
  while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) ++length;
  return length;
}

std::vector<Token> Tokenize(std::string_view text, bool utf8) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    Token token;
    int weight = 0;
    bool high = false;
    auto take = [&](char c) {
      const std::size_t length = CharacterLength(text, at, utf8);
      if (length > 1) {
        token.text.append(text.substr(at, length));
        weight += Weight(c) * static_cast<int>(length);
        high = true;
        at += length;
        return;
      }
      token.text.push_back(c);
      weight += Weight(c);
      high = high || High(c);
      ++at;
    };
    auto room = [&]() {
      return at < text.size() &&
             (token.text.empty() ||
              weight + Weight(text[at]) * static_cast<int>(CharacterLength(text, at, utf8)) <= kHeaderTokenLimit);
    };
    if (text[at] == '"') {
      take(text[at]);
      bool escaped = false;
      while (room()) {
        const char c = text[at];
        take(c);
        if (c == '"' && !escaped) break;
        escaped = c == '\\' && !escaped;
      }
      token.type = high ? TokenType::Encoded : TokenType::Plain;
    } else if (IsSpecial(text[at])) {
      bool allSpaces = true;
      while (room() && IsSpecial(text[at])) {
        allSpaces = allSpaces && text[at] == ' ';
        take(text[at]);
      }
      token.type = allSpaces ? TokenType::Space : TokenType::Plain;
    } else {
      while (room() && !IsSpecial(text[at]) && text[at] != '"') take(text[at]);
      token.type = high ? TokenType::Encoded : TokenType::Plain;
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// Quotes and comments as address lists use them: double quotes toggle outside comments unless escaped,
// parentheses nest outside quotes.
class ListLexer {
 public:
  /// Feeds one character; true when it stands outside quotes and comments.
  bool Outside(char c) {
    if (escaped_) {
      escaped_ = false;
      return false;
    }
    if (c == '\\' && (quoted_ || depth_ > 0)) {
      escaped_ = true;
      return false;
    }
    if (c == '"' && depth_ == 0) {
      quoted_ = !quoted_;
      return false;
    }
    if (!quoted_) {
      if (c == '(') {
        ++depth_;
        return false;
      }
      if (c == ')' && depth_ > 0) {
        --depth_;
        return false;
      }
    }
    return !quoted_ && depth_ == 0;
  }

 private:
  bool quoted_ = false;
  bool escaped_ = false;
  int depth_ = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Header lines longer than this are folded, so the SMTP line limit can never cut one into a new header line.
constexpr std::size_t kHeaderPieceLimit = 900;

void AppendPiece(std::string& out, std::string_view piece, int wrap, int& running) {
  while (piece.size() > kHeaderPieceLimit) {
    AppendPiece(out, piece.substr(0, kHeaderPieceLimit), wrap, running);
    piece.remove_prefix(kHeaderPieceLimit);
  }
  if (running != 0 && static_cast<int>(piece.size()) + running > wrap) {
    out.append(kFold);
    running = 0;
  }
  out.append(piece);
  running += static_cast<int>(piece.size());
}

// Input bytes of one utf-8 encoded word of a text header: with "=?utf-8?Q?" and "?=" and every byte
// encoded it stays within 75 characters (RFC 2047 section 2).
constexpr std::size_t kUtf8WordInput = 20;

// Characters of an encoded word around its text ("=?utf-8?Q?" and "?="), and a header line's limit without its
// line end (RFC 5322 section 2.1.1).
constexpr std::size_t kUtf8WordFrame = 12;
constexpr std::size_t kHeaderLineLimit = 77;

// A whole UTF-8 text value as encoded words, each a whole number of characters, one per folded line after the
// first (which `firstLineUsed` characters already hold); decoders join adjacent words without the blanks between
// them (RFC 2047 section 6.2), so the text reads exactly as typed, punctuation beside a word included.
std::string EncodeUtf8Text(std::string_view text, std::size_t firstLineUsed) {
  std::string out;
  std::size_t at = 0;
  constexpr std::size_t kEncodedByte = 3;      // "=XX"
  constexpr std::size_t kLongestCharacter = 4;  // bytes of a UTF-8 character
  std::size_t input = std::clamp<std::size_t>(
      (kHeaderLineLimit - std::min(kHeaderLineLimit, firstLineUsed + kUtf8WordFrame)) / kEncodedByte,
      kLongestCharacter, kUtf8WordInput);
  while (at < text.size()) {
    std::size_t end = std::min(text.size(), at + input);
    input = kUtf8WordInput;
    while (end < text.size() && end > at && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if (end == at) end = std::min(text.size(), at + kUtf8WordInput);
    if (!out.empty()) out.append(kFold);
    out += EncodeWord(text.substr(at, end - at), true);
    at = end;
  }
  return out;
}

}  // namespace

std::string Utf8EncodedWords(std::string_view text, std::size_t firstLineUsed) {
  return EncodeUtf8Text(text, firstLineUsed);
}

bool HasHighBit(std::string_view text) {
  for (char c : text)
    if (High(c)) return true;
  return false;
}

std::string EncodeWord(std::string_view token, bool utf8) {
  std::string encoded;
  for (char c : token) {
    if (IsAlnum(c) || c == '.') {
      encoded.push_back(c);
    } else if (c == ' ') {
      encoded.push_back('_');
    } else {
      const auto byte = static_cast<unsigned char>(c);
      encoded.push_back('=');
      encoded.push_back(kHexDigits[byte >> 4]);
      encoded.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  if (encoded.size() > kEncodedWordLimit) return std::string(token);
  return FormatString(sendstr::kEncodedWordFormat, std::string(LoadString(utf8 ? sendstr::kUtf8 : sendstr::kIso88591)),
                      encoded);
}

std::string EncodeHeaderPiece(std::string_view text, int wrap, int& lineLength, bool utf8) {
  std::vector<Token> tokens = Tokenize(text, utf8);
  for (std::size_t i = 1; i + 1 < tokens.size(); ++i)
    if (tokens[i].type == TokenType::Space && tokens[i - 1].type == TokenType::Encoded &&
        tokens[i + 1].type == TokenType::Encoded)
      tokens[i].type = TokenType::Encoded;
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    const Token* previous = i > 0 ? &tokens[i - 1] : nullptr;
    const Token* next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
    const bool encoded = token.type == TokenType::Encoded;
    std::string piece = encoded ? EncodeWord(token.text, utf8) : token.text;
    const bool bothPlain = previous && previous->type == TokenType::Plain && token.type == TokenType::Plain;
    bool folded = false;
    if (!bothPlain && wrap != 0 && static_cast<int>(piece.size()) + lineLength >= wrap && !out.empty()) {
      out.append(kFold);
      lineLength = 1;
      folded = true;
      // The fold's own blank stands for the first blank of a run of them.
      if (token.type == TokenType::Space) piece.erase(0, 1);
    }
    // An encoded word must stand apart from the words around it (RFC 2047 section 5 rule 1).
    if (!folded && encoded && previous &&
        (previous->type == TokenType::Encoded ||
         (previous->type == TokenType::Plain && !previous->text.empty() && previous->text.back() != ' ' &&
          previous->text.back() != ')'))) {
      piece.insert(piece.begin(), ' ');
    }
    if (encoded && next && next->type == TokenType::Plain && next->text.front() != ' ') piece.push_back(' ');
    out.append(piece);
    lineLength += static_cast<int>(piece.size());
  }
  return out;
}

std::string OneLineValue(std::string_view value) {
  std::string line;
  line.reserve(value.size());
  for (char c : value) {
    if (c == '\0') continue;
    line.push_back(c == '\r' || c == '\n' ? ' ' : c);
  }
  return line;
}

std::string AddressHeader(std::string_view label, std::string_view rawValue, bool useQp, int wrap,
                          std::string_view suppressedText) {
  const std::string value = OneLineValue(rawValue);
  std::string out;
  if (value.empty()) {
    if (suppressedText.empty()) return out;
    out.append(label);
    out.push_back(' ');
    out.append(suppressedText);
    out.append("\r\n");
    return out;
  }
  out.append(label);
  out.push_back(' ');
  int running = 0;
  bool highSeen = false;
  // UTF-8 is never sent raw in a header: it needs encoded words whatever the quoted-printable option says.
  const bool utf8 = IsUtf8Text(value);
  useQp = useQp || utf8;
  std::size_t at = 0;
  while (at < value.size()) {
    ListLexer lexer;
    std::size_t end = at;
    bool group = false;
    while (end < value.size()) {
      const char c = value[end];
      const bool outside = lexer.Outside(c);
      ++end;
      if (!outside) continue;
      if (c == ',') break;
      if (c == ':' && (end < 2 || value[end - 2] != ':') && (end >= value.size() || value[end] != ':')) {
        group = true;
        break;
      }
    }
    std::string_view piece(value.data() + at, end - at);
    at = end;
    while (at < value.size() && IsBlank(value[at])) ++at;
    if (group) {
      // A group's members are not shown; the ";" that closes it is.
      ListLexer members;
      while (at < value.size() && !(members.Outside(value[at]) && value[at] == ';')) ++at;
    }
    highSeen = highSeen || HasHighBit(piece);
    if (useQp && highSeen) {
      if (running != 0 && running + static_cast<int>(piece.size()) > wrap) {
        out.append(kFold);
        running = 0;
      }
      out.append(EncodeHeaderPiece(piece, wrap, running, utf8));
    } else {
      AppendPiece(out, piece, wrap, running);
    }
  }
  out.append("\r\n");
  return out;
}

std::string TextHeader(std::string_view label, std::string_view rawValue, bool useQp, int wrap) {
  const std::string value = OneLineValue(rawValue);
  std::string out(label);
  int running = static_cast<int>(label.size()) + 1;
  const bool utf8 = IsUtf8Text(value);
  if (utf8) {
    out.push_back(' ');
    out.append(EncodeUtf8Text(value, label.size() + 1));
    out.append("\r\n");
    return out;
  }
  if (useQp && HasHighBit(value)) {
    out.push_back(' ');
    out.append(EncodeHeaderPiece(value, wrap, running));
    out.append("\r\n");
    return out;
  }
  std::string_view rest = value;
  bool first = true;
  do {
    const std::size_t room = static_cast<std::size_t>(std::max(wrap - running, 1));
    std::size_t take = std::min(rest.size(), room);
    if (take < rest.size()) {
      // Fold before the last blank that fits, so the continuation line starts with it (RFC 5322 section 2.2.3).
      const std::size_t blank = rest.substr(1, take).rfind(' ');
      if (blank != std::string_view::npos) take = blank + 1;
    }
    if (first || rest.empty() || rest.front() != ' ') out.push_back(' ');
    out.append(rest.substr(0, take));
    rest.remove_prefix(take);
    if (!rest.empty()) out.append("\r\n");
    running = 0;
    first = false;
  } while (!rest.empty());
  out.append("\r\n");
  return out;
}

}  // namespace tessel
