// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "store/Regional.h"

namespace tessel {

class CSummary;

/// Where a date text comes from.
enum class DateSource {
  Header,     ///< the text of a "Date:" header (after the colon, or the whole line)
  Separator,  ///< a line of a mailbox file that may be a separator line
};

/// GetTimeZoneHours when no time zone is known.
inline constexpr int kUnknownTimeZone = 24;

/// Seconds since 1970 (local time) of a date text; 0 when it holds no date. For a separator line whose
/// date cannot be converted the result is 1, so that the line still counts as a separator.
int32_t ParseDate(std::string_view text, DateSource source);

/// The time of day, and with withDate a blank and the short date, as the regional values say ("09:05 AM 3/5/96").
std::string FormatDateTime(int32_t seconds, bool withDate);
/// FormatDateTime with the given regional values.
std::string FormatDateTime(int32_t seconds, bool withDate, const RegionalSettings& regional);

/// A header date: the text a summary shows and the seconds on the common scale.
struct HeaderDate {
  std::string text;     ///< the local time and date, then the header's zone word as written
  int32_t seconds = 0;  ///< corrected by the header's zone
};
/// The date text for seconds and, with a "Date:" header line, the zone word added and the seconds corrected
/// by it. Seconds 0 give an empty text.
HeaderDate DateFromHeader(int32_t seconds, std::string_view headerLine, const RegionalSettings& regional);
/// Sets the summary's date text from its seconds and, when headerLine (a whole "Date:" line) is not empty,
/// adds the header's zone to the text and corrects the seconds by it.
void SetDateFromHeader(CSummary& summary, std::string_view headerLine);

/// The zone value of a header's zone word, as hours and minutes east of UTC ("-0800" gives -800, "PST" -800,
/// "NFT" -330); 0 for a word that is not known.
int32_t ZoneWordValue(std::string_view word);

/// Whole hours west of UTC of a POSIX-style zone text ("EST5EDT": 5, in summer 4); nullopt when the text has
/// the wrong format.
std::optional<int> TimeZoneHoursFromText(std::string_view text, bool summer);
/// The local offset in whole hours west of UTC: from the TimeZone setting, else the TZ variable, when that
/// text has the form TimeZoneHoursFromText reads (kept once known); else the C library's local time now.
/// A text of neither that form nor a zone the C library knows gets a warning. kUnknownTimeZone only when
/// the C library cannot convert the time.
int GetTimeZoneHours();
/// The zone of a local time as minutes east of UTC, chosen as GetTimeZoneHours says (the C library's zone
/// for that very time, so summer time is right for any date); nullopt when the time cannot be converted.
std::optional<int> ZoneMinutesEast(int32_t seconds);
/// The C library's offset of local time at `seconds` from UTC, in minutes east.
std::optional<int> LocalZoneMinutes(int32_t seconds);
/// Forgets the kept time-zone offset (after the TimeZone setting changed).
void ResetTimeZoneHours();

/// The summer-time rule for the time-zone offset: from the first Sunday of April to the last Sunday of
/// October. month 1-12, day 1-31, weekday 0 (Sunday) to 6.
bool IsSummerTimeOn(int month, int day, int weekday);
/// IsSummerTimeOn for the host clock's local date.
bool IsSummerTime();

/// Broken-down local time of seconds; false when it cannot be converted.
bool LocalTimeOf(int32_t seconds, std::tm& local);
/// Seconds of broken-down local time (summer time left to the platform); false when out of range.
bool SecondsOfLocalTime(int year, int month, int day, int hour, int minute, int second, int32_t& seconds);

}  // namespace tessel
