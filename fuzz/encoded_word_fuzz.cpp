// SPDX-License-Identifier: MIT
// Header lines with encoded words: decoding must survive any bytes and never bring a line break or a NUL into
// a header that had none.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mime/EncodedWord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::string decoded = tessel::DecodeEncodedWords(line);
  const bool hadBreaks = line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  if (!hadBreaks && decoded.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
  return 0;
}
