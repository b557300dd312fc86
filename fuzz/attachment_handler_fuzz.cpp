// SPDX-License-Identifier: MIT
// Attachment parts in any transfer encoding: the handler must survive any lines, leave no file open, keep the
// progress bars balanced and never write more bytes than the part held.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "DecoderFuzzOutput.h"
#include "mime/AttachmentHandler.h"
#include "mime/HeaderState.h"
#include "settings/AsciiText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kEncodings[] = {"base64", "quoted-printable", "7bit"};
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::unique_ptr<tessel::TransferDecoder> decoder = tessel::MakeTransferDecoder(kEncodings[data[0] % 3]);
  tessel::fuzz::DecoderFuzzOutput output;
  output.message = "header\r\n";
  tessel::HeaderState part;
  part.headerStart = 0;
  part.parameters = {{"name", std::string(body.substr(0, 40))}};
  {
    tessel::AttachmentHandler handler(output, decoder.get(), (data[0] & 8) != 0);
    if (handler.Begin(part, "subject", 1000)) {
      for (std::string_view line : tessel::SplitLines(body)) handler.Line(line);
      handler.End((data[0] & 4) != 0);
    }
  }
  tessel::fuzz::DecoderFuzzOutput::Check(!output.open && output.bars == 0 && output.file.size() <= body.size());
  return 0;
}
