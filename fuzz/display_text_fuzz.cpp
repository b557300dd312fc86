// SPDX-License-Identifier: MIT
// What the windows show of stored mail: whatever the stored bytes, header and message texts come out as
// well-formed UTF-8, a header value gains no line break it did not have, HTML turns into UTF-8 text, and a
// message shows the same at every vector level.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mime/Charset.h"
#include "mime/DisplayText.h"
#include "mime/HtmlText.h"
#include "store/Summary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string header = tessel::DisplayHeaderText(text);
  if (!tessel::IsValidUtf8(header)) std::abort();
  const bool hadBreaks = text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  if (!hadBreaks && header.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
  // A summary's fields, which may end inside an encoded word, read the same way.
  tessel::CSummary summary;
  summary.SetSubject(text);
  summary.SetWho(text.substr(text.size() / 2));
  if (!tessel::IsValidUtf8(tessel::DisplaySubject(summary)) || !tessel::IsValidUtf8(tessel::DisplayWho(summary)))
    std::abort();
  for (auto mode : {tessel::DisplayMode::Readable, tessel::DisplayMode::Whole}) {
    const std::string shown = tessel::DisplayMessageText(text, mode);
    if (!tessel::IsValidUtf8(shown)) std::abort();
    if (shown != tessel::DisplayMessageText(text, mode, true, tessel::VectorLevel::Scalar)) std::abort();
    // AVX2 has a scan of its own, which processors with AVX-512 would not run otherwise.
    if (shown != tessel::DisplayMessageText(text, mode, true, tessel::VectorLevel::Avx2)) std::abort();
  }
  if (!tessel::IsValidUtf8(tessel::HtmlToText(tessel::CharsetToUtf8(text, "")))) std::abort();
  return 0;
}
