// SPDX-License-Identifier: MIT
#include "send/TextColumns.h"

#include <algorithm>
#include <iterator>

namespace tessel {
namespace {

// Measures UTF-8 text in display columns and finds where to cut it to fit a given number of them.
// Utf8PrefixForColumns walks the text, takes one character at a time from DecodeAt, asks
// CharacterColumns for its width and adds that to a running sum. CharacterColumns looks the code
// point up in two constant tables through InRanges, whose binary search needs them sorted and free
// of overlaps within a table.
struct Range {
  char32_t first;
  char32_t last;
};

// Combining marks and format characters that take no column of their own.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0x1F3FB, 0x1F3FF}, {0xE0100, 0xE01EF},
};

// East Asian wide and fullwidth characters: Hangul, the CJK scripts and symbols, Yi, fullwidth forms, and the
// emoji shown two columns wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool InRanges(const Range (&ranges)[N], char32_t c) {
  // Finds the first range that starts after c, so only the one before it can hold c. For 0x0301 in
  // kZeroWidth that is 0x0300 to 0x036F, a match; 0x0400 lands on the same range but lies past its
  // end.
  const auto* it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                    [](char32_t value, const Range& range) { return value < range.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

// The character at the start of `text` (RFC 3629) and its bytes; a byte that does not start a well-formed
// sequence is one character by itself.
char32_t DecodeAt(std::string_view text, std::size_t& bytes) {
  const auto lead = static_cast<unsigned char>(text[0]);
  // Set before any check, so that each early return of the lead byte consumes exactly one byte.
  bytes = 1;
  if (lead < 0x80) return lead;
  std::size_t length = 0;
  char32_t c = 0;
  char32_t lowest = 0;
  // Continuation bytes, 0xC0, 0xC1 and leads above 0xF4 match no branch and leave length 0.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, c = lead & 0x1F, lowest = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, c = lead & 0x0F, lowest = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, c = lead & 0x07, lowest = 0x10000;
  if (length == 0 || text.size() < length) return lead;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return lead;
    // The bytes E4 B8 AD give 0x4, then 0x138, then 0x4E2D.
    c = (c << 6) | (next & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 yields 0, below 0x800), surrogates and values beyond Unicode.
  if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return lead;
  bytes = length;
  return c;
}

}  // namespace

std::size_t CharacterColumns(char32_t c) {
  if (c < 0x300) return 1;
  // Must come before the wide test: 0x1F3FB to 0x1F3FF are in both tables and have to count 0.
  if (InRanges(kZeroWidth, c)) return 0;
  return InRanges(kWide, c) ? 2 : 1;
}

std::size_t Utf8PrefixForColumns(std::string_view text, std::size_t columns) {
  std::size_t at = 0;
  std::size_t used = 0;
  while (at < text.size()) {
    std::size_t bytes = 1;
    const char32_t c = DecodeAt(text.substr(at), bytes);
    const std::size_t width = CharacterColumns(c);
    // A zero-width character still passes when the columns are used up. A wide one with a single
    // column left stops the walk, so the result can be 0 for a text that is not empty.
    if (used + width > columns) break;
    used += width;
    at += bytes;
  }
  return at;
}

}  // namespace tessel
