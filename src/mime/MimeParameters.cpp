// SPDX-License-Identifier: MIT
#include "mime/MimeParameters.h"

#include <algorithm>
#include <map>

#include "mime/Charset.h"
#include "mime/DisplayText.h"
#include "settings/AsciiText.h"

namespace tessel {
namespace {

// Continuations beyond this many sections are not joined (RFC 2231 sets no limit; a hostile header might).
constexpr int kMaxSections = 1000;

// Changes only A to Z, whatever the locale, and leaves bytes of UTF-8 sequences as they are.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present: "%41" gives 4 * 16 + 1 = 65, "A", while a "%4" at the end is
    // copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// One section of an RFC 2231 value: its number (-1 for "name*" alone) and whether it is percent-encoded.
struct Section {
  // Kept as it came, still percent-encoded; decoding waits until the sections are joined.
  std::string value;
  bool encoded = false;
};

}  // namespace

// Works through the value once with a single position, at, which the two lambdas below share and
// move forward.
ParsedMimeValue ParseMimeValue(std::string_view value) {
  ParsedMimeValue parsed;
  std::size_t at = 0;
  auto skipBlanks = [&] {
    while (at < value.size()) {
      if (value[at] == '(') {  // RFC 822 comment
        // Comments nest: in "(a(b)c)" the depth runs 1, 2, 1, 0 and the scan stops after the last
        // parenthesis. An unclosed comment takes the rest of the value.
        int depth = 0;
        for (; at < value.size(); ++at) {
          // A backslash quotes the byte after it, when there is one.
          if (value[at] == '\\' && at + 1 < value.size()) { ++at; continue; }
          if (value[at] == '(') ++depth;
          if (value[at] == ')' && --depth == 0) { ++at; break; }
        }
      } else if (value[at] == ' ' || value[at] == '\t' || value[at] == '\r' || value[at] == '\n') {
        ++at;
      } else {
        break;
      }
    }
  };
  // Stops before a stop byte or white space without consuming it, so the result may be empty and
  // the caller must check what follows.
  auto token = [&](std::string_view stops) {
    const std::size_t start = at;
    while (at < value.size() && stops.find(value[at]) == std::string_view::npos && value[at] != ' ' &&
           value[at] != '\t' && value[at] != '\r' && value[at] != '\n')
      ++at;
    return std::string(value.substr(start, at - start));
  };
  skipBlanks();
  parsed.type = Lower(token(";/"));
  skipBlanks();
  // A value without "/", such as "attachment; filename=x", leaves the subtype empty.
  if (at < value.size() && value[at] == '/') {
    ++at;
    skipBlanks();
    parsed.subtype = Lower(token(";"));
  }
  while (at < value.size()) {
    skipBlanks();
    if (at < value.size() && value[at] != ';') {
      // Text that belongs to no parameter: skip to the next ";".
      while (at < value.size() && value[at] != ';') ++at;
    }
    if (at >= value.size()) break;
    ++at;  // the ";"
    skipBlanks();
    MimeParameter parameter;
    parameter.name = Lower(token(";="));
    skipBlanks();
    // A name without "=" is dropped; the next pass goes on from here to the following ";".
    if (at >= value.size() || value[at] != '=' || parameter.name.empty()) continue;
    ++at;
    skipBlanks();
    if (at < value.size() && value[at] == '"') {
      // Inside quotes ";" and blanks belong to the value. A backslash is dropped and the byte
      // after it kept, even a quote, while line breaks from folding are left out.
      for (++at; at < value.size() && value[at] != '"'; ++at) {
        if (value[at] == '\\' && at + 1 < value.size()) ++at;
        if (value[at] == '\r' || value[at] == '\n') continue;
        parameter.value.push_back(value[at]);
      }
      if (at < value.size()) ++at;
    } else {
      parameter.value = token(";");
    }
    parsed.parameters.push_back(std::move(parameter));
  }
  return parsed;
}

// Collects the plain value and the numbered sections in any order, then prefers the sections and
// falls back to the plain value.
std::optional<std::string> DecodedParameter(const std::vector<MimeParameter>& parameters, std::string_view name) {
  const std::string wanted = Lower(name);
  std::map<int, Section> sections;
  const std::string* plain = nullptr;
  for (const auto& parameter : parameters) {
    const std::string key = Lower(parameter.name);
    if (key == wanted) {
      if (!plain) plain = &parameter.value;
      continue;
    }
    // The length check comes first so that the index of the "*" lies inside the key.
    if (key.size() <= wanted.size() || key.compare(0, wanted.size(), wanted) != 0 || key[wanted.size()] != '*')
      continue;
    std::string_view rest = std::string_view(key).substr(wanted.size() + 1);
    Section section;
    section.value = parameter.value;
    int number = -1;
    if (!rest.empty()) {
      // For "filename*1*" the rest is "1*": the last star marks percent-encoding and the number is
      // 1.
      section.encoded = rest.back() == '*';
      if (section.encoded) rest.remove_suffix(1);
      // At most four digits keeps stoi within range.
      if (rest.empty() || rest.size() > 4 || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      number = std::stoi(std::string(rest));
      if (number >= kMaxSections) continue;
    } else {
      section.encoded = true;  // "name*=" alone
    }
    // emplace keeps the first section when a number is repeated.
    sections.emplace(number, std::move(section));
  }
  if (sections.empty()) {
    if (!plain) return std::nullopt;
    return DisplayHeaderText(*plain);
  }
  // RFC 2231 section 3: the sections count from 0 without gaps; "name*" alone is a value of one section.
  std::string charset, joined;
  bool first = true;
  // The unnumbered form, stored under -1, wins over numbered sections. Otherwise joining stops at
  // the first gap: of 0, 1 and 3 only 0 and 1 are used.
  for (int n = sections.count(-1) ? -1 : 0;; ++n) {
    const auto found = sections.find(n);
    if (found == sections.end()) break;
    std::string_view value = found->second.value;
    if (found->second.encoded && first) {
      // RFC 2231 section 4: charset'language'text in the first section.
      const std::size_t quote = value.find('\'');
      const std::size_t second = quote == std::string_view::npos ? quote : value.find('\'', quote + 1);
      // "utf-8'en'a%20b" gives charset "utf-8" and text "a%20b". Without two quotes the whole
      // value is text and the charset stays empty.
      if (second != std::string_view::npos) {
        charset = std::string(value.substr(0, quote));
        value.remove_prefix(second + 1);
      }
    }
    // Each section is decoded by its own flag, but the charset is converted only after joining,
    // since a multibyte character may be split between sections.
    joined += found->second.encoded ? PercentDecode(value) : std::string(value);
    first = false;
    if (n == -1) break;
  }
  // Still true when there are sections but none numbered 0, so nothing was joined.
  if (first) return plain ? std::optional<std::string>(DisplayHeaderText(*plain)) : std::nullopt;
  return CharsetToUtf8(joined, charset);
}

}  // namespace tessel
