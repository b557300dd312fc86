// SPDX-License-Identifier: MIT
#include "store/Dates.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <unordered_map>
#include <variant>

#include <sys/stat.h>

#include "app/Dialogs.h"
#include "app/Host.h"
#include "settings/AsciiText.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/Address.h"
#include "store/DateStrings.h"
#include "store/Summary.h"

namespace tessel {
namespace {

constexpr std::string_view kSeparatorStart = "From ";
constexpr int kNameLetters = 3;
// Numbers read from dates are held to this size, so that no arithmetic on them can overflow.
constexpr long kNumberLimit = 99999999;
// Header lines are looked at up to this length for their zone word.
constexpr std::size_t kHeaderLineLimit = 127;
// The TimeZone setting is read up to this length.
constexpr std::size_t kTimeZoneTextLimit = 63;
constexpr int kMaxZoneHours = 23;
constexpr int kFullDayHours = 24;
constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;
constexpr int kHundred = 100;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// isspace's set in the C locale, without a call and a locale lookup per byte.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads an optionally signed decimal number at text[pos] as atoi and sscanf's %d do (leading white space
// skipped); false when no digit follows. The value is held to kNumberLimit.
bool ReadNumber(std::string_view text, std::size_t& pos, long& value) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  std::size_t at = pos;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  if (at >= text.size() || !IsDigit(text[at])) return false;
  long number = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at)
    if (number < kNumberLimit) number = number * 10 + (text[at] - '0');
  if (number > kNumberLimit) number = kNumberLimit;
  value = negative ? -number : number;
  pos = at;
  return true;
}

// A text field is a view of the scanned text.
using Field = std::variant<int*, std::string_view*>;

// A small sscanf for the date patterns: "%d", "%3s", "%s", white space (any amount, also none) and literal
// characters. Returns the number of fields filled; unfilled fields are left as they are.
int Scan(std::string_view text, std::string_view pattern, std::initializer_list<Field> fields) {
  auto field = fields.begin();
  std::size_t pos = 0;
  int filled = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    char c = pattern[p];
    if (IsSpace(c)) {
      while (pos < text.size() && IsSpace(text[pos])) ++pos;
      continue;
    }
    if (c != '%') {
      if (pos >= text.size() || text[pos] != c) return filled;
      ++pos;
      continue;
    }
    std::size_t width = std::string_view::npos;
    if (p + 1 < pattern.size() && IsDigit(pattern[p + 1])) width = static_cast<std::size_t>(pattern[++p] - '0');
    char conversion = pattern[++p];
    if (conversion == 'd') {
      long value = 0;
      if (!ReadNumber(text, pos, value)) return filled;
      *std::get<int*>(*field++) = static_cast<int>(value);
    } else {
      while (pos < text.size() && IsSpace(text[pos])) ++pos;
      std::size_t start = pos;
      while (pos < text.size() && !IsSpace(text[pos]) && pos - start < width) ++pos;
      if (pos == start) return filled;
      *std::get<std::string_view*>(*field++) = text.substr(start, pos - start);
    }
    ++filled;
  }
  return filled;
}

struct DateFields {
  std::string_view month;
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
};

std::string_view SkipBlanks(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && IsBlank(text[n])) ++n;
  return text.substr(n);
}

std::string_view SkipWord(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && !IsBlank(text[n])) ++n;
  return text.substr(n);
}

// The separator line "From sender Tue Mar  5 09:04:05 1996", and the variants with a zone word that some
// writers put before the year.
bool ReadSeparatorFields(std::string_view line, DateFields& fields) {
  if (line.substr(0, kSeparatorStart.size()) != kSeparatorStart) return false;
  std::string_view rest = SkipBlanks(SkipWord(SkipBlanks(line.substr(kSeparatorStart.size()))));
  std::string_view weekday = rest.substr(0, kNameLetters);
  // The string table is fixed for the life of the program.
  static const std::string_view weekdays = LoadString(strings::kWeekdayNames);
  if (weekday.empty() || weekdays.find(weekday) == std::string_view::npos) return false;
  rest = SkipBlanks(SkipWord(rest));
  if (rest.empty()) return false;
  std::string_view zone;
  fields = {};
  if (Scan(rest, "%3s %d %d:%d:%d %d",
           {&fields.month, &fields.day, &fields.hour, &fields.minute, &fields.second, &fields.year}) == 6)
    return true;
  fields = {};
  if (Scan(rest, "%3s %d %d:%d %s %d",
           {&fields.month, &fields.day, &fields.hour, &fields.minute, &zone, &fields.year}) == 6)
    return true;
  // The last attempt's fields are used even when it is incomplete.
  fields = {};
  Scan(rest, "%3s %d %d:%d:%d %s %d",
       {&fields.month, &fields.day, &fields.hour, &fields.minute, &fields.second, &zone, &fields.year});
  return true;
}

