// SPDX-License-Identifier: MIT
#include "store/ShownText.h"

#include <vector>

#include "settings/AsciiText.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"

namespace tessel {
namespace {

// The TabooHeaders list is read into at most this many characters.
constexpr std::size_t kTabooLimit = 2048;

// Cuts the setting at its commas and keeps each piece without its outer blanks. The names serve as
// prefixes in ShownMessageText, so a name such as "X-" drops each header that begins with it.
std::vector<std::string> TabooNames() {
  std::string list = GetIniText(setting::TabooHeaders);
  if (list.size() > kTabooLimit - 1) list.resize(kTabooLimit - 1);
  std::vector<std::string> names;
  std::size_t start = 0;
  // The <= lets the piece after the last comma through. With "A,B" (size 3) start goes 0, 2, 4,
  // and 4 ends the loop; an empty list gives one empty piece, which is dropped.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string name(TrimBlanks(std::string_view(list).substr(start, comma - start)));
    // An empty name would match every header.
    if (!name.empty()) names.push_back(std::move(name));
    start = comma + 1;
  }
  return names;
}

}  // namespace

bool ShowAllHeadersSetting() { return GetIniShort(setting::ShowAllHeaders) != 0; }

std::string ShownMessageText(std::string_view text, bool showAllHeaders) {
  if (showAllHeaders) return std::string(text);
  const std::vector<std::string> names = TabooNames();
  std::string shown;
  shown.reserve(text.size());
  bool dropping = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(pos, end - pos);
    // A line that begins with a blank continues the header above it, so it keeps that header's
    // value of dropping.
    const bool continuation = !line.empty() && IsBlank(line.front());
    if (!continuation) {
      std::string_view content = line;
      while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
      const std::size_t colon = content.find(':');
      // The first line without a colon, normally the empty one, ends the header; pos still points
      // at it.
      if (colon == std::string_view::npos || colon + 1 > content.size()) break;
      dropping = false;
      for (const auto& name : names) dropping = dropping || StartsWithNoCase(content, name);
    }
    if (!dropping) shown += line;
    pos = end;
  }
  // Adds that line and the body unfiltered, or nothing when the text was all header.
  shown += text.substr(pos);
  return shown;
}

}  // namespace tessel
