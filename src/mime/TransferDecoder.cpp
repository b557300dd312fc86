// SPDX-License-Identifier: MIT
#include "mime/TransferDecoder.h"

#include "mime/Base64Decoder.h"
#include "mime/MimeStrings.h"
#include "mime/QpDecoder.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

int TransferDecoder::Decode(std::string_view input, std::string& output) {
  const std::size_t start = output.size();
  output.resize(start + input.size());
  const DecodeResult result = Decode(input.data(), input.size(), output.data() + start);
  output.resize(start + result.length);
  return result.errors;
}

std::unique_ptr<TransferDecoder> MakeTransferDecoder(std::string_view encoding) {
  if (SameNoCase(encoding, LoadString(mime_string::Base64Encoding))) return std::make_unique<Base64Decoder>();
  if (SameNoCase(encoding, LoadString(mime_string::QuotedPrintableEncoding))) return std::make_unique<QpDecoder>();
  return nullptr;
}

}  // namespace tessel
