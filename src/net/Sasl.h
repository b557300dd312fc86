// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessel {

/// Base64 of bytes, without line breaks (RFC 4648, section 4).
std::string SaslBase64(std::string_view bytes);
/// The bytes of a base64 text; nullopt when it is not base64.
std::optional<std::string> SaslUnbase64(std::string_view text);
/// The PLAIN response (RFC 4616): base64 of NUL, the user, NUL, the password.
std::string SaslPlain(std::string_view user, std::string_view password);
/// The CRAM-MD5 response (RFC 2195) to a base64 challenge: base64 of the user, a blank and the hex HMAC-MD5
/// of the challenge keyed with the password; nullopt for a challenge that is not base64.
std::optional<std::string> SaslCramMd5(std::string_view user, std::string_view password, std::string_view challenge);

}  // namespace tessel
