// SPDX-License-Identifier: MIT
#pragma once

namespace tessel::strings {

/// First and last string-table numbers of the time-zone names ("PST-0800": a name and its offset east of UTC).
inline constexpr int kFirstTimeZoneName = 3900;
inline constexpr int kLastTimeZoneName = 3947;

/// The regional values and their section in the settings file.
inline constexpr int kRegionalSection = 3950;
inline constexpr int kRegionalTimeFormat = 3951;    ///< "iTime"
inline constexpr int kRegionalTimeSeparator = 3952; ///< "sTime"
inline constexpr int kRegionalMorning = 3953;       ///< "s1159"
inline constexpr int kRegionalAfternoon = 3954;     ///< "s2359"
inline constexpr int kRegionalShortDate = 3955;     ///< "sShortDate"
inline constexpr int kRegionalDateOrder = 3956;     ///< "iDate"; kept for the table, not read

/// Three-letter English weekday and month abbreviations, one after the other.
inline constexpr int kWeekdayNames = 3960;
inline constexpr int kMonthNames = 3961;

/// The warning about a TimeZone setting or TZ variable that cannot be read, and the variable's name.
inline constexpr int kBadTimeZone = 3962;
inline constexpr int kTimeZoneVariable = 3963;

}  // namespace tessel::strings
