// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessel {

/// The lower-case form of an ASCII letter; every other byte as it is. Header names, keywords and file names
/// compare this way whatever the locale.
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// True for the blanks of a line: space and tab.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

/// True for white space as mail headers know it: space, tab, CR and LF.
constexpr bool IsWhiteSpace(char c) { return IsBlank(c) || c == '\r' || c == '\n'; }

/// Lower-case copy of a text (ASCII letters only), for comparisons without regard to case.
std::string LowerCase(std::string_view text);

/// True when both texts are the same but for the case of ASCII letters.
bool EqualNoCase(std::string_view a, std::string_view b);

/// True when text begins with prefix, without regard to the case of ASCII letters (an empty prefix always matches).
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

/// True when a file name has a stem and ends with the extension (such as ".mbx"), without regard to case.
bool HasExtensionNoCase(std::string_view name, std::string_view extension);

/// Orders two texts byte by byte without regard to the case of ASCII letters: negative, 0 or positive.
int CompareNoCase(std::string_view a, std::string_view b);

/// The value of a hexadecimal digit (either case), or -1 for any other character.
int HexDigitValue(char c);

/// The text without the blanks (spaces and tabs) at either end.
std::string_view TrimBlanks(std::string_view text);

/// The text without the white space (spaces, tabs, CR and LF) at either end.
std::string_view TrimWhiteSpace(std::string_view text);

/// The text with a CR put before each LF that has none, as stored mail and address books keep their lines.
std::string WithCrLf(std::string_view text);

/// Takes the next line from the front of `text`: up to and with its LF, or all that is left when no LF follows.
std::string_view TakeLine(std::string_view& text);

/// The lines of `text`, each with its line end.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace tessel
