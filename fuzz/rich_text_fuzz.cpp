// SPDX-License-Identifier: MIT
// Richtext and enriched bodies: the converter must survive any bytes and give the same text whole or in two
// pieces.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mime/RichTextConverter.h"

namespace {

std::string Convert(tessel::RichTextConverter::Kind kind, std::string_view text, std::size_t split) {
  tessel::RichTextConverter converter(kind);
  std::string out;
  converter.Convert(text.substr(0, split), out);
  converter.Convert(text.substr(split), out);
  converter.Finish(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = text.empty() ? 0 : data[0] % (text.size() + 1);
  for (auto kind : {tessel::RichTextConverter::Kind::Richtext, tessel::RichTextConverter::Kind::Enriched}) {
    if (Convert(kind, text, text.size()) != Convert(kind, text, split)) std::abort();
  }
  return 0;
}
