// SPDX-License-Identifier: MIT
#include "mime/DisplayText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "mime/Base64Decoder.h"
#include "mime/Charset.h"
#include "mime/EncodedWord.h"
#include "mime/HtmlText.h"
#include "mime/MimeParameters.h"
#include "mime/VectorLevel.h"
#include "mime/VectorText.h"
#include "mime/MimeStrings.h"
#include "settings/AsciiText.h"
#include "settings/StringTable.h"
#include "settings/Utf8Text.h"
#include "store/ShownText.h"
#include "store/Summary.h"

namespace tessel {
namespace {

/// One "=?charset?X?text?=" (RFC 2047 section 2) found in a text.
struct EncodedWord {
  std::size_t begin = 0;
  std::size_t end = 0;  // just after "?="
  std::string_view charset;
  char encoding = 0;
  std::string_view text;
};

bool IsWordSpace(char c) {
  constexpr uint64_t kSpaces = (uint64_t{1} << ' ') | (uint64_t{1} << '\t') | (uint64_t{1} << '\r') | (uint64_t{1} << '\n');
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' && ((kSpaces >> byte) & 1) != 0;
}

std::optional<EncodedWord> FindEncodedWord(std::string_view text, std::size_t from) {
  for (std::size_t start = text.find("=?", from); start != std::string_view::npos; start = text.find("=?", start + 1)) {
    const std::size_t charsetEnd = text.find('?', start + 2);
    if (charsetEnd == std::string_view::npos) return std::nullopt;
    if (charsetEnd + 2 >= text.size() || text[charsetEnd + 2] != '?') continue;
    const char encoding = text[charsetEnd + 1];
    if (encoding != 'B' && encoding != 'b' && encoding != 'Q' && encoding != 'q') continue;
    const std::size_t textEnd = text.find("?=", charsetEnd + 3);
    if (textEnd == std::string_view::npos) return std::nullopt;
    EncodedWord word;
    word.begin = start;
    word.end = textEnd + 2;
    word.charset = text.substr(start + 2, charsetEnd - start - 2);
    word.encoding = encoding;
    word.text = text.substr(charsetEnd + 3, textEnd - charsetEnd - 3);
    bool spaced = false;
    for (char c : word.text) spaced = spaced || IsWordSpace(c);
    if (word.charset.empty() || spaced) continue;
    for (char c : word.charset)
      if (IsWordSpace(c)) spaced = true;
    if (spaced) continue;
    // RFC 2231 section 5: "charset*language".
    word.charset = word.charset.substr(0, word.charset.find('*'));
    return word;
  }
  return std::nullopt;
}

std::optional<std::string> DecodeWordBytes(const EncodedWord& word) {
  if (word.encoding == 'Q' || word.encoding == 'q') return DecodeQText(word.text);
  if (word.text.size() % 4 == 0) return DecodeBase64Exact(word.text);
  // Encoders that leave out the padding are common; what follows is still the text they meant.
  std::string padded(word.text);
  while (padded.size() % 4 != 0) padded.push_back('=');
  return DecodeBase64Exact(padded);
}

bool OnlyWordSpace(std::string_view text) {
  for (char c : text)
    if (!IsWordSpace(c)) return false;
  return true;
}

// Blanks in place of the line breaks and NULs of out[from, end).
void BlankBreaks(std::string& out, std::size_t from) {
  for (std::size_t i = from; i < out.size(); ++i)
    if (out[i] == '\r' || out[i] == '\n' || out[i] == '\0') out[i] = ' ';
}

// Whether `text` is ASCII without "=?", which shows as it is: eight bytes at a time.
bool IsPlainHeaderText(std::string_view text) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL, kOnes = 0x0101010101010101ULL;
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & kHigh) return false;
    // A byte "=" makes its byte of x zero; (x - 1) & ~x & 0x80 finds the zero bytes of ASCII x.
    const uint64_t x = word ^ (kOnes * '=');
    if (((x - kOnes) & ~x & kHigh) != 0) break;
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 || (c == '=' && i + 1 < n && text[i + 1] == '?')) return false;
  }
  return true;
}

// ---- Message structure ----

constexpr std::string_view kCrLf = "\r\n";

struct Line {
  std::string_view text;      // without its line end
  std::string_view withEnd;   // with it
};

std::optional<Line> NextLine(std::string_view text, std::size_t& at) {
  if (at >= text.size()) return std::nullopt;
  const std::size_t lf = text.find('\n', at);
  const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
  Line line;
  line.withEnd = text.substr(at, end - at);
  line.text = line.withEnd;
  while (!line.text.empty() && (line.text.back() == '\n' || line.text.back() == '\r')) line.text.remove_suffix(1);
  at = end;
  return line;
}

// A header block's fields: each unfolded (continuation lines joined at their line end).
struct Field {
  std::string name;
  std::string value;
  std::string line;  // the whole unfolded line, as stored apart from the folds
};

