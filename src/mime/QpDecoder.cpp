// SPDX-License-Identifier: MIT
#include "mime/QpDecoder.h"

#include <array>
#include <cstdint>

namespace tessel {
namespace {

constexpr std::array<int8_t, 256> MakeHexTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
  return table;
}

constexpr std::array<int8_t, 256> kHexTable = MakeHexTable();

int HexValue(char c) { return kHexTable[static_cast<uint8_t>(c)]; }

// Fast path of the normal state: plain bytes are copied and "=" with two hexadecimal digits is decoded on
// the spot. Stops at the end or at an "=" the state machine must see (a soft line break, a bad pair, a pair
// cut off by the end of the input); returns where it stopped. Output never runs ahead of the input.
std::size_t DecodePlainRun(const char* input, std::size_t i, std::size_t length, char* output, std::size_t& produced) {
  constexpr std::size_t kEscapeSize = 3;
  // A local count: stores through output could otherwise alias it and be reloaded at every byte.
  std::size_t out = produced;
  while (i < length) {
    const char c = input[i];
    if (c != '=') {
      output[out++] = c;
      ++i;
      continue;
    }
    if (length - i < kEscapeSize) break;
    const int high = HexValue(input[i + 1]);
    const int low = HexValue(input[i + 2]);
    if (high < 0 || low < 0) break;
    output[out++] = static_cast<char>(high * 16 + low);
    i += kEscapeSize;
  }
  produced = out;
  return i;
}

}  // namespace

int QpDecoder::Start() {
  state_ = State::Normal;
  kept_ = 0;
  return 0;
}

DecodeResult QpDecoder::Decode(const char* input, std::size_t length, char* output) {
  DecodeResult result;
  for (std::size_t i = 0; i < length; ++i) {
    if (state_ == State::Normal) {
      i = DecodePlainRun(input, i, length, output, result.length);
      if (i == length) break;
    }
    const char c = input[i];
    switch (state_) {
      case State::Normal:
        if (c == '=') {
          state_ = State::AfterEquals;
        } else {
          output[result.length++] = c;
        }
        break;
      case State::AfterEquals:
        // "=" CR LF is a soft line break (RFC 1521 section 5.1, rule 5).
        if (c == '\n') {
          state_ = State::Normal;
        } else if (c != '\r') {
          kept_ = c;
          state_ = State::AfterFirstDigit;
        }
        break;
      case State::AfterFirstDigit: {
        const int high = HexValue(kept_);
        const int low = HexValue(c);
        if (high < 0 || low < 0) {
          ++result.errors;
        } else {
          output[result.length++] = static_cast<char>(high * 16 + low);
        }
        state_ = State::Normal;
        break;
      }
    }
  }
  return result;
}

int QpDecoder::Finish() {
  const int errors = state_ == State::AfterFirstDigit ? 1 : 0;
  Start();
  return errors;
}

}  // namespace tessel