// RFC 822 section 5 "5 Mar 96 09:04:05" (seconds may be missing), or the form "05-Mar-1996 09:04:05.00".
bool ReadHeaderFields(std::string_view text, DateFields& fields) {
  std::size_t first = 0;
  while (first < text.size() && !IsDigit(text[first])) ++first;
  if (first == text.size()) return false;
  text = text.substr(first);
  fields = {};
  if (Scan(text, "%d %3s %d %d:%d:%d",
           {&fields.day, &fields.month, &fields.year, &fields.hour, &fields.minute, &fields.second}) >= 5)
    return true;
  fields = {};
  int hundredths = 0;
  return Scan(text, "%d-%3s-%d %d:%d:%d.%d",
              {&fields.day, &fields.month, &fields.year, &fields.hour, &fields.minute, &fields.second,
               &hundredths}) == 7;
}

// Two-digit years: 70-99 are 1900s, below 70 are 2000s.
int FullYear(int year) {
  constexpr int kCenturyPivot = 70;
  if (year < kCenturyPivot) return 2000 + year;
  if (year < kHundred) return 1900 + year;
  return year;
}

// Hours and minutes east of UTC of an offset text such as "-0800" (the number after the first sign).
int32_t OffsetValue(std::string_view entry) {
  std::size_t sign = entry.find_first_of("+-");
  if (sign == std::string_view::npos) return 0;
  std::size_t pos = sign;
  long value = 0;
  return ReadNumber(entry, pos, value) ? static_cast<int32_t>(value) : 0;
}

std::optional<int> g_timeZoneHours;

}  // namespace

bool LocalTimeOf(int32_t seconds, std::tm& local) {
  std::time_t time = seconds;
  return localtime_r(&time, &local) != nullptr;
}

namespace {

// mktime looks at the zone file again on every call when TZ is not set, a system call each time, and a mailbox
// scan converts two dates per message. Within a local day without a clock change the offset from UTC is
// fixed, so it is worked out once per day; days with a change, and fields mktime would have to normalise,
// still go to mktime.
constexpr int kSecondsPerDay = 86400;
constexpr int kFirstCachedYear = 1902;
constexpr int kLastCachedYear = 2037;
// How far on each side of local noon the offset must be the same: more than half a day.
constexpr int kDayProbeSeconds = 14 * kSecondsPerHour;
// Enough for the days of a large mailbox; the list starts again when it is full.
constexpr std::size_t kCachedDays = 8192;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / kHundred + dayOfYear;
  return static_cast<int64_t>(era) * 146097 + dayOfEra - 719468;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % kHundred != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::time_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

struct DayOffset {
  bool uniform = false;
  long offset = 0;  // seconds east of UTC
};

// The offset of a local day, or nothing when the clock changes on it (or the zone says nothing for it).
DayOffset OffsetOfDay(int year, int month, int day) {
  thread_local std::unordered_map<int64_t, DayOffset> days;
  thread_local std::optional<std::string> zone;
  const char* variable = std::getenv("TZ");
  if (zone.has_value() != (variable != nullptr) || (variable && *zone != variable) || days.size() >= kCachedDays) {
    days.clear();
    zone = variable ? std::optional<std::string>(variable) : std::nullopt;
  }
  const auto [entry, added] = days.try_emplace(DaysFromCivil(year, month, day));
  if (!added) return entry->second;
  constexpr int kNoon = 12;
  const std::time_t noon = MakeLocalTime(year, month, day, kNoon, 0, 0);
  std::tm before{}, at{}, after{};
  const std::time_t earlier = noon - kDayProbeSeconds, later = noon + kDayProbeSeconds;
  if (noon == static_cast<std::time_t>(-1) || !localtime_r(&earlier, &before) || !localtime_r(&noon, &at) ||
      !localtime_r(&later, &after))
    return entry->second;
  entry->second.uniform = at.tm_hour == kNoon && at.tm_min == 0 && at.tm_sec == 0 &&
                          before.tm_gmtoff == at.tm_gmtoff && after.tm_gmtoff == at.tm_gmtoff;
  entry->second.offset = at.tm_gmtoff;
  return entry->second;
}

}  // namespace