// The header block at the start of `text`: its fields, and the position after its empty line (or the text's
// end when none comes).
std::vector<Field> ReadFields(std::string_view text, std::size_t& bodyStart) {
  std::vector<Field> fields;
  std::size_t at = 0;
  while (auto line = NextLine(text, at)) {
    if (line->text.empty() || TrimBlanks(line->text).empty()) break;
    if ((line->text.front() == ' ' || line->text.front() == '\t') && !fields.empty()) {
      fields.back().line += line->text;
      fields.back().value += line->text;
      continue;
    }
    Field field;
    const std::size_t colon = line->text.find(':');
    field.name = colon == std::string_view::npos ? std::string() : std::string(TrimBlanks(line->text.substr(0, colon)));
    field.value = colon == std::string_view::npos ? std::string() : std::string(line->text.substr(colon + 1));
    field.line = std::string(line->text);
    fields.push_back(std::move(field));
  }
  bodyStart = at;
  return fields;
}

ParsedMimeValue ContentTypeOf(const std::vector<Field>& fields) {
  for (const auto& field : fields)
    if (EqualNoCase(field.name, "Content-Type")) return ParseMimeValue(field.value);
  return {};
}

std::string ParameterOf(const ParsedMimeValue& value, std::string_view name) {
  const std::optional<std::string> decoded = DecodedParameter(value.parameters, name);
  return decoded ? *decoded : std::string();
}

// The reader keeps no part header that holds only MIME fields, so the text of a multipart before its first kept
// part header has lost its type: it is HTML when a related part names its root so (RFC 2387 section 3.1), or
// when it begins as an HTML page does.
bool HtmlFirst(const ParsedMimeValue& type, std::string_view body) {
  if (type.subtype == "related" && EqualNoCase(ParameterOf(type, "type"), "text/html")) return true;
  const std::size_t at = body.find_first_not_of(" \t\r\n");
  if (at == std::string_view::npos) return false;
  const std::string_view start = body.substr(at);
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body"}) {
    if (!StartsWithNoCase(start, tag)) continue;
    const char after = start.size() > tag.size() ? start[tag.size()] : '>';
    if (after == '>' || after == '/' || IsWordSpace(after)) return true;
  }
  return false;
}

// A part header the reader kept in the stored text so that the part's charset or structure is known: a
// "Content-Type:" line at a line start, then only MIME fields, then the empty line.
std::optional<std::size_t> KeptPartHeaderEnd(std::string_view text, std::size_t at) {
  if (!StartsWithNoCase(text.substr(at, 13), "Content-Type:")) return std::nullopt;
  std::size_t pos = at;
  constexpr int kMaxFieldLines = 40;
  for (int n = 0; n < kMaxFieldLines; ++n) {
    const auto line = NextLine(text, pos);
    if (!line) return std::nullopt;
    if (line->text.empty()) return pos;
    if (line->text.front() == ' ' || line->text.front() == '\t') continue;
    if (!StartsWithNoCase(line->text, "Content-") && !StartsWithNoCase(line->text, "MIME-Version:")) return std::nullopt;
    if (line->text.find(':') == std::string_view::npos) return std::nullopt;
  }
  return std::nullopt;
}

// Whether `line` is a header field's first line: a name of printable characters other than ":" and blanks,
// then ":".
bool IsFieldLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (char c : line.substr(0, colon))
    if (c <= ' ' || c > '~') return false;
  return true;
}

// A message enclosed in another keeps its own header in the stored text right before the part header the reader
// kept for its body. Its start is found by walking back over field lines from `at` to a line that is none, an
// empty line or `segment`; `at` itself when the lines before are no header of a message (it names no sender,
// recipient, subject or date).
std::size_t EnclosedHeaderStart(std::string_view body, std::size_t segment, std::size_t at) {
  constexpr int kMaxLines = 200;
  std::size_t start = at, first = at;
  bool named = false;
  for (int n = 0; n < kMaxLines && start > segment && body[start - 1] == '\n'; ++n) {
    const std::size_t previous = start >= segment + 2 ? body.rfind('\n', start - 2) : std::string_view::npos;
    const std::size_t lineStart = previous == std::string_view::npos || previous < segment ? segment : previous + 1;
    std::string_view line = body.substr(lineStart, start - lineStart);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) break;
    if (line.front() != ' ' && line.front() != '\t') {
      // The reader drops the boundary and part header before an enclosed message, so its header may follow
      // the text before it directly.
      if (!IsFieldLine(line)) break;
      first = lineStart;
      for (std::string_view name : {"From:", "To:", "Cc:", "Subject:", "Date:"})
        named = named || StartsWithNoCase(line, name);
    }
    start = lineStart;
  }
  return named && start == first ? first : at;
}

