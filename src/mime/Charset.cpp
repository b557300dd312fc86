// SPDX-License-Identifier: MIT
#include "mime/Charset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "mime/Iso2022JpText.h"
#include "mime/VectorText.h"
#include "settings/AsciiText.h"
#include "settings/Utf8Text.h"

namespace tessel {
namespace {

constexpr unsigned char kAsciiLimit = 0x80;
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1));
constexpr std::size_t kConvertFailed = static_cast<std::size_t>(-1);

// The length of the run of US-ASCII bytes at text[at], eight at a time where it can.
std::size_t AsciiRun(std::string_view text, std::size_t at) {
  const std::size_t start = at;
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  while (at + sizeof(uint64_t) <= text.size()) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if (word & kHighBits) break;
    at += sizeof word;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < kAsciiLimit) ++at;
  return at - start;
}


bool IsAscii(std::string_view text) { return AsciiRun(text, 0) == text.size(); }

void AppendLatin1(std::string& out, unsigned char byte) {
  if (byte < kAsciiLimit) {
    out.push_back(static_cast<char>(byte));
  } else {
    out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
  }
}

// The labels the C library's converter knows under another name, or that mean Latin-1 in mail practice.
std::string CanonicalLabel(std::string_view label) {
  // The labels of nearly all mail, as they are spelt in it.
  for (std::string_view common : {"UTF-8", "ISO-8859-1", "US-ASCII"})
    if (EqualNoCase(label, common)) return std::string(common);
  std::string name(TrimBlanks(label));
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (name == "UTF8") return "UTF-8";
  if (name == "ASCII" || name == "US-ASCII" || name == "ANSI_X3.4-1968") return "US-ASCII";
  if (name == "LATIN1" || name == "ISO-8859-1" || name == "ISO8859-1" || name == "ISO_8859-1") return "ISO-8859-1";
  if (name == "GB2312" || name == "GBK" || name == "X-GBK") return "GB18030";  // GB18030 is a superset of both
  return name;
}

// Converts with `converter`; a byte it rejects is taken as Latin-1 and the conversion goes on after it. A
// stateful charset (ISO-2022-JP) is reset there, so a damaged escape sequence spoils no more than itself.
std::string ConvertLenient(iconv_t converter, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* next = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t result = iconv(converter, &in, &inLeft, &next, &room);
    out.append(buffer, static_cast<std::size_t>(next - buffer));
    if (result != kConvertFailed) continue;
    if (errno == E2BIG) continue;
    // The C library's ISO-2022-CN-EXT reader can refuse a sequence after taking the last byte in.
    if (inLeft == 0) break;
    // EILSEQ, or EINVAL for a sequence the text ends inside: that byte as Latin-1.
    AppendLatin1(out, static_cast<unsigned char>(*in));
    ++in;
    --inLeft;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  char* next = buffer;
  std::size_t room = sizeof buffer;
  iconv(converter, nullptr, nullptr, &next, &room);
  out.append(buffer, static_cast<std::size_t>(next - buffer));
  return out;
}

// The UTF-8 of each byte of a charset with one byte per character (ISO-8859-x, Windows-125x, KOI8-R...),
// as ConvertLenient gives it, so that such text is converted without a call into the C library per text.
struct ByteTable {
  std::array<std::array<char, 4>, 256> utf8{};
  std::array<std::uint8_t, 256> length{};
  bool asciiAsItIs = true;  // the bytes below 0x80 stand for themselves
};

