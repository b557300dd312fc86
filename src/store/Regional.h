// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tessel {

/// The user's regional conventions for times and dates: the section "Regional" of the user settings file, else of
/// the defaults file beside the program, each value with its default when both lack it.
struct RegionalSettings {
  bool twentyFourHour = false;     ///< "iTime": 1 = 24-hour clock
  std::string timeSeparator = ":"; ///< "sTime"
  std::string morning = "AM";      ///< "s1159"
  std::string afternoon = "PM";    ///< "s2359"
  std::string shortDate = "m/d/yy";///< "sShortDate": runs of d, m, y (case ignored) stand for the fields
};

/// The regional values, read from the settings file on first use and kept until ReloadRegionalSettings.
const RegionalSettings& CurrentRegionalSettings();
/// Forgets the kept values, so that the next use reads the settings file again.
void ReloadRegionalSettings();

}  // namespace tessel