std::string WithCrLf(std::string_view lfText) {
  std::string out;
  out.reserve(lfText.size() + lfText.size() / 32);
  for (char c : lfText) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class Renderer {
 public:
  /// `whole`: every byte shown, kept part headers and boundaries too, HTML as written; only the charsets
  /// the kept part headers name are followed.
  /// `message`: the text every part given to it lies in, whose line starts are looked up once, a piece at a
  /// time as the walk reaches them.
  Renderer(std::string& out, bool whole, std::string_view message, VectorLevel level)
      : out_(out),
        whole_(whole),
        message_(message),
        marker_(LoadString(mime_string::AttachmentConverted)),
        level_(UsableVectorLevel(level)) {}

  // A part's content with its type known.
  void Part(std::string_view body, const ParsedMimeValue& type, int depth) {
    if (type.type == "multipart" && whole_) {
      Flat(body, depth);
      return;
    }
    if (type.type == "multipart") {
      const std::string boundary = ParameterOf(type, "boundary");
      if (!boundary.empty() && depth < kMaxDepth) {
        std::size_t after = 0;
        if (Multipart(body, type, "--" + boundary, depth, after)) {
          Flat(body.substr(after), depth);
          return;
        }
      }
      Flat(body, depth, HtmlFirst(type, body));
      return;
    }
    if (type.type.empty() || type.type == "text") {
      Text(body, ParameterOf(type, "charset"), type.subtype == "html");
      return;
    }
    Flat(body, depth);
  }

 private:
  static constexpr int kMaxDepth = 32;
  // The message is scanned for line starts, and long text converted, in pieces of this size, so that a piece
  // is still in the cache when it is converted after its scan.
  static constexpr std::size_t kPiece = 256 * 1024;

  // Text in a charset that converts the same in pieces is converted a piece (ending after a line feed) at a
  // time, each right after its line starts are scanned.
  void Text(std::string_view bytes, std::string_view charset, bool html) {
    // HTML whose part header named no charset (or was not kept) may name its charset itself near its start.
    std::string named;
    if (html && !whole_ && charset.empty()) {
      named = HtmlMetaCharset(bytes);
      charset = named;
    }
    std::size_t begin = 0;
    if ((whole_ || !html) && ConvertsInPieces(charset)) {
      while (bytes.size() - begin > kPiece) {
        const std::size_t lf = bytes.substr(begin + kPiece / 2, kPiece / 2).rfind('\n');
        if (lf == std::string_view::npos) break;
        const std::size_t split = begin + kPiece / 2 + lf + 1;
        TextPiece(bytes.substr(begin, split - begin), charset, html);
        begin = split;
      }
    }
    TextPiece(bytes.substr(begin), charset, html);
  }

  // The reader's "Attachment Converted:" lines name their files in the file system's spelling, whatever the
  // part around them is written in, so they are read as such (and stay whole in an HTML part's place).
  void TextPiece(std::string_view bytes, std::string_view charset, bool html) {
    std::size_t at = 0;
    for (std::size_t line = MarkerLine(bytes, 0); line != std::string_view::npos; line = MarkerLine(bytes, at)) {
      Segment(bytes.substr(at, line - at), charset, html);
      const std::size_t lf = bytes.find('\n', line);
      at = lf == std::string_view::npos ? bytes.size() : lf + 1;
      AppendCharsetAsUtf8(out_, bytes.substr(line, at - line), "", level_);
    }
    Segment(bytes.substr(at), charset, html);
  }

  // The first line of `bytes` at or after the line start `from` that starts with the marker; npos when none.
  // The line starts the structure scan found are tried first, and the text is searched only for a marker
  // too short for the scan or a text outside the message.
  std::size_t MarkerLine(std::string_view bytes, std::size_t from) {
    if (marker_.empty()) return std::string_view::npos;
    if (marker_.size() < 2 || !InMessage(bytes)) {
      for (std::size_t at = bytes.find(marker_, from); at != std::string_view::npos; at = bytes.find(marker_, at + 1))
        if (at == 0 || bytes[at - 1] == '\n') return at;
      return std::string_view::npos;
    }
    const char first = static_cast<char>(marker_[0] | 0x20), second = static_cast<char>(marker_[1] | 0x20);
    for (std::size_t at = NextLineStart(bytes, from, first, second); at != std::string_view::npos;
         at = LineStartBetween(bytes, at, bytes.size(), first, second))
      if (bytes.substr(at).starts_with(marker_)) return at;
    return std::string_view::npos;
  }

  void Segment(std::string_view bytes, std::string_view charset, bool html) {
    if (bytes.empty()) return;
    if (!html || whole_) {
      // Text the scan found to be well-formed UTF-8 needs no check of its own.
      if (InMessage(bytes) && TakesUtf8AsItIs(charset)) {
        const auto offset = static_cast<std::size_t>(bytes.data() - message_.data());
        if (IsMarkedUtf8(message_, offset, offset + bytes.size(), clean_.data())) {
          out_ += bytes;
          return;
        }
      }
      AppendCharsetAsUtf8(out_, bytes, charset, level_);
      return;
    }
    out_ += WithCrLf(HtmlToText(DisplayBodyText(bytes, charset)));
  }

  // Stored text whose parts lost their boundaries: kept part headers switch the charset and type of what
  // follows them and are not shown; a kept multipart header starts a part whose boundaries were kept.
  void Flat(std::string_view body, int depth, bool htmlFirst = false) {
    std::string charset;
    bool html = htmlFirst;
    std::size_t segment = 0, at = 0;
    while (at < body.size()) {
      const std::optional<std::size_t> headerEnd = KeptPartHeaderEnd(body, at);
      if (!headerEnd) {
        const std::size_t lf = body.find('\n', at);
        const std::size_t next = lf == std::string_view::npos ? body.size() : lf + 1;
        at = NextHeaderLine(body, next, segment, charset, html);
        continue;
      }
      const std::size_t enclosed = whole_ ? at : EnclosedHeaderStart(body, segment, at);
      Text(body.substr(segment, enclosed - segment), charset, html);
      if (enclosed < at) EnclosedHeader(body.substr(enclosed, at - enclosed));
      std::size_t unused = 0;
      const ParsedMimeValue type = ContentTypeOf(ReadFields(body.substr(at, *headerEnd - at), unused));
      if (whole_) out_ += DisplayHeaderText(body.substr(at, *headerEnd - at));
      at = *headerEnd;
      const std::string boundary = ParameterOf(type, "boundary");
      std::size_t after = 0;
      if (!whole_ && type.type == "multipart" && !boundary.empty() && depth < kMaxDepth &&
          Multipart(body.substr(at), type, "--" + boundary, depth + 1, after)) {
        at += after;
      } else {
        charset = ParameterOf(type, "charset");
        html = type.type == "text" && type.subtype == "html";
      }
      segment = at;
    }
    Text(body.substr(segment), charset, html);
  }

  // An enclosed message's header, in the readable form shown as the message's own is: each unfolded field
  // decoded on a line, then the empty line that ends it, since the part header after it is not shown.
  void EnclosedHeader(std::string_view header) {
    EnsureLineEnd();
    if (out_.size() >= 4 && !out_.ends_with("\r\n\r\n")) out_ += kCrLf;  // set apart from the text before
    std::size_t unused = 0;
    for (const Field& field : ReadFields(header, unused)) {
      out_ += DisplayHeaderText(field.line);
      out_ += kCrLf;
    }
    out_ += kCrLf;
  }

  // The next line start of `body` at or after the line start `from` that may start a kept part header (only
  // a line that starts with "Content-Type:" can), or the end. It is looked for a piece at a time; when the
  // segment's text converts the same in pieces, what is passed is converted at once, while it is still in the
  // cache, and `segment` moves after it.
  std::size_t NextHeaderLine(std::string_view body, std::size_t from, std::size_t& segment, std::string_view charset,
                             bool html) {
    if (from >= body.size() || PairAt(body, from, 'c', 'o')) return std::min(from, body.size());
    const bool inPieces = (whole_ || !html) && ConvertsInPieces(charset);
    // Text that is shown converted from another charset needs no UTF-8 marks from the scan.
    const bool marking = (whole_ || !html) && TakesUtf8AsItIs(charset);
    for (std::size_t after = from;;) {
      const std::size_t end = std::min(body.size(), after + 1 + kPiece);
      marking_ = marking;
      const std::size_t found = LineStartBetween(body, after, end, 'c', 'o');
      marking_ = true;
      if (found != std::string_view::npos) return found;
      if (end == body.size()) return end;
      const std::size_t low = std::max(segment, end - std::min(end, kPiece));
      const std::size_t lf = body.substr(low, end - low).rfind('\n');
      if (inPieces && lf != std::string_view::npos) {
        TextPiece(body.substr(segment, low + lf + 1 - segment), charset, html);
        segment = low + lf + 1;
      }
      after = end - 1;
    }
  }

  // A multipart with its boundary lines: false when no boundary line is found. `after` is the position
  // after the closing boundary's line (or the end).
  bool Multipart(std::string_view body, const ParsedMimeValue& type, const std::string& boundaryLine, int depth,
                 std::size_t& after) {
    struct Piece {
      std::size_t begin, end;
    };
    std::vector<Piece> parts;
    std::size_t at = 0, partStart = std::string_view::npos;
    bool closed = false;
    // What the search passes is not known to be shown (an alternative shows one part, and a boundary that is
    // not found leaves the whole text to the search): the scan does not mark it, and the text shown is checked
    // when it is converted.
    marking_ = false;
    while (!closed) {
      // Only a line that starts with "--" can be a boundary line.
      at = std::min(body.size(), NextLineStart(body, at, '-', '-'));
      const std::size_t lineStart = at;
      const auto line = NextLine(body, at);
      if (!line) break;
      if (!line->text.starts_with(boundaryLine)) continue;
      const std::string_view rest = TrimBlanks(line->text.substr(boundaryLine.size()));
      const bool closing = rest == "--";
      if (!closing && !rest.empty()) continue;
      if (partStart != std::string_view::npos) {
        // The line end before a boundary belongs to the boundary (RFC 2046 section 5.1.1).
        std::size_t end = lineStart;
        if (end > partStart && body[end - 1] == '\n') --end;
        if (end > partStart && body[end - 1] == '\r') --end;
        parts.push_back({partStart, std::max(end, partStart)});
      }
      partStart = at;
      closed = closing;
    }
    marking_ = true;
    if (partStart == std::string_view::npos) return false;
    if (!closed) parts.push_back({partStart, body.size()});
    after = closed ? partStart : body.size();

    std::vector<std::pair<ParsedMimeValue, std::string_view>> contents;
    for (const auto& piece : parts) {
      const std::string_view part = body.substr(piece.begin, piece.end - piece.begin);
      std::size_t contentStart = 0;
      ParsedMimeValue partType = ContentTypeOf(ReadFields(part, contentStart));
      if (partType.type.empty()) partType.type = "text";
      contents.emplace_back(std::move(partType), part.substr(contentStart));
    }
    if (type.subtype == "alternative" && !contents.empty()) {
      // The plain text when there is one, else the HTML, else the last (the richest) part.
      const std::pair<ParsedMimeValue, std::string_view>* chosen = nullptr;
      for (const auto& c : contents)
        if (!chosen && c.first.type == "text" && (c.first.subtype == "plain" || c.first.subtype.empty())) chosen = &c;
      for (const auto& c : contents)
        if (!chosen && c.first.type == "text" && c.first.subtype == "html") chosen = &c;
      if (!chosen) chosen = &contents.back();
      Part(chosen->second, chosen->first, depth + 1);
      EnsureLineEnd();
      return true;
    }
    for (const auto& c : contents) {
      Part(c.second, c.first, depth + 1);
      EnsureLineEnd();
    }
    return true;
  }

  void EnsureLineEnd() {
    if (!out_.empty() && out_.back() != '\n') out_ += kCrLf;
  }

  // Whether `bytes` lie within the message.
  bool InMessage(std::string_view bytes) const {
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
    const auto messageBegin = reinterpret_cast<std::uintptr_t>(message_.data());
    return begin >= messageBegin && begin + bytes.size() <= messageBegin + message_.size();
  }

  // Whether text[at] and text[at + 1], with the bit 0x20 set, are `first` and `second`.
  static bool PairAt(std::string_view text, std::size_t at, char first, char second) {
    return at + 1 < text.size() && (text[at] | 0x20) == first && (text[at + 1] | 0x20) == second;
  }

  // The first line start of `text` (a part of the message) at or after the line start `from` whose first two
  // bytes, with the bit 0x20 set, are `first` and `second`; npos when none.
  std::size_t NextLineStart(std::string_view text, std::size_t from, char first, char second) {
    return PairAt(text, from, first, second) ? from : LineStartBetween(text, from, text.size(), first, second);
  }

  // The same after the position `after` and before `end`, among the line starts the structure scan finds.
  std::size_t LineStartBetween(std::string_view text, std::size_t after, std::size_t end, char first, char second) {
    const auto offset = static_cast<std::size_t>(text.data() - message_.data());
    end = std::min(end, text.size());
    ScanTo(offset + after);
    auto k =
        static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset + after) - starts_.begin());
    for (;;) {
      for (; k < starts_.size(); ++k) {
        const std::size_t at = starts_[k] - offset;
        if (at >= end) return std::string_view::npos;
        if (PairAt(text, at, first, second)) return at;
      }
      // Every line start up to scanned_ is known.
      if (scanned_ + 1 >= offset + end || scanned_ >= message_.size()) return std::string_view::npos;
      ScanTo(scanned_ + 1);
    }
  }

  // Scans the message for line starts up to `end` at least (each line start up to scanned_ is then known).
  void ScanTo(std::size_t end) {
    while (scanned_ < end && scanned_ < message_.size()) {
      const std::size_t to = std::min(message_.size(), scanned_ + kPiece);
      AddStructureLineStarts(message_, scanned_, to, marker_, level_, starts_, marking_ ? clean_.data() : nullptr);
      scanned_ = to;
    }
  }

  std::string& out_;
  const bool whole_;
  const std::string_view message_;
  const std::string_view marker_;  // the reader's "Attachment Converted:" line
  const VectorLevel level_;
  std::vector<std::size_t> starts_;  // the line starts StructureLineStarts gives, up to scanned_
  std::size_t scanned_ = 0;
  bool marking_ = true;  // whether the scan marks well-formed blocks: not for text the walk knows is converted
  std::vector<std::uint64_t> clean_ = std::vector<std::uint64_t>(message_.size() / 4096 + 1);  // well-formed blocks
};

}  // namespace

