// SPDX-License-Identifier: MIT
// application/applefile bodies: offsets and lengths come from the sender and must never make the saver crash,
// write more than the stream held, or leave a file open.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "DecoderFuzzOutput.h"
#include "mime/AppleFileSaver.h"
#include "settings/AsciiText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  tessel::fuzz::DecoderFuzzOutput output;
  tessel::AppleFileSaver saver(output, nullptr);
  if (!saver.Begin("fallback")) return 0;
  for (std::string_view line : tessel::SplitLines(stream)) saver.Line(line);
  saver.End(size % 2 == 0);
  tessel::fuzz::DecoderFuzzOutput::Check(!output.open && output.bars == 0 && output.files <= 1);
  tessel::fuzz::DecoderFuzzOutput::Check(output.file.size() <= size);
  return 0;
}
