// SPDX-License-Identifier: MIT
#include "net/Sasl.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <vector>

namespace tessel {

// Encodes and decodes base64 through OpenSSL and builds the responses of two login mechanisms on
// it. Each response is put together as raw bytes and encoded last by SaslBase64; a challenge goes
// through SaslUnbase64 first, so a malformed one ends as nullopt before a digest is computed.
// SaslBase64 reserves 4 characters for each started group of 3 bytes and one for the NUL that
// EVP_EncodeBlock adds: 5 bytes need 8 + 1.
std::string SaslBase64(std::string_view bytes) {
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), size_t(n));
}

std::optional<std::string> SaslUnbase64(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (text.size() % 4 != 0) return std::nullopt;
  // Four characters hold at most three bytes, so 8 give 6; the extra byte keeps the buffer
  // non-empty for an empty text.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as decoded zero bytes.
  size_t padding = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++padding;
  return std::string(reinterpret_cast<const char*>(out.data()), size_t(n) - padding);
}

std::string SaslPlain(std::string_view user, std::string_view password) {
  std::string message;
  // Pushed as a character, because appending the literal "\0" would stop at its NUL and add
  // nothing.
  message.push_back('\0');
  message.append(user);
  message.push_back('\0');
  message.append(password);
  return SaslBase64(message);
}

std::optional<std::string> SaslCramMd5(std::string_view user, std::string_view password, std::string_view challenge) {
  std::optional<std::string> text = SaslUnbase64(challenge);
  if (!text) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_md5(), password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(text->data()),
       text->size(), digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string response(user);
  response.push_back(' ');
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, in lower case: the byte 0x3A becomes "3a", and the 16 bytes of an MD5
    // digest become 32 digits.
    response.push_back(kHex[digest[i] >> 4]);
    response.push_back(kHex[digest[i] & 0xF]);
  }
  return SaslBase64(response);
}

}  // namespace tessel