namespace {

// The bytes at the end of UTF-8 text that belong to a character the end cut short; 0 when there is none.
std::size_t CutCharacterLength(std::string_view bytes) {
  return IsValidUtf8(bytes) || !IsValidUtf8(bytes, true) ? 0 : Utf8CutLength(bytes);
}

bool IsUtf8Label(std::string_view charset) { return EqualNoCase(charset, "utf-8") || EqualNoCase(charset, "utf8"); }

// The values of the base64 alphabet (RFC 2045 section 6.8); -1 for any other byte.
constexpr std::array<std::int8_t, 256> kBase64Values = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}();

// Whether a B word's text is base64 in its plain form: alphabet characters, then no padding or just the
// padding their number asks for. DecodeWordBytes judges every other form.
bool IsPlainBase64Word(std::string_view text) {
  std::size_t data = text.size();
  while (data > 0 && text[data - 1] == '=') --data;
  const std::size_t padding = text.size() - data;
  if (data % 4 == 1 || (padding != 0 && (data % 4 == 0 || text.size() % 4 != 0 || padding != 4 - data % 4)))
    return false;
  for (std::size_t i = 0; i < data; ++i)
    if (kBase64Values[static_cast<unsigned char>(text[i])] < 0) return false;
  return true;
}

// Appends the bytes of a B word's text in its plain form (IsPlainBase64Word).
void AppendBase64Word(std::string& out, std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  const auto value = [&](std::size_t i) {
    return static_cast<std::uint32_t>(kBase64Values[static_cast<unsigned char>(text[i])]);
  };
  const std::size_t start = out.size();
  out.resize(start + text.size() * 3 / 4);
  char* put = out.data() + start;
  std::size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    const std::uint32_t bits = value(i) << 18 | value(i + 1) << 12 | value(i + 2) << 6 | value(i + 3);
    *put++ = static_cast<char>(bits >> 16);
    *put++ = static_cast<char>(bits >> 8);
    *put++ = static_cast<char>(bits);
  }
  const std::size_t left = text.size() - i;
  if (left >= 2) {
    const std::uint32_t bits = value(i) << 18 | value(i + 1) << 12 | (left == 3 ? value(i + 2) << 6 : 0);
    *put++ = static_cast<char>(bits >> 16);
    if (left == 3) *put = static_cast<char>(bits >> 8);
  }
}

