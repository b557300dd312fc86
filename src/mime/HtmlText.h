// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tessel {

/// HTML (UTF-8) as readable plain text (UTF-8): tags removed, scripts, styles and comments dropped, block
/// elements as line breaks, white space collapsed outside <pre>, character references decoded (HTML5 named
/// references of common use and numeric ones), a link kept as "text <url>".
std::string HtmlToText(std::string_view html);

/// The charset an HTML text names for itself near its start (its first 4096 bytes, comments skipped), in a
/// <meta charset="..."> or a <meta http-equiv="Content-Type" content="text/html; charset=..."> element, as
/// browsers read it; a UTF-16 label counts as UTF-8 (the text was read as ASCII to find it). Empty when none.
std::string HtmlMetaCharset(std::string_view html);

}  // namespace tessel
