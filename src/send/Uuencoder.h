// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "send/Encoder.h"

namespace tessel {

/// Input bytes on one full uuencoded line.
inline constexpr int kUuLineBytes = 45;

/// The common uuencode form: "begin 600 name", lines of 45 bytes each led by their length character, a
/// grave accent for every 0 value, a closing "`" line and "end".
class Uuencoder : public Encoder {
 public:
  std::string Start(std::string_view fileName) override;
  void Encode(std::string_view in, std::string& out) override;
  void Finish(std::string& out) override;

 private:
  void Line(std::string& out);

  unsigned char line_[kUuLineBytes] = {};
  int count_ = 0;
};

}  // namespace tessel