// Appends the bytes of a Q word's text, as DecodeQText gives them.
void AppendQText(std::string& out, std::string_view text) {
  const auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
  };
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char* const begin = out.data() + start;
  char* put = begin;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=' && i + 2 < text.size()) {
      const int high = hex(text[i + 1]), low = hex(text[i + 2]);
      if (high >= 0 && low >= 0) {
        *put++ = static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    *put++ = c == '_' ? ' ' : c;
  }
  out.resize(start + static_cast<std::size_t>(put - begin));
}

// DisplayHeaderText; with `cutAtEnd`, the text may have been cut where it ends (a summary's field, the first
// line of a folded one), so a UTF-8 word that ends it loses a character it ends inside of.
std::string DecodeHeaderText(std::string_view stored, bool cutAtEnd) {
  if (IsPlainHeaderText(stored)) return std::string(stored);
  std::string out;
  out.reserve(stored.size() + stored.size() / 2);
  // The decoded bytes of adjacent words in one charset wait at the end of out, from pendingFrom, until a
  // word in another charset or other text follows: a character may be split between two words.
  bool pending = false;
  std::size_t pendingFrom = 0;
  std::string_view pendingCharset;
  auto flush = [&] {
    if (!pending) return;
    pending = false;
    const std::string_view bytes = std::string_view(out).substr(pendingFrom);
    // Well-formed UTF-8, the most common, stays as it is: without looking the label up.
    if (!IsUtf8Label(pendingCharset) || !IsValidUtf8(bytes)) {
      const std::string raw(bytes);
      out.resize(pendingFrom);
      AppendCharsetAsUtf8(out, raw, pendingCharset.empty() ? "us-ascii" : pendingCharset);
    }
    BlankBreaks(out, pendingFrom);
  };
  std::size_t copied = 0, from = 0;
  bool afterWord = false;
  while (const auto word = FindEncodedWord(stored, from)) {
    const bool quoted = word->encoding == 'Q' || word->encoding == 'q';
    std::optional<std::string> bytes;
    if (!quoted && !IsPlainBase64Word(word->text) && !(bytes = DecodeWordBytes(*word))) {
      from = word->begin + 2;
      continue;
    }
    const std::string_view between = stored.substr(copied, word->begin - copied);
    // RFC 2047 section 6.2: white space between adjacent encoded words is not shown.
    if (afterWord && OnlyWordSpace(between)) {
      if (!EqualNoCase(pendingCharset, word->charset)) flush();
    } else {
      flush();
      AppendCharsetAsUtf8(out, between, "");
    }
    if (!pending) {
      pending = true;
      pendingFrom = out.size();
    }
    if (out.size() == pendingFrom) pendingCharset = word->charset;
    if (bytes)
      out += *bytes;
    else if (quoted)
      AppendQText(out, word->text);
    else
      AppendBase64Word(out, word->text);
    copied = from = word->end;
    afterWord = true;
  }
  if (cutAtEnd && copied == stored.size() && pending && IsUtf8Label(pendingCharset)) {
    out.resize(out.size() - CutCharacterLength(std::string_view(out).substr(pendingFrom)));
  }
  flush();
  AppendCharsetAsUtf8(out, stored.substr(copied), "");
  return out;
}

}  // namespace

