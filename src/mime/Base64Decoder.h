// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mime/TransferDecoder.h"
#include "mime/VectorLevel.h"

namespace tessel {

/// Base64 decoder (RFC 1521 section 5.2). Blanks, tabs, CR and LF are skipped; any other byte outside the
/// alphabet counts one error and so does each "=" that is followed by more data; decoding goes on after errors.
class Base64Decoder final : public TransferDecoder {
 public:
  /// A decoder that uses at most `level` (lowered to what the processor runs); the bytes are the same at every level.
  explicit Base64Decoder(VectorLevel level = BestVectorLevel()) : level_(UsableVectorLevel(level)) {}

  int Start() override;
  DecodeResult Decode(const char* input, std::size_t length, char* output) override;
  /// One error when a single character of a group is left over (six bits that make no byte).
  int Finish() override;
  using TransferDecoder::Decode;

 private:
  int position_ = 0;        // 0-3 within the group of four characters
  uint8_t partial_ = 0;     // bits of the byte being built, already shifted into place
  int pendingPadding_ = 0;  // "=" seen since the last data character
  VectorLevel level_;
};

/// Decodes a whole base64 text; nullopt when it holds any error.
std::optional<std::string> DecodeBase64Exact(std::string_view text);

}  // namespace tessel
