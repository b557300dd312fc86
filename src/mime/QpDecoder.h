// SPDX-License-Identifier: MIT
#pragma once

#include "mime/TransferDecoder.h"
#include "mime/VectorLevel.h"

namespace tessel {

/// Quoted-printable decoder (RFC 1521 section 5.1). "=" CR LF is a soft line break; "=" and two hexadecimal
/// digits (either case) give one byte; any other pair after "=" gives nothing and counts one error.
/// Trailing blanks are kept.
class QpDecoder final : public TransferDecoder {
 public:
  /// A decoder that uses at most `level` (lowered to what the processor runs); the bytes are the same at every level.
  explicit QpDecoder(VectorLevel level = BestVectorLevel()) : level_(UsableVectorLevel(level)) {}

  int Start() override;
  DecodeResult Decode(const char* input, std::size_t length, char* output) override;
  /// One error when the part ends after "=" and a single character.
  int Finish() override;
  using TransferDecoder::Decode;

 private:
  enum class State { Normal, AfterEquals, AfterFirstDigit };
  State state_ = State::Normal;
  char kept_ = 0;
  VectorLevel level_;
};

}  // namespace tessel
