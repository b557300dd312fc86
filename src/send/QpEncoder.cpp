// SPDX-License-Identifier: MIT
#include "send/QpEncoder.h"

namespace tessel {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsBlank(unsigned char byte) { return byte == ' ' || byte == '\t'; }
bool IsLineEnd(unsigned char byte) { return byte == '\r' || byte == '\n'; }
bool IsLiteral(unsigned char byte) { return (byte >= '!' && byte <= '<') || (byte >= '>' && byte <= '~'); }

}  // namespace

void QpEncoder::Encode(std::string_view in, std::string& out) {
  for (char c : in) Byte(static_cast<unsigned char>(c), out);
}

void QpEncoder::Finish(std::string& out) {
  if (crHeld_) {
    crHeld_ = false;
    Triple('\r', out);
  }
  if (!blankHeld_) return;
  if (word_.empty()) {
    // A blank at the very end would be lost by readers that strip trailing white space.
    blankHeld_ = false;
    Triple(static_cast<unsigned char>(blank_), out);
    return;
  }
  ReleaseBlank(out);
}

void QpEncoder::Byte(unsigned char byte, std::string& out) {
  if (crHeld_) {
    crHeld_ = false;
    if (byte == '\n') {
      out.append("\r\n");
      column_ = 0;
      return;
    }
    Triple('\r', out);
  }
  if (blankHeld_) {
    if (word_.empty() && IsLineEnd(byte)) {
      blankHeld_ = false;
      Triple(static_cast<unsigned char>(blank_), out);
    } else if (IsBlank(byte) || IsLineEnd(byte)) {
      ReleaseBlank(out);
    } else {
      word_.push_back(static_cast<char>(byte));
      // Once the word cannot fit on this line the break goes before the blank; no need to wait any longer.
      if (column_ + 1 + static_cast<int>(word_.size()) >= kQpLineLimit) ReleaseBlank(out);
      return;
    }
  }
  if (IsBlank(byte)) {
    blankHeld_ = true;
    blank_ = static_cast<char>(byte);
    return;
  }
  if (byte == '\n') {
    // A bare LF is a line end too; the encoded text has canonical CR LF line ends only (RFC 2045 6.7 rule 4).
    out.append("\r\n");
    column_ = 0;
  } else if (byte == '\r') {
    crHeld_ = true;
  } else if (IsLiteral(byte)) {
    Literal(static_cast<char>(byte), out);
  } else {
    Triple(byte, out);
  }
}

void QpEncoder::ReleaseBlank(std::string& out) {
  blankHeld_ = false;
  const int distance = 1 + static_cast<int>(word_.size());
  if (column_ != 0 && column_ + distance >= kQpLineLimit) {
    out.append("=\r\n");
    column_ = 0;
  }
  Literal(blank_, out);
  std::string word;
  word.swap(word_);
  for (char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsLiteral(byte))
      Literal(c, out);
    else
      Triple(byte, out);
  }
}

void QpEncoder::SoftBreakIfNeeded(int width, std::string& out) {
  // Room is kept for the "=" of a soft break, so no line exceeds the limit.
  if (column_ + width > kQpLineLimit - 1) {
    out.append("=\r\n");
    column_ = 0;
  }
}

void QpEncoder::Literal(char byte, std::string& out) {
  SoftBreakIfNeeded(1, out);
  out.push_back(byte);
  ++column_;
}

void QpEncoder::Triple(unsigned char byte, std::string& out) {
  SoftBreakIfNeeded(3, out);
  out.push_back('=');
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0x0F]);
  column_ += 3;
}

}  // namespace tessel
