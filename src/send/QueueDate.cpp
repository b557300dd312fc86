// SPDX-License-Identifier: MIT
#include "send/QueueDate.h"

#include <array>
#include <cctype>
#include <cstdlib>

#include "app/Dialogs.h"
#include "send/SendStrings.h"
#include "settings/AsciiText.h"
#include "store/Dates.h"

namespace tessel {
namespace {

// Turns the date and time a user types into seconds, and seconds back into two text fields. The
// regional date pattern decides which typed number is the month, the day or the year; the time is
// read as an hour, a minute and, on a 12-hour clock, an afternoon marker. ParseUserDateTime adds
// the current regional settings and the check against an earliest time, so the reader beneath it
// needs no dialog.
enum Part { kMonth = 0, kDay = 1, kYear = 2 };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// Position of day, month and year in a date text, from the first three runs of letters of the pattern.
std::array<int, 3> PartPositions(std::string_view pattern) {
  std::array<int, 3> position{};
  position[kMonth] = 0, position[kDay] = 1, position[kYear] = 2;
  int run = 0;
  for (size_t i = 0; i < pattern.size() && run < 3;) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[i])));
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // A run of one repeated letter takes one place, so "dd.MM.yyyy" gives day 0, month 1, year 2,
    // and "yyyy-MM-dd" gives year 0, month 1, day 2.
    if (c == 'm') position[kMonth] = run;
    else if (c == 'd') position[kDay] = run;
    else if (c == 'y') position[kYear] = run;
    while (i < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[i])) == c) ++i;
    ++run;
  }
  return position;
}

/// Reads a number where the text stands (like atoi), then passes its digits and the non-digits after them.
int NextNumber(std::string_view& text) {
  std::string piece(text.substr(0, std::min<size_t>(text.size(), 16)));
  int value = std::atoi(piece.c_str());
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  while (i < text.size() && !IsDigit(text[i])) ++i;
  // With "2024-03-05" the first call returns 2024 and leaves "03-05"; the dash is gone, so the
  // next call cannot read it as a minus sign.
  text.remove_prefix(i);
  return value;
}

}  // namespace

int32_t ReadUserDateTime(std::string_view dateText, std::string_view timeText, const RegionalSettings& regional) {
  std::array<int, 3> position = PartPositions(regional.shortDate);
  std::array<int, 3> numbers{};
  std::string_view date = dateText;
  for (int& n : numbers) n = date.empty() ? 0 : NextNumber(date);
  int month = numbers[static_cast<size_t>(position[kMonth])];
  int day = numbers[static_cast<size_t>(position[kDay])];
  int year = numbers[static_cast<size_t>(position[kYear])];

  std::string hourText(timeText.substr(0, std::min<size_t>(timeText.size(), 16)));
  int hour = std::atoi(hourText.c_str());
  // Twelve counts as hour 0, so 12:15 becomes 0:15 without the afternoon marker and 12:15 again
  // once the marker adds 12.
  if (!regional.twentyFourHour && hour == 12) hour = 0;
  std::string_view rest = timeText;
  size_t i = 0;
  while (i < rest.size() && IsBlank(rest[i])) ++i;
  while (i < rest.size() && IsDigit(rest[i])) ++i;
  while (i < rest.size() && !IsDigit(rest[i])) ++i;
  rest.remove_prefix(i);
  std::string minuteText(rest.substr(0, std::min<size_t>(rest.size(), 16)));
  int minute = std::atoi(minuteText.c_str());
  i = 0;
  while (i < rest.size() && IsDigit(rest[i])) ++i;
  while (i < rest.size() && IsBlank(rest[i])) ++i;
  // An empty afternoon marker would take every time for an afternoon one.
  if (!regional.twentyFourHour && !regional.afternoon.empty() && StartsWithNoCase(rest.substr(i), regional.afternoon))
    hour += 12;

  // Short years turn at 70: 69 becomes 2069 and 70 becomes 1970, while 100 and above stay as
  // typed.
  if (year < 70) year += 2000;
  else if (year < 100) year += 1900;
  int32_t seconds = 0;
  // A date that cannot be converted gives 0, which ParseUserDateTime refuses whenever `earliest`
  // is above 0.
  if (!SecondsOfLocalTime(year, month, day, hour, minute, 0, seconds)) return 0;
  return seconds;
}

std::optional<int32_t> ParseUserDateTime(std::string_view dateText, std::string_view timeText, int32_t earliest) {
  int32_t seconds = ReadUserDateTime(dateText, timeText, CurrentRegionalSettings());
  if (seconds < earliest) {
    ErrorDialog(sendstr::kTimeMachine);
    return std::nullopt;
  }
  return seconds;
}

QueueFields QueueFieldsFor(int32_t seconds) {
  std::string text = FormatDateTime(seconds, true);
  size_t blank = text.rfind(' ');
  // Without a blank the whole text becomes the time and the date stays empty.
  if (blank == std::string::npos) return {text, {}};
  return {text.substr(0, blank), text.substr(blank + 1)};
}

}  // namespace tessel
