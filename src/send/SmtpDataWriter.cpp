// SPDX-License-Identifier: MIT
#include "send/SmtpDataWriter.h"

namespace tessel {

int SmtpDataWriter::PutData(std::string_view text) {
  out_.clear();
  for (char c : text) {
    if (c == '\n') {
      out_.push_back(c);
      lineLength_ = 0;
      continue;
    }
    // A CR is let through at the limit, so a line of exactly the limit keeps its own line end.
    if (lineLength_ > kSmtpLineLimit || (lineLength_ == kSmtpLineLimit && c != '\r')) {
      out_.append("\r\n");
      lineLength_ = 0;
    }
    // A line that starts with "." would otherwise be taken for, or lose a character to, the end of data.
    if (lineLength_ == 0 && c == '.') out_.push_back('.');
    out_.push_back(c);
    ++lineLength_;
  }
  if (out_.empty()) return 1;
  return sink_(out_) < 0 ? -1 : 1;
}

}  // namespace tessel
