// SPDX-License-Identifier: MIT
#include "settings/AsciiText.h"

#include <algorithm>

namespace tessel {
namespace {

// Compares, trims and splits text by fixed ASCII rules, independent of the locale. Comparisons
// fold both sides through LowerAscii, and the trimming functions share TrimWhere with different
// predicates. Trimming and line splitting return views into the caller's text, which must outlive
// them, while LowerCase and WithCrLf return new strings.
constexpr int kHexLetterValue = 10;

template <typename Predicate>
std::string_view TrimWhere(std::string_view text, Predicate trimmed) {
  while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool HasExtensionNoCase(std::string_view name, std::string_view extension) {
  // The strict comparison demands a stem: ".mbx" alone does not have the extension ".mbx".
  return name.size() > extension.size() && EqualNoCase(name.substr(name.size() - extension.size()), extension);
}

int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes from 0x80 up sort after ASCII even where char is signed.
    const auto x = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto y = static_cast<unsigned char>(LowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // With equal common parts the shorter text comes first.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + kHexLetterValue;
  if (c >= 'a' && c <= 'f') return c - 'a' + kHexLetterValue;
  return -1;
}

std::string_view TrimBlanks(std::string_view text) { return TrimWhere(text, IsBlank); }

std::string_view TrimWhiteSpace(std::string_view text) { return TrimWhere(text, IsWhiteSpace); }

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "a\nb\r\n" becomes "a\r\nb\r\n". The look back stays within this text, so a CR that ended an
    // earlier piece is not seen.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

std::string_view TakeLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  // An empty text gives an empty line and stays empty, so loops must test for the end themselves.
  const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
  const std::string_view line = text.substr(0, length);
  text.remove_prefix(length);
  return line;
}

// "a\nb" gives "a\n" and "b"; a final LF adds no empty line after it.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) lines.push_back(TakeLine(text));
  return lines;
}

}  // namespace tessel
