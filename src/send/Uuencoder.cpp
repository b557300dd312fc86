// SPDX-License-Identifier: MIT
#include "send/Uuencoder.h"

#include "send/SendStrings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Turns a byte stream into uuencoded text, with Encode gathering input in line_ across calls, Line
// writing each full line, and Finish writing the partial rest before the closing lines.
constexpr char kZeroChar = '`';
constexpr int kOffset = 32;

// The mask keeps the low six bits, so Line can pass shifted values as they are.
char UuChar(unsigned value) {
  value &= 0x3F;
  return value == 0 ? kZeroChar : static_cast<char>(value + kOffset);
}

}  // namespace

std::string Uuencoder::Start(std::string_view fileName) {
  std::string text = "\r\n";
  text.append(LoadString(sendstr::kUuBegin));
  text.push_back(' ');
  text.append(fileName);
  text.append("\r\n");
  return text;
}

void Uuencoder::Encode(std::string_view in, std::string& out) {
  for (char c : in) {
    line_[count_++] = static_cast<unsigned char>(c);
    if (count_ == kUuLineBytes) Line(out);
  }
}

void Uuencoder::Finish(std::string& out) {
  if (count_ > 0) Line(out);
  out.push_back(kZeroChar);
  out.append("\r\n");
  out.append(LoadString(sendstr::kUuEnd));
  out.append("\r\n");
}

void Uuencoder::Line(std::string& out) {
  // Counts the real bytes without padding: 45 gives 'M', character 77.
  out.push_back(static_cast<char>(count_ + kOffset));
  // Fills the last group of three with zeros; 4 bytes become two groups, with line_[4] and
  // line_[5] cleared.
  for (int i = count_; i % 3 != 0; ++i) line_[i] = 0;
  for (int i = 0; i < count_; i += 3) {
    const unsigned value = (line_[i] << 16) | (line_[i + 1] << 8) | line_[i + 2];
    out.push_back(UuChar(value >> 18));
    out.push_back(UuChar(value >> 12));
    out.push_back(UuChar(value >> 6));
    out.push_back(UuChar(value));
  }
  out.append("\r\n");
  count_ = 0;
}

}  // namespace tessel
