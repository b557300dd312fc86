// SPDX-License-Identifier: MIT
// Message text with BinHex blocks: the scan must survive any lines, keep the progress bars balanced and leave
// no attachment file open; the stream decoder must give the same result whole or in two pieces.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "DecoderFuzzOutput.h"
#include "mime/BinHexDecoder.h"
#include "mime/BinHexScan.h"
#include "settings/AsciiText.h"

namespace {

struct Collector : tessel::BinHexDecoder::Listener {
  std::string data;
  bool OnHeader(const tessel::BinHexHeader&) override { return true; }
  bool OnData(std::string_view bytes) override {
    data += bytes;
    return true;
  }
};

std::string DecodeSplit(std::string_view text, std::size_t split) {
  tessel::BinHexDecoder decoder;
  Collector collector;
  decoder.Start();
  const std::size_t used = decoder.Feed(text.substr(0, split), collector);
  if (used == split) decoder.Feed(text.substr(split), collector);
  // The bytes of a failed block are thrown away with its file; only a good block's bytes must agree.
  if (decoder.status() != tessel::BinHexDecoder::Status::Succeeded) collector.data.clear();
  return collector.data + static_cast<char>(decoder.status());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = text.empty() ? 0 : data[0] % (text.size() + 1);
  if (DecodeSplit(text, text.size()) != DecodeSplit(text, split)) std::abort();

  tessel::fuzz::DecoderFuzzOutput output;
  {
    tessel::BinHexScan scan(output);
    for (std::string_view line : tessel::SplitLines(text))
      if (scan.Line(line)) output.WriteMessage(line);
    scan.Finish();
  }
  tessel::fuzz::DecoderFuzzOutput::Check(!output.open && output.bars == 0);
  return 0;
}
