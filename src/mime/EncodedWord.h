// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tessel {

/// Decodes the encoded words of one header line (RFC 1522): words in "iso-8859-1" with the encoding B or Q
/// are replaced by their text, and white space between two adjacent decoded words is removed. Words in other
/// character sets, and B words with any base64 error, are left as they are. CR, LF and NUL bytes that a
/// word decodes to become blanks, so a header value can never break the stored message's line structure.
std::string DecodeEncodedWords(std::string_view line);
/// The text of a Q-encoded word (RFC 2047 section 4.2): "_" is a blank, "=" and two hexadecimal digits a byte;
/// a "=" too close to the end to carry two digits is text.
std::string DecodeQText(std::string_view text);

}  // namespace tessel
