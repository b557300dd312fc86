// SPDX-License-Identifier: MIT
#include "mime/Base64Decoder.h"

#include <array>

namespace tessel {
namespace {

constexpr int8_t kSkip = -1;
constexpr int8_t kPad = -2;
constexpr int8_t kInvalid = -3;
constexpr std::size_t kGroupSize = 4;

// RFC 1521 section 5.2: the alphabet, the "=" pad, and the white space a line break may leave.
constexpr std::array<int8_t, 256> MakeTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  table['='] = kPad;
  for (char c : {' ', '\t', '\r', '\n'}) table[static_cast<uint8_t>(c)] = kSkip;
  return table;
}

constexpr std::array<int8_t, 256> kTable = MakeTable();

// Fast path at the start of a group: each run of four alphabet characters makes three bytes at once.
// Stops at the end or before any other character (white space, padding, an error, a group cut off by the
// end of the input), which the character-by-character code then takes; returns where it stopped.
std::size_t DecodeWholeGroups(const char* input, std::size_t i, std::size_t length, char* output,
                              std::size_t& produced) {
  // A local count: stores through output could otherwise alias it and be reloaded at every byte.
  std::size_t out = produced;
  for (; length - i >= kGroupSize; i += kGroupSize) {
    const int a = kTable[static_cast<uint8_t>(input[i])];
    const int b = kTable[static_cast<uint8_t>(input[i + 1])];
    const int c = kTable[static_cast<uint8_t>(input[i + 2])];
    const int d = kTable[static_cast<uint8_t>(input[i + 3])];
    if ((a | b | c | d) < 0) break;
    output[out] = static_cast<char>(a << 2 | b >> 4);
    output[out + 1] = static_cast<char>(b << 4 | c >> 2);
    output[out + 2] = static_cast<char>(c << 6 | d);
    out += 3;
  }
  produced = out;
  return i;
}

}  // namespace

int Base64Decoder::Start() {
  position_ = 0;
  partial_ = 0;
  pendingPadding_ = 0;
  return 0;
}

DecodeResult Base64Decoder::Decode(const char* input, std::size_t length, char* output) {
  DecodeResult result;
  for (std::size_t i = 0; i < length; ++i) {
    if (position_ == 0 && pendingPadding_ == 0) {
      i = DecodeWholeGroups(input, i, length, output, result.length);
      if (i == length) break;
    }
    const int8_t value = kTable[static_cast<uint8_t>(input[i])];
    if (value == kSkip) continue;
    if (value == kInvalid) {
      ++result.errors;
      continue;
    }
    if (value == kPad) {
      ++pendingPadding_;
      continue;
    }
    // Padding followed by more data was in the middle of the text.
    result.errors += pendingPadding_;
    pendingPadding_ = 0;
    const auto bits = static_cast<uint8_t>(value);
    switch (position_) {
      case 0:
        partial_ = static_cast<uint8_t>(bits << 2);
        break;
      case 1:
        output[result.length++] = static_cast<char>(partial_ | (bits >> 4));
        partial_ = static_cast<uint8_t>(bits << 4);
        break;
      case 2:
        output[result.length++] = static_cast<char>(partial_ | (bits >> 2));
        partial_ = static_cast<uint8_t>(bits << 6);
        break;
      default:
        output[result.length++] = static_cast<char>(partial_ | bits);
        break;
    }
    position_ = (position_ + 1) % 4;
  }
  return result;
}

int Base64Decoder::Finish() {
  const int errors = position_ == 1 ? 1 : 0;
  Start();
  return errors;
}

std::optional<std::string> DecodeBase64Exact(std::string_view text) {
  Base64Decoder decoder;
  std::string bytes;
  int errors = decoder.Decode(text, bytes);
  errors += decoder.Finish();
  if (errors != 0) return std::nullopt;
  return bytes;
}

}  // namespace tessel
