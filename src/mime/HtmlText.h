// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tessel {

/// HTML (UTF-8) as readable plain text (UTF-8): tags removed, scripts, styles and comments dropped, block
/// elements as line breaks, white space collapsed outside <pre>, character references decoded (HTML5 named
/// references of common use and numeric ones), a link kept as "text <url>".
std::string HtmlToText(std::string_view html);

}  // namespace tessel
