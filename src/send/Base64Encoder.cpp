// SPDX-License-Identifier: MIT
#include "send/Base64Encoder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tessel {
namespace {

// Turns a byte stream that arrives in chunks of any size into base64 lines. Encode first completes
// a group left over from the previous call, then converts whole groups straight into the output
// and holds back the one or two bytes that remain; Finish pads those. Held bytes and line position
// carry over between calls, so the output does not depend on where the input was cut, and Finish
// must follow the last chunk.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kGroupBytes = 3;

// The two characters of every 12-bit value, so a group of three bytes takes two look-ups.
using PairTable = std::array<std::array<char, 2>, 4096>;
const PairTable& Pairs() {
  static const PairTable table = [] {
    PairTable t{};
    // For "Man" (0x4D616E) the upper 12 bits, 0x4D6, split into 19 and 22 and give "TW"; the lower
    // 12, 0x16E, give "Fu".
    for (unsigned v = 0; v < t.size(); ++v) t[v] = {kAlphabet[v >> 6], kAlphabet[v & 0x3F]};
    return t;
  }();
  return table;
}

}  // namespace

void Base64Encoder::Encode(std::string_view in, std::string& out) {
  std::size_t at = 0;
  while (heldCount_ > 0 && heldCount_ < kGroupBytes && at < in.size()) held_[heldCount_++] = static_cast<unsigned char>(in[at++]);
  if (heldCount_ == kGroupBytes) {
    Group(held_, kGroupBytes, out);
    heldCount_ = 0;
  }
  // Whole groups straight from the input into the output: the bulk of every attachment.
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t groups = (in.size() - at) / kGroupBytes;
  const std::size_t start = out.size();
  // Sized for the most that can be written: 19 groups fill a line, and the extra break covers a
  // line already begun or full. The unused tail is cut off after the loop.
  out.resize(start + groups * 4 + (groups / (kBase64LineLength / 4) + 1) * 2);
  char* write = out.data() + start;
  const PairTable& pairs = Pairs();
  for (std::size_t left = groups; left > 0;) {
    if (lineLength_ >= kBase64LineLength) {
      *write++ = '\r';
      *write++ = '\n';
      lineLength_ = 0;
    }
    // The rest of the current line in one run, without a line test per group.
    const std::size_t run = std::min<std::size_t>(left, static_cast<std::size_t>(kBase64LineLength - lineLength_) / 4);
    for (std::size_t g = 0; g < run; ++g, at += kGroupBytes, write += 4) {
      const unsigned value = (bytes[at] << 16) | (bytes[at + 1] << 8) | bytes[at + 2];
      std::memcpy(write, pairs[value >> 12].data(), 2);
      std::memcpy(write + 2, pairs[value & 0xFFF].data(), 2);
    }
    lineLength_ += static_cast<int>(run * 4);
    left -= run;
  }
  out.resize(static_cast<std::size_t>(write - out.data()));
  while (at < in.size()) held_[heldCount_++] = bytes[at++];
}

void Base64Encoder::Finish(std::string& out) {
  if (heldCount_ == 0) return;
  Group(held_, heldCount_, out);
  heldCount_ = 0;
}

void Base64Encoder::Group(const unsigned char* bytes, int count, std::string& out) {
  if (lineLength_ >= kBase64LineLength) {
    out.append("\r\n", 2);
    lineLength_ = 0;
  }
  // Absent bytes count as zero bits: the single byte "M" (0x4D) becomes "TQ==".
  const unsigned value = (bytes[0] << 16) | (count > 1 ? bytes[1] << 8 : 0) | (count > 2 ? bytes[2] : 0);
  const char group[4] = {kAlphabet[(value >> 18) & 0x3F], kAlphabet[(value >> 12) & 0x3F],
                         count > 1 ? kAlphabet[(value >> 6) & 0x3F] : '=', count > 2 ? kAlphabet[value & 0x3F] : '='};
  out.append(group, 4);
  lineLength_ += 4;
}

}  // namespace tessel
