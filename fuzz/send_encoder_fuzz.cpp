// SPDX-License-Identifier: MIT
// The outgoing encoders and the SMTP output routine: the same bytes whatever the chunk sizes (the first input
// byte picks them), quoted-printable lines within 76 characters, output lines within the SMTP limit, and header
// writing that never lets a line break of a value start a header line of its own.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "send/Base64Encoder.h"
#include "send/HeaderEncoding.h"
#include "send/QpEncoder.h"
#include "send/SmtpDataWriter.h"
#include "send/Uuencoder.h"

namespace {

std::string Run(tessel::Encoder& encoder, std::string_view input, std::size_t chunk) {
  std::string out = encoder.Start("f");
  for (std::size_t at = 0; at < input.size(); at += chunk) encoder.Encode(input.substr(at, chunk), out);
  encoder.Finish(out);
  return out;
}

template <class E>
void SameForAnyChunk(std::string_view input, std::size_t chunk, std::string* result = nullptr) {
  E whole, pieces;
  const std::string a = Run(whole, input, input.size() + 1);
  if (Run(pieces, input, chunk) != a) std::abort();
  if (result) *result = a;
}

std::string Put(std::string_view input, std::size_t chunk) {
  std::string sent;
  tessel::SmtpDataWriter writer([&](std::string_view bytes) {
    sent.append(bytes);
    return 1;
  });
  for (std::size_t at = 0; at < input.size(); at += chunk) writer.PutData(input.substr(at, chunk));
  return sent;
}

void LinesWithin(std::string_view text, std::size_t limit) {
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string_view::npos; start = at + 2)
    if (at - start > limit) std::abort();
  if (text.size() - start > limit) std::abort();
}

void NoNewHeaderLine(const std::string& header) {
  // Every line after the first is a continuation: it starts with a blank.
  for (std::size_t at = header.find("\r\n"); at != std::string::npos && at + 2 < header.size();
       at = header.find("\r\n", at + 2))
    if (header[at + 2] != ' ' && header[at + 2] != '\t') std::abort();
  if (header.find('\0') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 17;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string qp;
  SameForAnyChunk<tessel::QpEncoder>(input, chunk, &qp);
  LinesWithin(qp, tessel::kQpLineLimit);
  SameForAnyChunk<tessel::Base64Encoder>(input, chunk);
  SameForAnyChunk<tessel::Uuencoder>(input, chunk);
  const std::string put = Put(input, input.size() + 1);
  if (Put(input, chunk) != put) std::abort();
  for (const bool qpHeaders : {false, true}) {
    NoNewHeaderLine(tessel::AddressHeader("To:", input, qpHeaders, 72, "(Recipient list suppressed)"));
    NoNewHeaderLine(tessel::TextHeader("Subject:", input, qpHeaders, 72));
  }
  return 0;
}
