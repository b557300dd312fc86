// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace tessel {

/// Most lines and bytes a greeting or a single reply (continuation lines included) may have.
inline constexpr int kReplyLineLimit = 1000;
inline constexpr size_t kReplyByteLimit = 65536;

/// Counts the lines of one reply against kReplyLineLimit and kReplyByteLimit.
class ReplyLimit {
 public:
  explicit ReplyLimit(int lines = kReplyLineLimit, size_t bytes = kReplyByteLimit) : lines_(lines), bytes_(bytes) {}
  /// Counts a line of length bytes; false once the reply has gone past a limit.
  bool Take(size_t length) {
    --lines_;
    exceeded_ = exceeded_ || length > bytes_;
    bytes_ = exceeded_ ? 0 : bytes_ - length;
    return lines_ >= 0 && !exceeded_;
  }

 private:
  int lines_;
  size_t bytes_;
  bool exceeded_ = false;
};

}  // namespace tessel