std::string DisplayHeaderText(std::string_view stored) { return DecodeHeaderText(stored, false); }

namespace {

// An encoded word's decoded bytes as DecodeHeaderText shows them.
void AppendWordBytes(std::string& out, std::string_view bytes, std::string_view charset) {
  const std::size_t from = out.size();
  if (IsUtf8Label(charset) && IsValidUtf8(bytes))
    out += bytes;
  else
    AppendCharsetAsUtf8(out, bytes, charset.empty() ? "us-ascii" : charset);
  BlankBreaks(out, from);
}

// Text outside encoded words, and its pieces: one for text shown as stored, else one for each stored byte
// (Latin-1, each byte one character), else one for all of it.
void AppendPlainPieces(std::string& out, std::string_view stored, std::size_t begin, std::size_t end,
                       std::vector<ShownHeaderPiece>& pieces) {
  if (begin >= end) return;
  const std::string_view text = stored.substr(begin, end - begin);
  const std::size_t from = out.size();
  AppendCharsetAsUtf8(out, text, "");
  if (std::string_view(out).substr(from) == text) {
    pieces.push_back({from, begin, end, true});
    return;
  }
  std::size_t shown = from;
  const std::size_t first = pieces.size();
  for (std::size_t i = begin; i < end; ++i) {
    pieces.push_back({shown, i, i + 1, static_cast<unsigned char>(stored[i]) < 0x80});
    shown += static_cast<unsigned char>(stored[i]) < 0x80 ? 1 : 2;
  }
  if (shown != out.size()) {
    pieces.resize(first);
    pieces.push_back({from, begin, end, false});
  }
}

}  // namespace

