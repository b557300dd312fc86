// SPDX-License-Identifier: MIT
#include "ErrorRecorder.h"

namespace tessel::cli {

// Copies each write into recorded_ before handing it to the target buffer, so the recording holds
// the text whatever the target then returns. ErrorText turns that recording into one message.
ErrorRecorder::int_type ErrorRecorder::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  recorded_ += traits_type::to_char_type(c);
  return target_->sputc(traits_type::to_char_type(c));
}

std::streamsize ErrorRecorder::xsputn(const char* text, std::streamsize count) {
  recorded_.append(text, static_cast<std::size_t>(count));
  return target_->sputn(text, count);
}

int ErrorRecorder::sync() { return target_->pubsync(); }

std::string ErrorText(const std::string& recorded, const std::string& fallback) {
  std::string text = recorded;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // "failed\r\n" gives "failed"; a recording of line ends alone gives the fallback.
  return text.empty() ? fallback : text;
}

}  // namespace tessel::cli
