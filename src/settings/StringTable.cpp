// SPDX-License-Identifier: MIT
#include "settings/StringTable.h"

#include <algorithm>
#include <vector>

namespace tessel {
namespace {

// Finds texts by number. The included fragments arrive grouped by subsystem, so SortedEntries
// copies them once, on first use, into a vector ordered by id, and Find searches that for both
// LoadString and HasString. The views handed out point at constant text and stay valid for the
// whole run.
struct Entry {
  int id;
  const char* text;
};

// Each subsystem keeps its texts beside its code; every number appears once in the whole table.
constexpr Entry kEntries[] = {
#include "settings/SettingsStrings.inc"
#include "app/AppStrings.inc"
#include "file/FileStrings.inc"
#include "store/StoreStrings.inc"
#include "net/NetStrings.inc"
#include "pop/PopStrings.inc"
#include "mime/MimeStrings.inc"
#include "send/SendStrings.inc"
#include "nicknames/NicknamesStrings.inc"
#include "lookup/LookupStrings.inc"
#include "find/FindStrings.inc"
#include "ui/UiStrings.inc"
#include "ui/tools/ToolStrings.inc"
#include "ui/find/FindWindowStrings.inc"
#include "ui/mailboxes/MailboxesStrings.inc"
};

const std::vector<Entry>& SortedEntries() {
  static const std::vector<Entry> sorted = [] {
    std::vector<Entry> entries(std::begin(kEntries), std::end(kEntries));
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    return entries;
  }();
  return sorted;
}

const Entry* Find(int id) {
  const auto& entries = SortedEntries();
  auto it = std::lower_bound(entries.begin(), entries.end(), id, [](const Entry& e, int n) { return e.id < n; });
  // lower_bound stops at the first id not below the wanted one: with 5 and 9 present, 7 lands on
  // 9, hence the equality test.
  return it != entries.end() && it->id == id ? &*it : nullptr;
}

}  // namespace

std::string_view LoadString(int id) {
  const Entry* entry = Find(id);
  // A missing entry and an empty one look alike here; HasString tells them apart.
  return entry ? std::string_view(entry->text) : std::string_view();
}

bool HasString(int id) { return Find(id) != nullptr; }

}  // namespace tessel
