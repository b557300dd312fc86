// SPDX-License-Identifier: MIT
// Base64 and quoted-printable bodies from any sender: decoding must survive any bytes, never grow the data,
// and give the same bytes and errors whether the input comes whole or in pieces, in place or into a separate
// buffer, and whichever vector instructions the decoder uses.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "mime/Base64Decoder.h"
#include "mime/QpDecoder.h"
#include "mime/VectorLevel.h"

namespace {

struct Decoded {
  std::string bytes;
  int errors = 0;

  bool operator==(const Decoded&) const = default;
};

// Feeds the input in pieces of `chunk` bytes (the first piece `split` bytes when split is not 0), each in a
// buffer of exactly its size so that a store past its end is caught.
Decoded DecodeInPieces(tessel::TransferDecoder& decoder, std::string_view input, std::size_t split,
                       std::size_t chunk, bool inPlace) {
  Decoded result;
  decoder.Start();
  std::size_t at = 0;
  while (at < input.size()) {
    const std::size_t size = std::min(at == 0 && split != 0 ? split : chunk, input.size() - at);
    auto buffer = std::make_unique<char[]>(size);
    auto separate = std::make_unique<char[]>(size);
    std::memcpy(buffer.get(), input.data() + at, size);
    char* output = inPlace ? buffer.get() : separate.get();
    const tessel::DecodeResult step = decoder.Decode(buffer.get(), size, output);
    if (step.length > size) std::abort();
    if (!inPlace && std::memcmp(buffer.get(), input.data() + at, size) != 0) std::abort();
    result.bytes.append(output, step.length);
    result.errors += step.errors;
    at += size;
  }
  result.errors += decoder.Finish();
  return result;
}

template <typename Decoder>
void Check(std::string_view input, std::size_t split, std::size_t chunk) {
  Decoder scalar(tessel::VectorLevel::Scalar);
  Decoder best;
  const Decoded whole = DecodeInPieces(scalar, input, 0, input.size() + 1, false);
  if (whole.bytes.size() > input.size()) std::abort();
  if (!(DecodeInPieces(best, input, 0, input.size() + 1, true) == whole)) std::abort();
  if (!(DecodeInPieces(best, input, 0, input.size() + 1, false) == whole)) std::abort();
  if (!(DecodeInPieces(best, input, split, chunk, true) == whole)) std::abort();
  if (!(DecodeInPieces(scalar, input, split, chunk, false) == whole)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t split = data[0] % (input.size() + 1);
  const std::size_t chunk = 1 + data[1] % 100;
  Check<tessel::Base64Decoder>(input, split, chunk);
  Check<tessel::QpDecoder>(input, split, chunk);
  return 0;
}
