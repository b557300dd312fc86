// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "send/Encoder.h"

namespace tessel {

/// Characters on one line of base64 output.
inline constexpr int kBase64LineLength = 76;

/// Base64 encoder (RFC 2045 section 6.8): lines of 76 characters ended by CR LF; the last line has no line
/// end of its own.
class Base64Encoder : public Encoder {
 public:
  void Encode(std::string_view in, std::string& out) override;
  void Finish(std::string& out) override;

 private:
  void Group(const unsigned char* bytes, int count, std::string& out);

  unsigned char held_[3] = {};
  int heldCount_ = 0;
  int lineLength_ = 0;
};

}  // namespace tessel
