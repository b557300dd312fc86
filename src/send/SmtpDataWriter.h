// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tessel {

/// Longest line PutData lets through before it breaks it (RFC 5321 section 4.5.3.1.6 allows 998 characters;
/// this leaves room for the stuffed dot).
inline constexpr int kSmtpLineLimit = 995;

/// The output routine of the message text: SMTP dot-stuffing (RFC 5321 section 4.5.2) and the line limit,
/// as an incremental filter in front of the connection's buffered output.
class SmtpDataWriter {
 public:
  /// `sink` takes the transformed bytes and returns 1, or a negative value on failure.
  explicit SmtpDataWriter(std::function<int(std::string_view)> sink) : sink_(std::move(sink)) {}

  /// Writes text; 1 or -1.
  int PutData(std::string_view text);
  /// The next text starts a line.
  void ResetLineState() { lineLength_ = 0; }
  /// Characters written since the last line feed.
  int LineState() const { return lineLength_; }

 private:
  bool Unchanged(std::string_view text, int& lineLength) const;

  std::function<int(std::string_view)> sink_;
  std::string out_;
  int lineLength_ = 0;
};

}  // namespace tessel
