// SPDX-License-Identifier: MIT
#include "app/DropFile.h"

#include "app/AppStrings.h"
#include "settings/AsciiText.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Writers put one blank after the colon; a header without it keeps its first character.
size_t SkipOneBlank(std::string_view text, size_t at) {
  return at < text.size() && IsBlank(text[at]) ? at + 1 : at;
}

}  // namespace

std::optional<DropMessage> ParseDropFile(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  const std::string_view toHeader = LoadString(str::DropToHeader);
  const std::string_view subjectHeader = LoadString(str::DropSubjectHeader);

  size_t to = text.find(toHeader);
  if (to == std::string_view::npos) return std::nullopt;
  size_t toStart = to + toHeader.size();
  size_t toEnd = text.find('\n', toStart);
  if (toEnd == std::string_view::npos) return std::nullopt;
  toStart = SkipOneBlank(text, toStart);
  if (toStart > toEnd) toStart = toEnd;

  // The search starts after the To line's line feed, so a Subject line directly below it is not found.
  size_t subject = text.find(subjectHeader, toEnd + 1);
  if (subject == std::string_view::npos) return std::nullopt;
  size_t subjectStart = SkipOneBlank(text, subject + subjectHeader.size());
  size_t subjectEnd = text.find('\n', subject + subjectHeader.size());
  if (subjectEnd == std::string_view::npos) return std::nullopt;
  if (subjectStart > subjectEnd) subjectStart = subjectEnd;
  size_t subjectTextEnd = subjectEnd;
  if (subjectTextEnd > subjectStart && text[subjectTextEnd - 1] == '\r') --subjectTextEnd;

  DropMessage message;
  message.to = std::string(text.substr(toStart, toEnd - toStart));
  message.subject = std::string(text.substr(subjectStart, subjectTextEnd - subjectStart));
  message.body = std::string(text.substr(subjectEnd + 1));
  return message;
}

}  // namespace tessel
