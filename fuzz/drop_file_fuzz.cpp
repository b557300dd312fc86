// SPDX-License-Identifier: MIT
// A drop file another program left for sending: the parser must survive any bytes, and what it takes must be
// pieces of the file: a To and a Subject text of one line each and the body as the file's end.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzFiles.h"
#include "app/DropFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = tessel::ParseDropFile(text);
  if (!message) return 0;
  using tessel::fuzz::Require;
  Require(message->to.find('\n') == std::string::npos && message->subject.find('\n') == std::string::npos);
  Require(text.find(message->to) != std::string_view::npos && text.find(message->subject) != std::string_view::npos);
  Require(message->to.size() + message->subject.size() + message->body.size() <= text.size());
  std::string_view prefix = text.substr(0, text.find('\0'));
  Require(prefix.size() >= message->body.size() &&
          prefix.substr(prefix.size() - message->body.size()) == message->body);
  return 0;
}
