// SPDX-License-Identifier: MIT
#include "mime/QpDecoder.h"

namespace tessel {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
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
