// SPDX-License-Identifier: MIT
#include "send/SmtpDataWriter.h"

namespace tessel {

// True when the text can go out as it is: no line starts with "." and none grows beyond the limit.
bool SmtpDataWriter::Unchanged(std::string_view text, int& lineLength) const {
  int length = lineLength;
  std::size_t at = 0;
  while (at < text.size()) {
    if (length == 0 && text[at] == '.') return false;
    const std::size_t lineEnd = text.find('\n', at);
    const std::size_t end = lineEnd == std::string_view::npos ? text.size() : lineEnd;
    if (static_cast<std::size_t>(length) + (end - at) > static_cast<std::size_t>(kSmtpLineLimit)) return false;
    if (lineEnd == std::string_view::npos) {
      length += static_cast<int>(end - at);
      break;
    }
    length = 0;
    at = lineEnd + 1;
  }
  lineLength = length;
  return true;
}

int SmtpDataWriter::PutData(std::string_view text) {
  if (text.empty()) return 1;
  int length = lineLength_;
  if (Unchanged(text, length)) {
    lineLength_ = length;
    return sink_(text) < 0 ? -1 : 1;
  }
  out_.clear();
  out_.reserve(text.size() + text.size() / 64 + 8);
  while (!text.empty()) {
    // A line that starts with "." would otherwise be taken for, or lose a character to, the end of data.
    if (lineLength_ == 0 && text.front() == '.') out_.push_back('.');
    const std::size_t room = lineLength_ < kSmtpLineLimit ? static_cast<std::size_t>(kSmtpLineLimit - lineLength_) : 0;
    const std::size_t lineEnd = text.find('\n');
    if (lineEnd != std::string_view::npos && lineEnd <= room) {
      out_.append(text.data(), lineEnd + 1);
      text.remove_prefix(lineEnd + 1);
      lineLength_ = 0;
      continue;
    }
    const std::size_t take = std::min(room, text.size());
    out_.append(text.data(), take);
    text.remove_prefix(take);
    lineLength_ += static_cast<int>(take);
    if (text.empty()) break;
    // At the limit: a CR is let through, so a line of exactly the limit keeps its own line end.
    if (text.front() == '\r' && lineLength_ == kSmtpLineLimit) {
      out_.push_back('\r');
      text.remove_prefix(1);
      ++lineLength_;
      if (!text.empty() && text.front() == '\n') continue;
      if (text.empty()) break;
    }
    out_.append("\r\n", 2);
    lineLength_ = 0;
  }
  if (out_.empty()) return 1;
  return sink_(out_) < 0 ? -1 : 1;
}

}  // namespace tessel
