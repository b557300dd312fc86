// SPDX-License-Identifier: MIT
#include "send/Base64Encoder.h"

namespace tessel {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kGroupBytes = 3;

}  // namespace

void Base64Encoder::Encode(std::string_view in, std::string& out) {
  for (char c : in) {
    held_[heldCount_++] = static_cast<unsigned char>(c);
    if (heldCount_ == kGroupBytes) {
      Group(held_, kGroupBytes, out);
      heldCount_ = 0;
    }
  }
}

void Base64Encoder::Finish(std::string& out) {
  if (heldCount_ == 0) return;
  for (int i = heldCount_; i < kGroupBytes; ++i) held_[i] = 0;
  Group(held_, heldCount_, out);
  heldCount_ = 0;
}

void Base64Encoder::Group(const unsigned char* bytes, int count, std::string& out) {
  if (lineLength_ >= kBase64LineLength) {
    out.append("\r\n");
    lineLength_ = 0;
  }
  const unsigned value = (bytes[0] << 16) | (bytes[1] << 8) | bytes[2];
  out.push_back(kAlphabet[(value >> 18) & 0x3F]);
  out.push_back(kAlphabet[(value >> 12) & 0x3F]);
  out.push_back(count > 1 ? kAlphabet[(value >> 6) & 0x3F] : '=');
  out.push_back(count > 2 ? kAlphabet[value & 0x3F] : '=');
  lineLength_ += 4;
}

}  // namespace tessel