std::string DisplayHeaderTextPieces(std::string_view stored, std::vector<ShownHeaderPiece>& pieces) {
  pieces.clear();
  std::string out;
  struct Word {
    std::size_t begin, end;
    std::string bytes;
  };
  std::vector<Word> run;  // adjacent words in one charset
  std::string runCharset;
  auto flush = [&] {
    if (run.empty()) return;
    const std::size_t from = out.size();
    if (run.size() == 1) {
      AppendWordBytes(out, run.front().bytes, runCharset);
      pieces.push_back({from, run.front().begin, run.front().end, false});
    } else {
      std::string joined;
      for (const Word& word : run) joined += word.bytes;
      AppendWordBytes(out, joined, runCharset);
      // Each word on its own when it holds whole characters, else the run as one.
      std::string alone;
      std::vector<std::size_t> starts;
      for (const Word& word : run) {
        starts.push_back(from + alone.size());
        AppendWordBytes(alone, word.bytes, runCharset);
      }
      if (std::string_view(out).substr(from) == alone) {
        for (std::size_t i = 0; i < run.size(); ++i) pieces.push_back({starts[i], run[i].begin, run[i].end, false});
      } else {
        pieces.push_back({from, run.front().begin, run.back().end, false});
      }
    }
    run.clear();
    runCharset.clear();
  };
  std::size_t copied = 0, from = 0;
  bool afterWord = false;
  while (const auto word = FindEncodedWord(stored, from)) {
    std::optional<std::string> bytes = DecodeWordBytes(*word);
    if (!bytes) {
      from = word->begin + 2;
      continue;
    }
    const std::string_view between = stored.substr(copied, word->begin - copied);
    if (afterWord && OnlyWordSpace(between)) {
      if (!EqualNoCase(runCharset, word->charset)) flush();
    } else {
      flush();
      AppendPlainPieces(out, stored, copied, word->begin, pieces);
    }
    if (run.empty()) runCharset = std::string(word->charset);
    run.push_back({word->begin, word->end, std::move(*bytes)});
    copied = from = word->end;
    afterWord = true;
  }
  flush();
  AppendPlainPieces(out, stored, copied, stored.size(), pieces);
  return out;
}