// The table of the converter's charset; none for a charset with longer sequences, shift states or
// characters held back for a combining mark that may follow (Vietnamese, Hebrew points).
std::unique_ptr<ByteTable> MakeByteTable(iconv_t converter) {
  auto table = std::make_unique<ByteTable>();
  std::string all, expected;
  for (unsigned value = 0; value < 256; ++value) {
    char byte = static_cast<char>(value);
    char* in = &byte;
    std::size_t inLeft = 1;
    char buffer[16];
    char* next = buffer;
    std::size_t room = sizeof buffer;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string character;
    if (iconv(converter, &in, &inLeft, &next, &room) == kConvertFailed) {
      if (errno != EILSEQ) return nullptr;
      AppendLatin1(character, static_cast<unsigned char>(value));
    } else {
      character.assign(buffer, static_cast<std::size_t>(next - buffer));
      next = buffer;
      room = sizeof buffer;
      iconv(converter, nullptr, nullptr, &next, &room);
      if (inLeft != 0 || next != buffer || character.empty() || character.size() > 4 ||
          Utf8SequenceLength(character, 0) != static_cast<int>(character.size()))
        return nullptr;
    }
    std::memcpy(table->utf8[value].data(), character.data(), character.size());
    table->length[value] = static_cast<std::uint8_t>(character.size());
    if (value < kAsciiLimit && character != std::string(1, byte)) table->asciiAsItIs = false;
    all += byte;
    expected += character;
  }
  // The bytes in one text must give what they give one at a time.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (ConvertLenient(converter, all) != expected) return nullptr;
  return table;
}

void AppendThroughTable(std::string& out, std::string_view bytes, const ByteTable& table) {
  constexpr std::size_t kPiece = 4096;
  for (std::size_t at = 0; at < bytes.size();) {
    if (table.asciiAsItIs) {
      const std::size_t run = AsciiRun(bytes, at);
      out.append(bytes.data() + at, run);
      at += run;
    }
    const std::size_t end = std::min(bytes.size(), at + kPiece);
    const std::size_t start = out.size();
    out.resize(start + 4 * (end - at));
    char* put = out.data() + start;
    for (; at < end; ++at) {
      const auto byte = static_cast<unsigned char>(bytes[at]);
      std::memcpy(put, table.utf8[byte].data(), 4);
      put += table.length[byte];
    }
    out.resize(static_cast<std::size_t>(put - out.data()));
  }
}

// The converter from one charset to UTF-8: a table where the charset allows one, else the C library's.
struct Converter {
  iconv_t iconv = kNoConverter;
  std::unique_ptr<ByteTable> table;
};

// One converter per label, made once and closed at exit; kNoConverter for a label the C library does not
// know.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& [label, converter] : converters_)
      if (converter.iconv != kNoConverter) iconv_close(converter.iconv);
  }
  const Converter& From(const std::string& label) {
    const auto found = converters_.find(label);
    if (found != converters_.end()) {
      if (found->second.iconv != kNoConverter && !found->second.table)
        iconv(found->second.iconv, nullptr, nullptr, nullptr, nullptr);
      return found->second;
    }
    Converter converter;
    if (label.find_first_of("/,") == std::string::npos) converter.iconv = iconv_open("UTF-8", label.c_str());
    if (converter.iconv != kNoConverter) {
      converter.table = MakeByteTable(converter.iconv);
      iconv(converter.iconv, nullptr, nullptr, nullptr, nullptr);
    }
    return converters_.emplace(label, std::move(converter)).first->second;
  }

 private:
  std::map<std::string, Converter, std::less<>> converters_;
};

const Converter& ConverterFrom(const std::string& label) {
  static ConverterCache cache;
  return cache.From(label);
}

}  // namespace

bool IsValidUtf8(std::string_view text, bool allowCutTail) {
  return IsValidUtf8At(text, allowCutTail, BestVectorLevel());
}

bool IsUtf8Text(std::string_view text) { return !IsAscii(text) && IsValidUtf8(text); }

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  AppendLatin1AsUtf8(out, text, BestVectorLevel());
  return out;
}

