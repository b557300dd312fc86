// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tessel {

/// What one decode step produced: the number of output bytes and the number of decoding errors found.
struct DecodeResult {
  std::size_t length = 0;
  int errors = 0;
};

/// A Content-Transfer-Encoding decoder (RFC 1521 section 5). Incremental: the state is kept between calls,
/// so the same bytes come out whatever the chunk sizes are.
class TransferDecoder {
 public:
  virtual ~TransferDecoder() = default;

  /// Resets the state for a new part; 0 when the decoder is ready, non-zero stops the part.
  virtual int Start() = 0;
  /// Decodes `length` bytes of input into output, which may be the input itself: a decoder never writes
  /// more bytes than it has read.
  virtual DecodeResult Decode(const char* input, std::size_t length, char* output) = 0;
  /// Ends the part; returns the errors of an incomplete sequence left over (bits that make no whole byte).
  virtual int Finish() = 0;

  /// Decodes input and appends the bytes to output; returns the number of errors.
  int Decode(std::string_view input, std::string& output);
};

/// The decoder for a Content-Transfer-Encoding value ("base64" or "quoted-printable", without regard to case);
/// nullptr for any other encoding, whose bytes are taken as they are.
std::unique_ptr<TransferDecoder> MakeTransferDecoder(std::string_view encoding);

}  // namespace tessel
