// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tessel {

/// Appends ISO-2022-JP text (RFC 1468) as UTF-8 when it keeps to US-ASCII and JIS X 0208 (the escapes
/// ESC ( B and ESC $ B), as the C library's converter reads it. False, with nothing appended, for any other
/// text (JIS-Roman, the 1978 set, damaged sequences), which is left to that converter.
bool AppendIso2022JpAsUtf8(std::string& out, std::string_view bytes);

}  // namespace tessel
