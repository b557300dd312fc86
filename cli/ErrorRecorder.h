// SPDX-License-Identifier: MIT
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace tessel::cli {

/// A stream buffer that passes everything on to another one and keeps a copy, so that what a run said on standard
/// error can be repeated in its --json error document.
class ErrorRecorder final : public std::streambuf {
 public:
  explicit ErrorRecorder(std::streambuf* target) : target_(target) {}

  /// Everything written so far.
  const std::string& Recorded() const { return recorded_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  std::streambuf* target_;
  std::string recorded_;
};

/// The text of a --json error document from what was said on standard error: the lines without the trailing line
/// end; `fallback` when nothing was said.
std::string ErrorText(const std::string& recorded, const std::string& fallback);

}  // namespace tessel::cli