std::optional<std::string> Utf8ToLatin1(std::string_view text) {
  if (!IsValidUtf8(text)) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < kAsciiLimit) {
      out.push_back(text[at]);
    } else if (byte == 0xC2 || byte == 0xC3) {
      out.push_back(static_cast<char>(((byte & 0x03) << 6) | (static_cast<unsigned char>(text[++at]) & 0x3F)));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

namespace {

bool IsSevenBitLabel(std::string_view label) {
  return label.starts_with("ISO-2022-") || label == "UTF-7" || label == "HZ-GB-2312" || label == "HZ";
}

}  // namespace

bool IsSevenBitCharset(std::string_view charset) { return IsSevenBitLabel(CanonicalLabel(charset)); }

void AppendCharsetAsUtf8(std::string& out, std::string_view bytes, std::string_view charset) {
  AppendCharsetAsUtf8(out, bytes, charset, BestVectorLevel());
}

void AppendCharsetAsUtf8(std::string& out, std::string_view bytes, std::string_view charset, VectorLevel level) {
  const bool ascii = IsAscii(bytes);
  if (ascii && charset.empty()) {
    out += bytes;
    return;
  }
  const std::string label = charset.empty() ? std::string() : CanonicalLabel(charset);
  if (ascii && !IsSevenBitLabel(label)) {
    out += bytes;
    return;
  }
  if (label.empty()) {
    if (IsValidUtf8At(bytes, false, level)) {
      out += bytes;
      return;
    }
    // A text cut to a field's width may end inside a character; it is UTF-8 only when a whole multibyte
    // character before shows it (a lone Latin-1 letter at the end looks the same).
    if (IsValidUtf8At(bytes, true, level)) {
      std::size_t tail = bytes.size();
      while (tail > 0 && (static_cast<unsigned char>(bytes[tail - 1]) & 0xC0) == 0x80) --tail;
      if (tail > 0 && IsUtf8Text(bytes.substr(0, tail - 1))) {
        AppendRepairedUtf8(out, bytes, true, level);
        return;
      }
    }
    AppendLatin1AsUtf8(out, bytes, level);
    return;
  }
  if (label == "UTF-8") {
    AppendRepairedUtf8(out, bytes, false, level);
    return;
  }
  // A text labelled US-ASCII that holds 8-bit bytes is labelled wrong: read as Latin-1, as for an unknown label.
  if (label == "ISO-8859-1" || label == "US-ASCII") {
    AppendLatin1AsUtf8(out, bytes, level);
    return;
  }
  if (label == "ISO-2022-JP" && AppendIso2022JpAsUtf8(out, bytes)) return;
  const Converter& converter = ConverterFrom(label);
  if (converter.table) {
    AppendThroughTable(out, bytes, *converter.table);
    return;
  }
  if (converter.iconv == kNoConverter) {
    AppendLatin1AsUtf8(out, bytes, level);
    return;
  }
  // iconv takes other spellings of UTF-8 ("utf$8") and passes sequences through that strict UTF-8 refuses
  // (beyond U+10FFFF), so what it gives is checked like any other UTF-8.
  const std::string converted = ConvertLenient(converter.iconv, bytes);
  if (IsValidUtf8At(converted, false, level)) {
    out += converted;
  } else {
    AppendRepairedUtf8(out, converted, false, level);
  }
}

bool ConvertsInPieces(std::string_view charset) {
  const std::string label = CanonicalLabel(charset);
  return label == "UTF-8" || label == "ISO-8859-1" || label == "US-ASCII";
}

bool TakesUtf8AsItIs(std::string_view charset) {
  const std::string label = CanonicalLabel(charset);
  return label.empty() || label == "UTF-8";
}

std::string CharsetToUtf8(std::string_view bytes, std::string_view charset) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  AppendCharsetAsUtf8(out, bytes, charset);
  return out;
}

std::string TextForComposition(std::string_view typed) {
  if (!IsUtf8Text(typed)) return std::string(typed);
  if (std::optional<std::string> latin1 = Utf8ToLatin1(typed)) return *latin1;
  return std::string(typed);
}

std::optional<std::string> ConvertCharset(std::string_view bytes, std::string_view from, std::string_view to) {
  const std::string fromLabel = CanonicalLabel(from), toLabel = CanonicalLabel(to);
  iconv_t converter = iconv_open(toLabel.c_str(), fromLabel.c_str());
  if (converter == kNoConverter) return std::nullopt;
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  bool failed = false;
  for (bool flushing = false;;) {
    char* next = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t result = flushing ? iconv(converter, nullptr, nullptr, &next, &room)
                                        : iconv(converter, &in, &inLeft, &next, &room);
    out.append(buffer, static_cast<std::size_t>(next - buffer));
    if (result == kConvertFailed && errno != E2BIG) {
      failed = true;
      break;
    }
    if (result != kConvertFailed) {
      if (flushing) break;
      if (inLeft == 0) flushing = true;
    }
  }
  iconv_close(converter);
  if (failed) return std::nullopt;
  return out;
}

}  // namespace tessel
