// SPDX-License-Identifier: MIT
#include "mime/TransferDecoder.h"

#include "mime/Base64Decoder.h"
#include "mime/MimeStrings.h"
#include "mime/QpDecoder.h"
#include "settings/AsciiText.h"
#include "settings/StringTable.h"

namespace tessel {

// Appends in place: output grows by the input's size, enough because a decoder never writes more
// than it reads, and is then cut to the bytes produced. The input must not point into output,
// whose buffer the first resize may move.
int TransferDecoder::Decode(std::string_view input, std::string& output) {
  const std::size_t start = output.size();
  output.resize(start + input.size());
  const DecodeResult result = Decode(input.data(), input.size(), output.data() + start);
  output.resize(start + result.length);
  return result.errors;
}

std::unique_ptr<TransferDecoder> MakeTransferDecoder(std::string_view encoding) {
  if (EqualNoCase(encoding, LoadString(mime_string::Base64Encoding))) return std::make_unique<Base64Decoder>();
  if (EqualNoCase(encoding, LoadString(mime_string::QuotedPrintableEncoding))) return std::make_unique<QpDecoder>();
  return nullptr;
}

}  // namespace tessel
