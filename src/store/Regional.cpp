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

std::optional<RegionalSettings> g_regional;

RegionalSettings ReadRegionalSettings() {
  RegionalSettings regional;
  auto file = ProfileFile::Load(UserSettingsFile());
  if (!file) return regional;
  const std::string section(LoadString(strings::kRegionalSection));
  auto value = [&](int key) { return file->Get(section, LoadString(key)); };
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