bool SecondsOfLocalTime(int year, int month, int day, int hour, int minute, int second, int32_t& seconds) {
  constexpr int kHoursPerDay = 24, kMinutesPerHour = 60;
  const bool plain = year >= kFirstCachedYear && year <= kLastCachedYear && month >= 1 && month <= 12 &&
                     day >= 1 && day <= DaysInMonth(year, month) && hour >= 0 && hour < kHoursPerDay &&
                     minute >= 0 && minute < kMinutesPerHour && second >= 0 && second < kSecondsPerMinute;
  if (plain) {
    const DayOffset offset = OffsetOfDay(year, month, day);
    if (offset.uniform) {
      const int64_t time = DaysFromCivil(year, month, day) * kSecondsPerDay + hour * kSecondsPerHour +
                           minute * kSecondsPerMinute + second - offset.offset;
      // mktime's result -1 reads as a failure there too.
      if (time == -1 || time < INT32_MIN || time > INT32_MAX) return false;
      seconds = static_cast<int32_t>(time);
      return true;
    }
  }
  const std::time_t time = MakeLocalTime(year, month, day, hour, minute, second);
  if (time == static_cast<std::time_t>(-1) || time < INT32_MIN || time > INT32_MAX) return false;
  seconds = static_cast<int32_t>(time);
  return true;
}

int32_t ParseDate(std::string_view text, DateSource source) {
  DateFields fields;
  bool separator = source == DateSource::Separator;
  if (!(separator ? ReadSeparatorFields(text, fields) : ReadHeaderFields(text, fields))) return 0;
  static const std::string_view months = LoadString(strings::kMonthNames);
  std::size_t at = fields.month.empty() ? std::string_view::npos : months.find(fields.month);
  if (at == std::string_view::npos) return 0;
  int month = static_cast<int>(at) / kNameLetters + 1;
  int32_t seconds = 0;
  if (!SecondsOfLocalTime(FullYear(fields.year), month, fields.day, fields.hour, fields.minute, fields.second,
                          seconds))
    return separator ? 1 : 0;
  return seconds;
}

std::string FormatDateTime(int32_t seconds, bool withDate) {
  return FormatDateTime(seconds, withDate, CurrentRegionalSettings());
}

namespace {

// Appends a value that is never negative as printf's "%0*d" would, at least `width` digits with leading zeros.
void AppendNumber(std::string& text, int value, int width) {
  char digits[std::numeric_limits<int>::digits10 + 1];
  int n = 0;
  unsigned rest = static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (n < width) text.append(static_cast<std::size_t>(width - n), '0');
  while (n > 0) text += digits[--n];
}

}  // namespace

std::string FormatDateTime(int32_t seconds, bool withDate, const RegionalSettings& regional) {
  std::tm local{};
  if (!LocalTimeOf(seconds, local)) return {};
  constexpr int kHalfDay = 12;
  constexpr int kTwoDigits = 2, kFourDigits = 4;
  int hour = local.tm_hour;
  if (!regional.twentyFourHour) {
    hour %= kHalfDay;
    if (hour == 0) hour = kHalfDay;
  }
  std::string text;
  // Room for the longest usual form and the zone word DateFromHeader adds, without a reallocation.
  constexpr std::size_t kUsualLength = 32;
  text.reserve(kUsualLength);
  AppendNumber(text, hour, kTwoDigits);
  text += regional.timeSeparator;
  AppendNumber(text, local.tm_min, kTwoDigits);
  if (!regional.twentyFourHour) {
    text += ' ';
    text += local.tm_hour < kHalfDay ? regional.morning : regional.afternoon;
  }
  if (!withDate) return text;
  text += ' ';
  const std::string& pattern = regional.shortDate;
  for (std::size_t i = 0; i < pattern.size();) {
    char letter = Lower(pattern[i]);
    std::size_t run = 1;
    while (i + run < pattern.size() && Lower(pattern[i + run]) == letter) ++run;
    constexpr std::size_t kFullYearRun = 4;
    int year = local.tm_year + 1900;
    if (letter == 'y') {
      if (run < kFullYearRun)
        AppendNumber(text, year % kHundred, kTwoDigits);
      else
        AppendNumber(text, year, kFourDigits);
    } else if (letter == 'd' || letter == 'm') {
      int value = letter == 'd' ? local.tm_mday : local.tm_mon + 1;
      AppendNumber(text, value, run == 1 ? 1 : kTwoDigits);
    } else {
      text.append(pattern, i, run);
    }
    i += run;
  }
  return text;
}

