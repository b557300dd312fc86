// SPDX-License-Identifier: MIT
#include "frame/OpenWindowList.h"

#include <optional>

#include "app/Directories.h"
#include "frame/CoreText.h"
#include "settings/ProfileFile.h"
#include "settings/Settings.h"

namespace tessel::ui {
namespace {

// Keeps the list of open windows as numbered, comma-separated values in one section of the user's
// settings file. Reading turns each value into an entry and normalizes its show state; writing
// rebuilds the file text without the old section, then adds the new values. Both call
// FlushSettings before they load the file.
constexpr std::string_view kSection = "Open Windows";
constexpr const char* kKeyFormat = "OpenWindow%d";
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;
// Older programs stored the platform's own show codes.
constexpr int kStoredMinimized = 128;
constexpr int kStoredMaximized = 64;
constexpr int kLargestPlainState = 16;

std::string Key(int n) {
  char key[32];
  std::snprintf(key, sizeof key, kKeyFormat, n);
  return key;
}

}  // namespace

// The test is a plain, case-sensitive prefix match: with the directory "/m/", "/m/In" becomes
// "In", while "/x/In" stays whole.
std::string RelativeToMailDirectory(const std::string& path) {
  const std::string& dir = MailDirectory();
  if (!dir.empty() && path.compare(0, dir.size(), dir) == 0) return path.substr(dir.size());
  return path;
}

// The two stored codes must be tested before the range check, since both exceed 16 and would
// otherwise come out as 1. So 128 gives 2, 64 gives 3, and 0 or 17 gives 1.
int NormalizedShowState(int stored) {
  if (stored == kStoredMinimized) return kShowMinimized;
  if (stored == kStoredMaximized) return kShowMaximized;
  if (stored > kLargestPlainState || stored < kShowNormal) return kShowNormal;
  return stored;
}

std::vector<OpenWindowEntry> ReadOpenWindowList() {
  std::vector<OpenWindowEntry> entries;
  FlushSettings();
  std::optional<ProfileFile> file = ProfileFile::Load(UserSettingsFile());
  if (!file) return entries;
  for (int n = 1;; ++n) {
    std::optional<std::string> value = file->Get(kSection, Key(n));
    // A missing or empty value ends the list, whereas an entry whose kind is not a number is only
    // skipped.
    if (!value || value->empty()) break;
    QStringList fields = Shown(*value).split(',');
    OpenWindowEntry entry;
    bool ok = false;
    entry.kind = fields.value(0).trimmed().toInt(&ok);
    if (!ok) continue;
    // The value "5,128,a,b" gives kind 5, show state 2 and the fields a and b; an absent show
    // state reads as 0 and becomes 1.
    entry.showState = NormalizedShowState(fields.value(1).trimmed().toInt());
    entry.fields = fields.mid(2);
    entries.push_back(entry);
  }
  return entries;
}

bool WriteOpenWindowList(const std::vector<QString>& values) {
  FlushSettings();
  const std::string& path = UserSettingsFile();
  if (path.empty()) return false;
  std::optional<ProfileFile> old = ProfileFile::Load(path);
  std::string text;
  if (old) {
    // The section is written anew: the lines of the old one are left out.
    bool inSection = false;
    for (const std::string& line : old->LineTexts()) {
      if (std::optional<std::string> section = ProfileFile::SectionOfLine(line)) {
        // Section names match without regard to case, and the size test first keeps std::equal
        // inside kSection.
        inSection = section->size() == kSection.size() &&
                    std::equal(section->begin(), section->end(), kSection.begin(),
                               [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                           std::tolower(static_cast<unsigned char>(b)); });
      }
      if (!inSection) text += line + "\r\n";
    }
  }
  ProfileFile file = ProfileFile::Parse(text);
  int n = 1;
  // Numbers run without gaps because the reader stops at the first missing key.
  for (const QString& value : values) file.Set(kSection, Key(n++), FromShown(value));
  return file.Save(path);
}

}  // namespace tessel::ui
