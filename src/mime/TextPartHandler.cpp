// SPDX-License-Identifier: MIT
// The text part handler: the part is written into the message, decoded, converted from richtext or
// enriched text, and scanned for BinHex blocks.
#include <cstring>
#include <optional>

#include "mime/BinHexScan.h"
#include "mime/Charset.h"
#include "mime/ReaderCore.h"
#include "mime/ReaderOutput.h"
#include "mime/RichTextConverter.h"
#include "settings/AsciiText.h"
#include "store/Dates.h"
#include "store/ScanReader.h"

namespace tessel {

namespace {

constexpr std::string_view kSeparatorStart = "From ";
// A run of lines ends before a line that begins with one of these: a boundary line ("--") and the BinHex
// marker; in quoted-printable text also the separator's first byte, so that decoded runs seldom hold a line the
// separator guard must look at.
constexpr std::string_view kRunStops = "-";
constexpr std::string_view kRunStopsWithMarker = "-(";
constexpr std::string_view kEncodedRunStops = "-F";
constexpr std::string_view kEncodedRunStopsWithMarker = "-(F";

detail::LineSearch TextLineSearch() {
  static const detail::LineSearch search = detail::LineSearchAvailable(detail::LineSearch::Avx2)
                                               ? detail::LineSearch::Avx2
                                               : detail::LineSearch::Sse2;
  return search;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A quoted-printable line that begins with "=" is decoded on its own unless it begins with the escape of a byte
// that starts neither the BinHex marker nor a separator: anything else ("=28", "=46", a soft line break, a bad
// pair) may make its text begin with one of them.
bool BeginsOwnText(const char* line) {
  const int high = HexDigitValue(line[1]);
  const int low = HexDigitValue(line[2]);
  if (high < 0 || low < 0) return true;
  const char byte = static_cast<char>(high * 16 + low);
  return byte == kSeparatorStart.front() || byte == '(';
}

// The first line of `run` (whole lines ending with CR LF) that BeginsOwnText, or the run's end.
std::size_t FirstOwnLine(std::string_view run) {
  const char* const end = run.data() + run.size();
  const char* line = run.data();
  if (*line != '=') line = detail::NextLineWithInitial(line, end, "=", TextLineSearch());
  while (line && !BeginsOwnText(line)) line = detail::NextLineWithInitial(line, end, "=", TextLineSearch());
  return line ? static_cast<std::size_t>(line - run.data()) : run.size();
}

// Decoded or converted text can produce lines that the mailbox reader would take for the start of the next
// message; such a line gets a ">" in front, as the line sources do for the lines they deliver. Lines that
// might be separators are held until their end so the whole line can be judged.
class SeparatorGuard {
 public:
  explicit SeparatorGuard(MimeReader::Impl& reader) : reader_(reader) {}

  bool Put(std::string_view text) {
    // Most pieces are one line, or the start of one, that cannot begin a separator: they go out whole.
    if (held_.empty() && !text.empty() && !(atLineStart_ && text.front() == kSeparatorStart.front())) {
      const void* lf = std::memchr(text.data(), '\n', text.size());
      if (!lf || lf == &text.back()) {
        atLineStart_ = lf != nullptr;
        return reader_.Write(text);
      }
    }
    while (!text.empty()) {
      const bool mayBeSeparator = atLineStart_ && text.front() == kSeparatorStart.front();
      const std::string_view line = TakeLine(text);
      const bool lineEnded = line.back() == '\n';
      if (held_.empty() && !mayBeSeparator) {
        if (!reader_.Write(line)) return false;
        atLineStart_ = lineEnded;
        continue;
      }
      held_.append(line);
      const bool cannotBeSeparator = held_.size() >= kSeparatorStart.size() &&
                                     std::string_view(held_).substr(0, kSeparatorStart.size()) != kSeparatorStart;
      if (lineEnded || cannotBeSeparator || held_.size() >= kReaderLineSize) {
        if (!Release()) return false;
        atLineStart_ = lineEnded;
      }
    }
    return true;
  }

  /// True when `text` can go out in one write: nothing is held and no line of it that begins a line of the
  /// message begins with the separator's first byte.
  bool TakesWhole(std::string_view text) const {
    if (!held_.empty()) return false;
    if (text.empty()) return true;
    if (atLineStart_ && text.front() == kSeparatorStart.front()) return false;
    const char* end = text.data() + text.size();
    return detail::NextLineWithInitial(text.data(), end, kSeparatorStart.substr(0, 1), TextLineSearch()) == nullptr;
  }

  /// Writes a text TakesWhole accepted, as Put would.
  bool PutWhole(std::string_view text) {
    if (text.empty()) return true;
    atLineStart_ = text.back() == '\n';
    return reader_.Write(text);
  }

  bool Release() {
    if (held_.empty()) return true;
    const std::string_view line(held_);
    const auto end = line.find_first_of("\r\n");
    const bool separator = line.substr(0, kSeparatorStart.size()) == kSeparatorStart &&
                           ParseDate(line.substr(0, end), DateSource::Separator) != 0;
    const bool written = (!separator || reader_.Write(">")) && reader_.Write(line);
    held_.clear();
    return written;
  }

 private:
  MimeReader::Impl& reader_;
  std::string held_;
  bool atLineStart_ = true;
};

std::optional<RichTextConverter::Kind> RichTextKind(const HeaderState& h) {
  if (!h.Is("text")) return std::nullopt;
  if (EqualNoCase(h.contentSubtype, "richtext")) return RichTextConverter::Kind::Richtext;
  if (EqualNoCase(h.contentSubtype, "enriched")) return RichTextConverter::Kind::Enriched;
  return std::nullopt;
}

// A part in a charset other than the two the stored text is read in by default keeps its header, so the
// reader can still show its text right.
bool NamesOwnCharset(const HeaderState& h) {
  const std::string* charset = h.Parameter("charset");
  return charset && !charset->empty() && !EqualNoCase(*charset, "us-ascii") && !EqualNoCase(*charset, "iso-8859-1");
}

bool HasEightBit(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

BodyResult MimeReader::Impl::TextPart(PartReader& part) {
  const HeaderState& h = part.header;
  const bool keptForCharset = part.enclosing && h.onlyMimeFields && NamesOwnCharset(h);
  if (part.enclosing && h.onlyMimeFields && !keptForCharset && !TruncateTo(h.headerStart)) return BodyResult::Error;
  // A byte the charset is needed for was written (any byte, for a 7-bit charset such as ISO-2022-JP).
  bool eightBit = keptForCharset && IsSevenBitCharset(*h.Parameter("charset"));
  const FilePos attachmentLineBefore = attachmentLine_;
  if (part.decoder && part.decoder->Start() != 0) return BodyResult::Error;
  const FilePos bodyStart = Position();
  ReaderOutput output(*this);
  std::optional<BinHexScan> binhex;
  if (!options_.noDecoding && !h.partial) binhex.emplace(output);
  std::optional<RichTextConverter> rich;
  if (const auto kind = RichTextKind(h)) rich.emplace(*kind);
  const bool transformed = part.decoder || rich;
  SeparatorGuard guard(*this);
  // A decoder never gives more bytes than it reads, and a piece holds at most kReaderLineSize.
  char decoded[kReaderLineSize];
  std::string converted;

  auto finish = [&](BodyResult result) {
    if (part.decoder) CountErrors(part.decoder->Finish());
    if (rich) {
      converted.clear();
      rich->Finish(converted);
      guard.Put(converted);
    }
    guard.Release();
    if (binhex) binhex->Finish();
    if (result == BodyResult::Boundary || result == BodyResult::ClosingBoundary) DropLineEndBefore(bodyStart);
    // Text that turned out to be US-ASCII reads the same in any charset: its header goes after all.
    if (keptForCharset && !eightBit && attachmentLine_ == attachmentLineBefore) MoveBack(bodyStart, h.headerStart);
    return writeFailed_ ? BodyResult::Error : result;
  };

  // One line, or piece of a long one, as it came: decoded, looked at for BinHex, converted and written.
  auto putLine = [&](std::string_view text) {
    if (part.decoder) {
      const DecodeResult result = part.decoder->Decode(text.data(), text.size(), decoded);
      CountErrors(result.errors);
      text = std::string_view(decoded, result.length);
    }
    if (binhex && !binhex->Line(text)) return true;
    if (rich) {
      converted.clear();
      rich->Convert(text, converted);
      text = converted;
    }
    if (!eightBit && keptForCharset) eightBit = HasEightBit(text);
    return transformed ? guard.Put(text) : Write(text);
  };
  auto putEachLine = [&](std::string_view lines) {
    while (!lines.empty())
      if (!putLine(TakeLine(lines))) return false;
    return true;
  };
  // Whole lines that the BinHex scan passes by: decoded with one call and written at once, which gives the
  // bytes line after line would; when a decoded line might begin a separator they go line by line after all.
  std::string runText;
  auto putLines = [&](std::string_view lines) {
    if (!part.decoder) {
      if (!eightBit && keptForCharset) eightBit = HasEightBit(lines);
      return Write(lines);
    }
    runText.resize(lines.size());
    const DecodeResult result = part.decoder->Decode(lines.data(), lines.size(), runText.data());
    const std::string_view text(runText.data(), result.length);
    if (!guard.TakesWhole(text)) {
      // After whole lines the decoder is back in its first state, where Start puts it.
      if (part.decoder->Start() != 0) return false;
      return putEachLine(lines);
    }
    CountErrors(result.errors);
    if (!eightBit && keptForCharset) eightBit = HasEightBit(text);
    return guard.PutWhole(text);
  };
  // A run of quoted-printable lines goes in parts between the lines that must be decoded on their own; after
  // a line that begins a BinHex block the rest goes line by line.
  auto putRun = [&](std::string_view run) {
    if (!part.decoder) return putLines(run);
    while (!run.empty()) {
      const std::size_t own = FirstOwnLine(run);
      if (own > 0 && !putLines(run.substr(0, own))) return false;
      run.remove_prefix(own);
      if (!run.empty() && !putLine(TakeLine(run))) return false;
      if (binhex && !binhex->Idle()) return putEachLine(run);
    }
    return true;
  };
  // Runs are for quoted-printable and unencoded text (other decoders' lines do not map onto their text's
  // lines), and not while a BinHex block is read, whose lines take the single way.
  const bool runs = !rich && (!part.decoder || EqualNoCase(h.transferEncoding, "quoted-printable"));
  const std::string_view runStops = part.decoder ? (binhex ? kEncodedRunStopsWithMarker : kEncodedRunStops)
                                                 : (binhex ? kRunStopsWithMarker : kRunStops);

  for (;;) {
    if (runs && (!binhex || binhex->Idle())) {
      const std::string_view run = NextRun(ProgressRoom(), runStops);
      if (!run.empty()) {
        if (!putRun(run)) return BodyResult::Error;
        continue;
      }
    }
    const int n = NextLine();
    if (n < 0) return BodyResult::Error;
    if (n == 0) return finish(BodyResult::EndOfMessage);
    const BoundaryMatch match = BoundaryOf(part.enclosing);
    if (match != BoundaryMatch::None)
      return finish(match == BoundaryMatch::Boundary ? BodyResult::Boundary : BodyResult::ClosingBoundary);
    if (!putLine(Line())) return BodyResult::Error;
  }
}

}  // namespace tessel