int32_t ZoneWordValue(std::string_view word) {
  if (word.empty()) return 0;
  if (word[0] == '-' || word[0] == '+' || IsDigit(word[0])) {
    std::size_t pos = 0;
    long value = 0;
    return ReadNumber(word, pos, value) ? static_cast<int32_t>(value) : 0;
  }
  for (int id = strings::kFirstTimeZoneName; id <= strings::kLastTimeZoneName && HasString(id); ++id) {
    std::string_view entry = LoadString(id);
    if (entry.size() < word.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i) same = Lower(entry[i]) == Lower(word[i]);
    if (same) return OffsetValue(entry);
  }
  return 0;
}

namespace {

// The zone word at the end of a Date line: the last word once comments such as "(PST)" and angle brackets,
// which would hide it, are taken out; empty when that word is no zone.
std::string_view ZoneWordOf(std::string_view headerLine, std::string& stripped) {
  std::string_view line = headerLine.substr(0, kHeaderLineLimit);
  // Most lines have nothing to take out; then the stripped line is the line itself, trimmed.
  const bool plain = std::none_of(line.begin(), line.end(), [](char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '"' || c == '\\';
  });
  if (plain) {
    line = TrimWhiteSpace(line);
  } else {
    stripped = StripAddress(line);
    line = stripped;
  }
  const std::size_t blank = line.rfind(' ');
  if (blank == std::string_view::npos || blank + 1 >= line.size()) return {};
  const char first = line[blank + 1];
  if (first == '-' || first == '+' || IsLetter(first)) return line.substr(blank + 1);
  return {};
}

}  // namespace

HeaderDate DateFromHeader(int32_t seconds, std::string_view headerLine, const RegionalSettings& regional) {
  HeaderDate result;
  if (seconds == 0) return result;
  result.seconds = seconds;
  std::string stripped;
  const std::string_view zone = ZoneWordOf(headerLine, stripped);
  result.text = FormatDateTime(seconds, true, regional);
  if (zone.empty()) return result;
  result.text += ' ';
  result.text += zone;
  // The seconds count the same instant for every message, whatever zone its writer used.
  int64_t value = ZoneWordValue(zone);
  int64_t corrected = seconds - (value / kHundred) * kSecondsPerHour - (value % kHundred) * kSecondsPerMinute;
  if (corrected >= INT32_MIN && corrected <= INT32_MAX) result.seconds = static_cast<int32_t>(corrected);
  return result;
}

void SetDateFromHeader(CSummary& summary, std::string_view headerLine) {
  HeaderDate date = DateFromHeader(summary.m_Seconds, headerLine, CurrentRegionalSettings());
  summary.SetDateText(date.text);
  summary.m_Seconds = date.seconds;
}

std::optional<int> TimeZoneHoursFromText(std::string_view text, bool summer) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  constexpr std::size_t kShortestZoneText = 3;
  if (text.size() <= kShortestZoneText) return std::nullopt;
  std::size_t pos = text.find_first_of("0123456789+-");
  if (pos == std::string_view::npos) return std::nullopt;
  long value = 0;
  if (!ReadNumber(text, pos, value)) return std::nullopt;
  // A summer-time zone name after the hours means one hour less west of UTC while summer time lasts.
  if (pos < text.size() && summer) --value;
  if (value == -kFullDayHours) value = 0;
  if (value < -kMaxZoneHours || value > kMaxZoneHours) return std::nullopt;
  return static_cast<int>(value);
}

