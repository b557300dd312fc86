// SPDX-License-Identifier: MIT
#include "nicknames/RecipientList.h"

#include <algorithm>

#include "app/Dialogs.h"
#include "app/Directories.h"
#include "nicknames/NicknamesStrings.h"
#include "settings/AsciiText.h"
#include "settings/StringTable.h"
#include "settings/WholeFile.h"

namespace tessel {
namespace {

// Keeps a list of recipient lines in memory, sorted without regard to case, and writes it back
// only after a change. Load and later additions both go through Insert, which maintains the order.
// LoadedRecipientList reads the file on first use and then returns the same shared list.
bool LessNoCase(std::string_view a, std::string_view b) {
  return CompareNoCase(a, b) < 0;
}

}  // namespace

void RecipientList::Load(const std::string& path) {
  path_ = path;
  entries_.clear();
  // Set before reading, so a missing file counts as a loaded, empty list.
  loaded_ = true;
  if (auto content = ReadWholeFile(path)) {
    std::string_view rest = *content;
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.size() > kMaxLine) line = line.substr(0, kMaxLine);
      if (!line.empty()) Insert(line);
    }
  }
  // Insert set the flag for each line read; sorting or dropping duplicates while loading does not
  // cause a write.
  changed_ = false;
}

bool RecipientList::Insert(std::string_view text) {
  auto place = entries_.begin();
  for (; place != entries_.end(); ++place) {
    // Duplicates match exactly, so "Bob" and "bob" can both stay, the later one placed after the
    // earlier.
    if (*place == text) return false;
    if (LessNoCase(text, *place)) break;
  }
  entries_.insert(place, std::string(text));
  changed_ = true;
  return true;
}

bool RecipientList::Remove(std::string_view text) {
  auto it = std::find(entries_.begin(), entries_.end(), text);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  changed_ = true;
  return true;
}

bool RecipientList::Contains(std::string_view text) const {
  return std::find(entries_.begin(), entries_.end(), text) != entries_.end();
}

bool RecipientList::Save() {
  // Without a change this is true; with a change but no path it is false.
  if (!changed_ || path_.empty()) return !changed_;
  std::string out;
  for (const auto& entry : entries_) out += entry + "\r\n";
  // On failure changed_ stays set, so the next Save tries again.
  if (auto cause = ReplaceFile(path_, out, {.tempPath = path_ + ".tmp"})) {
    ErrorDialog(nickstr::RecipientWriteFailed, path_, *cause);
    return false;
  }
  changed_ = false;
  return true;
}

RecipientList& TheRecipientList() {
  static RecipientList list;
  return list;
}

RecipientList& LoadedRecipientList() {
  RecipientList& list = TheRecipientList();
  if (!list.loaded()) list.Load(MailDirectory() + CRString(nickstr::RecipientFileName).str());
  return list;
}

}  // namespace tessel