namespace {

// The bytes of an encoded word that a summary field's end cut short, up to there: its whole escapes or base64
// quads, and nothing of a character the end split, which the rest of the word would have completed.
std::optional<std::string> CutWordBytes(std::string_view charset, char encoding, std::string_view text) {
  if (!text.empty() && text.back() == '?') text.remove_suffix(1);  // cut between "?" and "="
  std::optional<std::string> bytes;
  if (encoding == 'Q' || encoding == 'q') {
    const std::size_t escape = text.rfind('=');
    if (escape != std::string_view::npos && escape + 3 > text.size()) text = text.substr(0, escape);
    bytes = DecodeQText(text);
  } else {
    // A last quad of one character holds no byte.
    std::string padded(text.substr(0, text.size() % 4 == 1 ? text.size() - 1 : text.size()));
    while (padded.size() % 4 != 0) padded.push_back('=');
    bytes = DecodeBase64Exact(padded);
  }
  if (!bytes) return std::nullopt;
  const std::string_view label = charset.substr(0, charset.find('*'));
  if (IsUtf8Label(label)) {
    bytes->resize(bytes->size() - CutCharacterLength(*bytes));
    return bytes;
  }
  constexpr std::size_t kLongestCutCharacter = 3;  // the bytes of a character before its last one
  for (std::size_t drop = 0; drop <= std::min(kLongestCutCharacter, bytes->size()); ++drop) {
    if (ConvertCharset(std::string_view(*bytes).substr(0, bytes->size() - drop), label, "UTF-8")) {
      bytes->resize(bytes->size() - drop);
      break;
    }
  }
  return bytes;
}

// A summary keeps only the first line of a sender or subject, and of that no more than its width, so the
// encoded word that ends it may be cut short or end inside a character: what it holds up to there is shown.
std::string DisplaySummaryField(std::string_view stored, std::size_t width) {
  if (IsPlainHeaderText(stored)) return std::string(stored);
  if (stored.find("=?") == std::string_view::npos) return DecodeHeaderText(stored, false);
  // A field shorter than its width was not cut: only the first line of a folded one may end inside a
  // character, in its last word.
  if (stored.size() < width) return DecodeHeaderText(stored, true);
  // The last "=?" that a charset name follows (a base64 word's padding may end in "=?" where it was cut).
  const auto startsWord = [](std::string_view after) {
    const std::string_view charset = after.substr(0, after.find('?'));
    for (char c : charset) {
      const bool alnum = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
      if (!alnum && c != '-' && c != '_' && c != '.' && c != ':' && c != '*') return false;
    }
    return !charset.empty();
  };
  // The last "=?" at or before `at`, looked for byte by byte (a search for two bytes compares them at every
  // place).
  const auto lastOpening = [&](std::size_t at) {
    if (stored.size() < 2) return std::string_view::npos;
    for (std::size_t i = std::min(at, stored.size() - 1); i > 0; --i)
      if (stored[i] == '?' && stored[i - 1] == '=') return i - 1;
    return std::string_view::npos;
  };
  std::size_t start = lastOpening(stored.size() - 1);
  while (start != std::string_view::npos && !startsWord(stored.substr(start + 2)))
    start = start == 0 ? std::string_view::npos : lastOpening(start);
  if (start == std::string_view::npos) return DisplayHeaderText(stored);
  const std::string_view word = stored.substr(start + 2);
  for (char c : word)
    if (IsWordSpace(c)) return DisplayHeaderText(stored);
  const std::size_t charsetEnd = word.find('?');
  std::string_view text;
  bool whole = false;
  if (charsetEnd != std::string_view::npos && charsetEnd + 1 < word.size()) {
    const char encoding = word[charsetEnd + 1];
    if (encoding != 'B' && encoding != 'b' && encoding != 'Q' && encoding != 'q') return DisplayHeaderText(stored);
    if (charsetEnd + 2 < word.size() && word[charsetEnd + 2] != '?') return DisplayHeaderText(stored);
    text = word.substr(std::min(word.size(), charsetEnd + 3));
    const std::size_t close = text.find("?=");
    if (close != std::string_view::npos && close + 2 != text.size()) return DisplayHeaderText(stored);
    whole = close != std::string_view::npos;
    text = text.substr(0, close);
  }
  if (whole) return DecodeHeaderText(stored, true);
  std::string closed(stored.substr(0, start));
  if (!text.empty()) {
    const std::optional<std::string> bytes = CutWordBytes(word.substr(0, charsetEnd), word[charsetEnd + 1], text);
    if (!bytes) return DisplayHeaderText(stored);
    // The same bytes as a whole word, so that they join the words before as any adjacent word does.
    constexpr char kHex[] = "0123456789ABCDEF";
    closed += "=?" + std::string(word.substr(0, charsetEnd)) + "?Q?";
    for (char c : *bytes) {
      const auto byte = static_cast<unsigned char>(c);
      closed += {'=', kHex[byte >> 4], kHex[byte & 0x0F]};
    }
    closed += "?=";
  }
  return DisplayHeaderText(closed);
}

}  // namespace

// The stored field itself where there is one (a copy costs as much as showing a plain one).
std::string DisplayWho(const CSummary& summary) {
  const std::string_view who = summary.Who();
  return who.empty() ? DisplayHeaderText(summary.GetWho()) : DisplaySummaryField(who, kWhoSize - 1);
}

std::string DisplaySubject(const CSummary& summary) {
  const std::string_view subject = summary.Subject();
  return subject.empty() ? DisplayHeaderText(summary.GetSubject()) : DisplaySummaryField(subject, kSubjectSize - 1);
}

std::string DisplayBodyText(std::string_view bytes, std::string_view charset) { return CharsetToUtf8(bytes, charset); }

std::string DisplayMessageText(std::string_view stored, DisplayMode mode, bool allHeaders) {
  return DisplayMessageText(stored, mode, allHeaders, BestVectorLevel());
}

std::string DisplayMessageText(std::string_view stored, DisplayMode mode, bool allHeaders, VectorLevel level) {
  std::size_t bodyStart = 0;
  const ParsedMimeValue type = ContentTypeOf(ReadFields(stored, bodyStart));
  const std::string_view body = stored.substr(bodyStart);
  const std::string shownHeader = ShownMessageText(stored.substr(0, bodyStart), allHeaders);
  std::size_t shownEnd = 0;
  const std::vector<Field> fields = ReadFields(shownHeader, shownEnd);
  std::string out;
  out.reserve(stored.size() + stored.size() / 8);
  // The header lines shown, each unfolded field decoded.
  std::size_t at = 0;
  std::size_t fieldIndex = 0;
  while (at < shownHeader.size()) {
    const auto line = NextLine(shownHeader, at);
    if (!line) break;
    if (line->text.empty() || TrimBlanks(line->text).empty()) {
      out += line->withEnd;
      continue;
    }
    // A continuation line is shown with its field.
    if ((line->text.front() == ' ' || line->text.front() == '\t') && fieldIndex > 0) continue;
    if (fieldIndex < fields.size()) out += DisplayHeaderText(fields[fieldIndex++].line);
    const std::string_view end = line->withEnd.substr(line->text.size());
    out += end.empty() ? std::string_view() : end;
  }
  Renderer(out, mode == DisplayMode::Whole, body, level).Part(body, type, 0);
  return out;
}

}  // namespace tessel