namespace {

// The zone text the program reads: the TimeZone setting, else TZ. fromSetting tells which.
std::string ZoneText(bool& fromSetting) {
  std::string text = GetIniText(setting::TimeZone).substr(0, kTimeZoneTextLimit);
  fromSetting = !text.empty();
  if (fromSetting) return text;
  std::string variable(LoadString(strings::kTimeZoneVariable));
  const char* environment = std::getenv(variable.c_str());
  return environment ? std::string(environment) : std::string();
}

// A zone the C library reads from its zone database ("Europe/Berlin", ":America/New_York", a path).
bool ZoneDatabaseKnows(std::string_view zone) {
  if (!zone.empty() && zone.front() == ':') zone.remove_prefix(1);
  if (zone.empty() || zone.find("..") != std::string_view::npos) return false;
  std::string path;
  if (zone.front() == '/') {
    path = zone;
  } else {
    const char* directory = std::getenv("TZDIR");
    path = std::string(directory && *directory ? directory : "/usr/share/zoneinfo") + "/" + std::string(zone);
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The program's own form of a zone: hours west of UTC between an optional zone name and an optional
// summer-time name ("EST5EDT", "UTC0", "CET-1CEST").
bool IsHoursForm(std::string_view zone) {
  std::size_t at = 0;
  while (at < zone.size() && IsLetter(zone[at])) ++at;
  if (at < zone.size() && (zone[at] == '+' || zone[at] == '-')) ++at;
  const std::size_t digits = at;
  while (at < zone.size() && IsDigit(zone[at])) ++at;
  if (at == digits) return false;
  while (at < zone.size() && IsLetter(zone[at])) ++at;
  return at == zone.size();
}

// A TZ of the POSIX form that says more than the hours form (POSIX.1 section 8.3): a zone name of letters or
// in angle brackets, an offset with minutes or seconds, a summer-time name with an offset or the rules of
// its start and end.
bool IsPosixZone(std::string_view zone) {
  std::size_t at = 0;
  const auto name = [&] {
    const std::size_t start = at;
    if (at < zone.size() && zone[at] == '<') {
      const std::size_t close = zone.find('>', at);
      if (close == std::string_view::npos) return false;
      at = close + 1;
      return close - start > 3;
    }
    while (at < zone.size() && IsLetter(zone[at])) ++at;
    return at - start >= 3;
  };
  const auto offset = [&] {
    if (at < zone.size() && (zone[at] == '+' || zone[at] == '-')) ++at;
    for (int part = 0; part < 3; ++part) {
      const std::size_t start = at;
      while (at < zone.size() && at - start < 2 && IsDigit(zone[at])) ++at;
      if (at == start) return false;
      if (at == zone.size() || zone[at] != ':' || part == 2) return true;
      ++at;
    }
    return true;
  };
  if (!name() || !offset()) return false;
  if (at == zone.size()) return true;
  if (!name()) return false;
  if (at < zone.size() && zone[at] != ',' && !offset()) return false;
  if (at == zone.size()) return true;
  // The two rules: Jn, n or Mm.w.d, each with an optional time.
  const std::string_view rules = zone.substr(at);
  const std::size_t second = rules.find(',', 1);
  return rules.front() == ',' && second != std::string_view::npos && second > 1 && second + 1 < rules.size() &&
         rules.find_first_not_of("0123456789JM.,/:+-", 1) == std::string_view::npos;
}

// Hours west of UTC from the setting or TZ in the program's own form; nullopt when there is none or it has
// another form (after the warning, unless it is a zone the C library knows). A TZ beyond the hours form is
// left to the C library, which reads TZ too and knows what the hours form cannot say.
std::optional<int> ZoneHoursFromText() {
  bool fromSetting = false;
  const std::string text = ZoneText(fromSetting);
  const std::string_view zone = TrimBlanks(text);
  if (zone.empty()) return std::nullopt;
  const bool libraryKnows = !fromSetting && (ZoneDatabaseKnows(zone) || IsPosixZone(zone));
  std::optional<int> hours;
  if (fromSetting || IsHoursForm(zone)) hours = TimeZoneHoursFromText(text, IsSummerTime());
  if (!hours && !libraryKnows) ErrorDialog(strings::kBadTimeZone, std::string(LoadString(strings::kTimeZoneVariable)));
  return hours;
}

}  // namespace

std::optional<int> LocalZoneMinutes(int32_t seconds) {
  std::tm local{};
  if (!LocalTimeOf(seconds, local)) return std::nullopt;
  return static_cast<int>(local.tm_gmtoff / kSecondsPerMinute);
}

std::optional<int> ZoneMinutesEast(int32_t seconds) {
  if (g_timeZoneHours) return -*g_timeZoneHours * kSecondsPerMinute;
  if (const std::optional<int> hours = ZoneHoursFromText()) {
    g_timeZoneHours = hours;
    return -*hours * kSecondsPerMinute;
  }
  return LocalZoneMinutes(seconds);
}

int GetTimeZoneHours() {
  const int64_t now = CurrentHost().Now();
  const auto seconds = static_cast<int32_t>(std::clamp<int64_t>(now, INT32_MIN, INT32_MAX));
  const std::optional<int> minutes = ZoneMinutesEast(seconds);
  if (!minutes) return kUnknownTimeZone;
  return -*minutes / kSecondsPerMinute;
}

void ResetTimeZoneHours() { g_timeZoneHours.reset(); }

bool IsSummerTimeOn(int month, int day, int weekday) {
  constexpr int kApril = 4, kOctober = 10, kLastSundayFrom = 25;
  if (month == kApril) return day > weekday;
  if (month > kApril && month < kOctober) return true;
  if (month == kOctober) return day - weekday < kLastSundayFrom;
  return false;
}

bool IsSummerTime() {
  std::tm local{};
  int64_t now = CurrentHost().Now();
  if (now < INT32_MIN || now > INT32_MAX || !LocalTimeOf(static_cast<int32_t>(now), local)) return false;
  return IsSummerTimeOn(local.tm_mon + 1, local.tm_mday, local.tm_wday);
}

}  // namespace tessel
