// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tessel {

/// The text a received message's window shows: unless `showAllHeaders`, the header lines named by the
/// TabooHeaders setting are removed together with their continuation lines; the body stays as it is.
std::string ShownMessageText(std::string_view text, bool showAllHeaders);

/// The ShowAllHeaders setting (the window's default header mode; Shift while opening inverts it).
bool ShowAllHeadersSetting();

}  // namespace tessel
