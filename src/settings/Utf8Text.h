// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

namespace tessel {

/// Length of the UTF-8 sequence at text[at] (RFC 3629 section 4): 0 when it is not well-formed, -1 when it is
/// well-formed so far but the text ends inside it.
int Utf8SequenceLength(std::string_view text, std::size_t at);

/// How many bytes at the end of UTF-8 text belong to a character it ends inside of (0 when it ends after a
/// whole one); only the lead and continuation bytes are looked at, so the text is taken to be well-formed so far.
std::size_t Utf8CutLength(std::string_view text);

}  // namespace tessel
