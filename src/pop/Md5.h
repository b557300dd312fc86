// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessel {

/// The MD5 message digest (RFC 1321), fed in pieces of any size.
class Md5 {
 public:
  using Digest = std::array<uint8_t, 16>;

  Md5();
  /// Adds bytes to the message.
  void Update(std::string_view bytes);
  /// Pads the message and returns its digest; the object must not be fed afterwards.
  Digest Finish();

  /// A digest as 32 lowercase hexadecimal digits.
  static std::string ToHex(const Digest& digest);
  /// The digest of text as 32 lowercase hexadecimal digits.
  static std::string Hex(std::string_view text);

 private:
  void Transform(const uint8_t* block);

  std::array<uint32_t, 4> state_;
  uint64_t length_ = 0;  ///< bytes fed so far
  std::array<uint8_t, 64> block_{};
};

}  // namespace tessel
