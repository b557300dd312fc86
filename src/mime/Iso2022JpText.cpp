// SPDX-License-Identifier: MIT
#include "mime/Iso2022JpText.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <memory>

#include "settings/Utf8Text.h"

namespace tessel {
namespace {

constexpr int kSetSize = 94;  // rows and cells of JIS X 0208, from 0x21 to 0x7E
constexpr unsigned char kFirst = 0x21, kLast = 0x7E;
constexpr unsigned char kEscape = 0x1B;

using JisTable = std::array<std::uint32_t, kSetSize * kSetSize>;

// The UTF-8 of each JIS X 0208 character: its bytes from the lowest, and their number in the top byte; 0 where
// the set has none. Filled once from the C library's converter, so that both read every character alike
// (Japanese mail lists a mailbox window of such senders and subjects, and the converter's call per text cost
// more than the text's conversion).
const JisTable& Characters() {
  static const std::unique_ptr<JisTable> table = [] {
    auto characters = std::make_unique<JisTable>();
    characters->fill(0);
    const iconv_t converter = iconv_open("UTF-8", "ISO-2022-JP");
    if (converter == reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1))) return characters;
    for (int row = 0; row < kSetSize; ++row) {
      for (int cell = 0; cell < kSetSize; ++cell) {
        char in[] = {static_cast<char>(kEscape), '$', 'B', static_cast<char>(kFirst + row),
                     static_cast<char>(kFirst + cell)};
        char* next = in;
        std::size_t inLeft = sizeof in;
        char buffer[8];
        char* put = buffer;
        std::size_t room = sizeof buffer;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (iconv(converter, &next, &inLeft, &put, &room) == static_cast<std::size_t>(-1) || inLeft != 0) continue;
        const auto length = static_cast<std::uint32_t>(put - buffer);
        if (length == 0 || length > 3 ||
            Utf8SequenceLength(std::string_view(buffer, length), 0) != static_cast<int>(length))
          continue;
        std::uint32_t packed = length << 24;
        for (std::uint32_t i = 0; i < length; ++i) packed |= std::uint32_t{static_cast<unsigned char>(buffer[i])} << (8 * i);
        (*characters)[static_cast<std::size_t>(row * kSetSize + cell)] = packed;
      }
    }
    iconv_close(converter);
    return characters;
  }();
  return *table;
}

}  // namespace

bool AppendIso2022JpAsUtf8(std::string& out, std::string_view bytes) {
  const JisTable& characters = Characters();
  const std::size_t start = out.size();
  // Two bytes of a character give at most three of UTF-8; every other byte gives at most itself.
  out.resize(start + bytes.size() + bytes.size() / 2 + 1);
  char* put = out.data() + start;
  const auto fail = [&] {
    out.resize(start);
    return false;
  };
  bool twoBytes = false;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte == kEscape) {
      const std::string_view escape = bytes.substr(at, 3);
      if (escape == "\x1B(B") {
        twoBytes = false;
      } else if (escape == "\x1B$B") {
        twoBytes = true;
      } else {
        return fail();
      }
      at += escape.size();
    } else if (!twoBytes) {
      // Shift-out and shift-in belong to other 7-bit charsets.
      if (byte >= 0x80 || byte == 0x0E || byte == 0x0F) return fail();
      *put++ = static_cast<char>(byte);
      ++at;
    } else {
      if (at + 1 >= bytes.size()) return fail();
      const auto cell = static_cast<unsigned char>(bytes[at + 1]);
      if (byte < kFirst || byte > kLast || cell < kFirst || cell > kLast) return fail();
      const std::uint32_t packed = characters[static_cast<std::size_t>((byte - kFirst) * kSetSize + (cell - kFirst))];
      if (packed == 0) return fail();
      const std::uint32_t length = packed >> 24;
      for (std::uint32_t i = 0; i < length; ++i) *put++ = static_cast<char>(packed >> (8 * i));
      at += 2;
    }
  }
  out.resize(static_cast<std::size_t>(put - out.data()));
  return true;
}

}  // namespace tessel
