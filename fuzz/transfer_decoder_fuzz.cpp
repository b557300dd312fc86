// SPDX-License-Identifier: MIT
// Base64 and quoted-printable bodies from any sender: decoding must survive any bytes, never grow the data,
// and give the same bytes whether the input comes whole or in two pieces.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mime/Base64Decoder.h"
#include "mime/QpDecoder.h"

namespace {

std::string DecodeSplit(tessel::TransferDecoder& decoder, std::string_view input, std::size_t split, int& errors) {
  std::string out;
  decoder.Start();
  errors = decoder.Decode(input.substr(0, split), out);
  errors += decoder.Decode(input.substr(split), out);
  errors += decoder.Finish();
  if (out.size() > input.size()) std::abort();
  return out;
}

void Check(tessel::TransferDecoder& decoder, std::string_view input, std::size_t split) {
  int wholeErrors = 0;
  int splitErrors = 0;
  const std::string whole = DecodeSplit(decoder, input, input.size(), wholeErrors);
  const std::string pieces = DecodeSplit(decoder, input, split, splitErrors);
  if (whole != pieces || wholeErrors != splitErrors) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = input.empty() ? 0 : data[0] % (input.size() + 1);
  tessel::Base64Decoder base64;
  tessel::QpDecoder qp;
  Check(base64, input, split);
  Check(qp, input, split);
  return 0;
}
