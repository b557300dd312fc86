// SPDX-License-Identifier: MIT
#include "store/Regional.h"

#include <cstdlib>
#include <optional>

#include "settings/ProfileFile.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/DateStrings.h"

namespace tessel {
namespace {

// Keeps the time and date conventions in one value that is filled on first use.
// CurrentRegionalSettings fills it through ReadRegionalSettings, which looks up each key by
// itself, so one result can mix both files with the built-in defaults. ReloadRegionalSettings
// empties it, so a reference obtained earlier must not be used after that call.
std::optional<RegionalSettings> g_regional;

// The user file's value, else the defaults file's.
std::optional<std::string> RegionalValue(const std::optional<ProfileFile>& user,
                                         const std::optional<ProfileFile>& defaults, int key) {
  const std::string section(LoadString(strings::kRegionalSection));
  for (const auto* file : {&user, &defaults}) {
    // A file that could not be loaded is passed over like one without the key.
    if (!*file) continue;
    if (auto value = (*file)->Get(section, LoadString(key))) return value;
  }
  return std::nullopt;
}

RegionalSettings ReadRegionalSettings() {
  RegionalSettings regional;
  std::optional<ProfileFile> user = ProfileFile::Load(UserSettingsFile());
  std::optional<ProfileFile> defaults;
  if (!DefaultsSettingsFile().empty()) defaults = ProfileFile::Load(DefaultsSettingsFile());
  auto value = [&](int key) { return RegionalValue(user, defaults, key); };
  // atoi gives 0 for text that is not a number, so "1" selects the 24-hour clock and "yes" the
  // 12-hour one.
  if (auto text = value(strings::kRegionalTimeFormat)) regional.twentyFourHour = std::atoi(text->c_str()) != 0;
  if (auto text = value(strings::kRegionalTimeSeparator)) regional.timeSeparator = *text;
  if (auto text = value(strings::kRegionalMorning)) regional.morning = *text;
  if (auto text = value(strings::kRegionalAfternoon)) regional.afternoon = *text;
  if (auto text = value(strings::kRegionalShortDate)) regional.shortDate = *text;
  return regional;
}

}  // namespace

const RegionalSettings& CurrentRegionalSettings() {
  if (!g_regional) g_regional = ReadRegionalSettings();
  return *g_regional;
}

void ReloadRegionalSettings() { g_regional.reset(); }

}  // namespace tessel
