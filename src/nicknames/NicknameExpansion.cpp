// SPDX-License-Identifier: MIT
#include "nicknames/NicknameExpansion.h"

#include <algorithm>

#include "app/Dialogs.h"
#include "app/Host.h"
#include "mime/Charset.h"
#include "nicknames/NicknamesDoc.h"
#include "nicknames/NicknamesStrings.h"
#include "nicknames/RecipientList.h"
#include "settings/AsciiText.h"

namespace tessel {
namespace {

/// Longest part of the caret's line that completion looks at.
constexpr size_t kMaxFinishLine = 256;

bool IsSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }
/// End of the entry that starts at `pos`: a separator outside double quotes and parentheses.
size_t EntryEnd(std::string_view text, size_t pos) {
  bool quoted = false;
  int depth = 0;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == '"' && depth == 0) quoted = !quoted;
    else if (!quoted && c == '(') ++depth;
    else if (!quoted && c == ')' && depth > 0) --depth;
    else if (!quoted && depth == 0 && IsSeparator(c)) break;
  }
  return pos;
}

/// Appends an expanded address list: CR dropped, each LF a "," (none at the start or after a ",").
void AppendNested(std::string& result, std::string_view nested) {
  for (char c : nested) {
    if (c == '\r') continue;
    if (c == '\n') {
      if (!result.empty() && result.back() != ',') result.push_back(',');
      continue;
    }
    result.push_back(c);
  }
}

/// Clears a nickname's expanding mark however the nested expansion ends.
class ExpandingMark {
 public:
  explicit ExpandingMark(CNickname& nickname) : nickname_(nickname) { nickname_.expanding = true; }
  ~ExpandingMark() { nickname_.expanding = false; }
  ExpandingMark(const ExpandingMark&) = delete;
  ExpandingMark& operator=(const ExpandingMark&) = delete;

 private:
  CNickname& nickname_;
};

/// The text of one entry once expanded; none after a reported failure.
std::optional<std::string> ExpandEntry(std::string_view entry) {
  CNickname* nickname = LookupNickname(entry);
  if (!nickname) {
    // A nickname whose texts could not be read (that was reported) must not go out as a local address.
    for (const auto& file : NicknamesDoc()->Files())
      if (FindNickname(*file, entry)) return std::nullopt;
    return std::string(entry);
  }
  if (nickname->expanding) {
    ErrorDialog(nickstr::CircularReference, nickname->name);
    return std::nullopt;
  }
  ExpandingMark mark(*nickname);
  auto nested = ExpandNicknames(nickname->addresses);
  if (!nested) return std::nullopt;
  std::string piece;
  AppendNested(piece, *nested);
  return piece;
}

size_t LineStartBefore(const std::string& text, size_t pos) {
  if (pos == 0) return 0;
  size_t newline = text.rfind('\n', pos - 1);
  return newline == std::string::npos ? 0 : newline + 1;
}

struct Completion {
  std::string name;  ///< the first match
  std::string remainder;
  int matches = 0;
};

Completion Complete(std::string_view partial) {
  Completion completion;
  for (const auto& file : NicknamesDoc()->Files()) {
    for (auto at = FindNicknamePrefix(*file, partial, 0); at; at = FindNicknamePrefix(*file, partial, *at + 1)) {
      std::string_view rest = std::string_view(file->at(*at).name).substr(partial.size());
      if (completion.matches++ == 0) {
        completion.remainder = rest;
        completion.name = file->at(*at).name;
      } else {
        size_t n = 0;
        while (n < completion.remainder.size() && n < rest.size() &&
               LowerCase(completion.remainder.substr(n, 1)) == LowerCase(rest.substr(n, 1)))
          ++n;
        completion.remainder.resize(n);
      }
      // Nothing is left to complete, even after the first match (the partial text is a whole name).
      if (completion.remainder.empty()) return completion;
    }
  }
  // Names that differ inside a UTF-8 character share only the characters before it.
  if (completion.matches > 1 && IsValidUtf8(completion.name))
    while (!completion.remainder.empty() && !IsValidUtf8(completion.remainder)) completion.remainder.pop_back();
  return completion;
}

/// A partial name beyond ASCII in the other form a name may be kept in (Latin-1 or UTF-8); none otherwise.
std::optional<std::string> OtherForm(std::string_view partial) {
  if (IsUtf8Text(partial)) return Utf8ToLatin1(partial);
  if (IsValidUtf8(partial)) return std::nullopt;
  return Latin1ToUtf8(partial);
}

}  // namespace

std::optional<std::string> ExpandNicknames(std::string_view text) {
  if (!LoadNicknames()) return std::nullopt;
  std::string result;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = EntryEnd(text, pos);
    std::string_view raw = text.substr(pos, end - pos);
    if (raw.size() >= kMaxExpandedEntry) {
      ErrorDialog(nickstr::AddressTooLong, std::string(text.substr(pos)));
      return std::nullopt;
    }
    std::string_view entry = TrimWhiteSpace(raw);
    if (!entry.empty()) {
      auto piece = ExpandEntry(entry);
      if (!piece) return std::nullopt;
      if (!piece->empty()) {
        if (!result.empty()) result += ", ";
        result += *piece;
      }
    }
    pos = end;
    while (pos < text.size() && IsSeparator(text[pos])) ++pos;
  }
  return result;
}

void FinishNickname(TextField& field, bool shift) {
  const std::string text = field.Text();
  size_t selStart = std::min(field.SelectionStart(), text.size());
  size_t selEnd = std::min(std::max(field.SelectionEnd(), selStart), text.size());
  bool selection = selEnd > selStart;
  size_t lineStart = LineStartBefore(text, selStart);
  if (selStart - lineStart > kMaxFinishLine) lineStart = selStart - kMaxFinishLine;

  size_t partialStart = selStart;
  std::string partial;
  if (selection) {
    partial = text.substr(selStart, selEnd - selStart);
  } else {
    partialStart = lineStart;
    if (selStart > lineStart) {
      size_t comma = text.rfind(',', selStart - 1);
      if (comma != std::string::npos && comma >= lineStart) partialStart = comma + 1;
    }
    while (partialStart < selStart && text[partialStart] == ' ') ++partialStart;
    partial = text.substr(partialStart, selStart - partialStart);
  }

  if (!LoadNicknames()) return;
  Completion completion = Complete(partial);
  // A name may be kept in Latin-1 and the field's text in UTF-8, or the other way round: the partial name is
  // then completed in the name's form, and what goes back into the field is all in that form.
  if (completion.matches == 0) {
    if (std::optional<std::string> other = OtherForm(partial)) {
      completion = Complete(*other);
      if (completion.matches > 0) partial = std::move(*other);
    }
  }
  if (completion.matches == 0) return;
  if (!completion.remainder.empty() || completion.matches == 1) {
    if (shift && completion.matches == 1) {
      auto expansion = ExpandNicknames(partial + completion.remainder);
      if (expansion) {
        if (!selection) field.SetSelection(partialStart, selStart);
        field.ReplaceSelection(*expansion);
      }
    } else if (selection) {
      field.ReplaceSelection(partial + completion.remainder);
    } else {
      field.ReplaceSelection(completion.remainder);
    }
  }
  if (completion.matches > 1) CurrentHost().Beep();
}

bool SetOnRecipientList(CNickname& nickname, bool on) {
  nickname.onRecipientList = on;
  RecipientList& list = LoadedRecipientList();
  bool changed = on ? list.Insert(nickname.name) : list.Remove(nickname.name);
  if (changed) list.Save();
  return changed;
}

}  // namespace tessel
