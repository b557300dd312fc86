// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

namespace tessel {

/// The columns a character takes on a terminal or in a fixed-width font: 2 for East Asian wide and fullwidth
/// characters (Unicode Standard Annex #11), 0 for combining marks and zero-width characters, else 1.
std::size_t CharacterColumns(char32_t c);

/// The bytes of the longest start of a UTF-8 text that takes at most `columns` columns, in whole characters,
/// with the zero-width characters that follow it (so a combining mark stays with its letter). A byte that does
/// not start a well-formed sequence counts as one character of one column.
std::size_t Utf8PrefixForColumns(std::string_view text, std::size_t columns);

}  // namespace tessel
