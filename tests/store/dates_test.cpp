// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Dates.h"
#include "store/Regional.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Seconds of 5 March 1996 09:04:05 and friends in the zone UTC0.
constexpr int32_t k0904_05 = 826016645;
// The same minute without its seconds, for texts that give only hours and minutes.
constexpr int32_t k0904_00 = 826016640;
// Eight hours after k0904_00, which is 28800 seconds. It serves both as 17:04 on the local clock
// and as a check for afternoon hours.
constexpr int32_t k1704_00 = 826045440;
constexpr int32_t kHour = 3600;

// Runs each test with a fixed local zone, so that local-time conversions have known results.
class ZoneFixture : public test::MailDirFixture {
 protected:
  ZoneFixture() {
    // The value is copied into a string at once, because the pointer from getenv may no longer be
    // good after setenv changes the variable.
    if (const char* old = std::getenv("TZ")) oldZone_ = old;
    SetZone("UTC0");
    // The zone offset and the regional values are kept between calls, so both are dropped here,
    // after the zone is set. Otherwise a test could see what an earlier one left behind.
    ResetTimeZoneHours();
    ReloadRegionalSettings();
  }
  // Puts the process back as it was: first the variable, then the C library's idea of the zone,
  // then the kept values, so that nothing worked out under the test's zone reaches the next test.
  ~ZoneFixture() override {
    if (oldZone_) {
      setenv("TZ", oldZone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    ResetTimeZoneHours();
    ReloadRegionalSettings();
  }
  static void SetZone(const char* zone) {
    setenv("TZ", zone, 1);
    // localtime_r need not look at TZ by itself, so the C library has to be told of the change.
    tzset();
  }

 private:
  // Empty when TZ was not set at all. That differs from an empty text, and the destructor then
  // removes the variable instead of setting it.
  std::optional<std::string> oldZone_;
};

using DatesTest = ZoneFixture;

// Zones are skipped, not applied: "09:04:05 -0800" gives the same seconds as 09:04:05 without a
// zone. Separator lines and headers differ at the upper end: past 2038 a header gives 0, but a
// separator gives 1, because 0 would say that the line separates nothing. A separator without a
// year ends up in 2000, and the two-digit year 05 is read as 2005.
TEST_F(DatesTest, ParseDateReadsSeparatorLinesAndHeaders) {
  struct Row {
    const char* name;
    const char* text;
    DateSource source;
    // Zero stands for "no date here", for separators as well as for headers.
    int32_t seconds;
  };
  const std::vector<Row> rows = {
      {"separator as written by intake", "From ???@??? Tue Mar 05 09:04:05 1996", DateSource::Separator, k0904_05},
      {"separator with tabs and blanks", "From \tjoe@host\t  Tue  Mar  5 09:04:05 1996\r\n", DateSource::Separator,
       k0904_05},
      {"separator with zone, no seconds", "From joe Tue Mar 5 09:04 PST 1996", DateSource::Separator, k0904_00},
      {"separator with seconds and zone", "From joe Tue Mar 5 09:04:05 PST 1996", DateSource::Separator, k0904_05},
      {"separator with two-digit year after 2000", "From joe Sat Mar 5 09:04:05 05", DateSource::Separator,
       1110013445},
      {"separator with no year: last attempt's fields", "From joe Tue Mar 5 09:04:05", DateSource::Separator,
       952247045},
      {"separator whose weekday is not one", "From joe Xyz Mar 5 09:04:05 1996", DateSource::Separator, 0},
      {"separator in lower case is none", "from joe Tue Mar 5 09:04:05 1996", DateSource::Separator, 0},
      {"separator ending after the weekday", "From joe Tue", DateSource::Separator, 0},
      {"separator with unknown month", "From joe Tue Foo 5 09:04:05 1996", DateSource::Separator, 0},
      {"separator beyond 2038 still separates", "From joe Tue Mar 5 09:04:05 2100", DateSource::Separator, 1},
      {"body line starting with From", "From here to there we went", DateSource::Separator, 0},
      {"RFC 822 date with zone", "Tue, 5 Mar 96 09:04:05 -0800", DateSource::Header, k0904_05},
      {"whole header line", "Date: Tue, 5 Mar 96 09:04:05 -0800", DateSource::Header, k0904_05},
      {"RFC 822 date without seconds", " 5 Mar 1996 17:04 PST", DateSource::Header, k1704_00},
      {"dashed date with hundredths", "05-Mar-1996 09:04:05.00", DateSource::Header, k0904_05},
      {"dashed date without hundredths", "05-Mar-1996 09:04:05", DateSource::Header, 0},
      {"date without time", "Tue, 5 Mar 1996", DateSource::Header, 0},
      {"no digit at all", "Tuesday, early", DateSource::Header, 0},
      {"month in lower case", "5 mar 1996 09:04:05", DateSource::Header, 0},
      {"header beyond 2038", "5 Mar 2100 09:04:05", DateSource::Header, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ParseDate(row.text, row.source), row.seconds);
  }
}

// There is no expected value: the calls only have to return. The texts end in the middle of a
// field, hold numbers too big for an int, negative fields, eight-bit bytes and a zero byte; this
// last one needs its length of 17 given, or the string would stop after "5 ".
TEST_F(DatesTest, ParseDateSurvivesDamagedText) {
  const std::vector<std::string> texts = {
      "",
      "From ",
      "From  ",
      "From joe Tue ",
      "From joe Tue Mar",
      "From joe Tue Mar 99999999999999999999 99999999999:99999999999:9 99999999999",
      "From joe Tue Mar -2147483648 -1:-1:-1 -2147483648",
      "9999999999999999999999 Mar 9999999999999999 999999999:99999999:99",
      "-5-Mar--99999999999 -1:-1:-1.-1",
      "5 Mar 1996 25:61:61",
      std::string("5 \0Mar 1996 09:04", 17),
      "1",
      "1 ",
      "1 Ma",
      "\xff\xfe 3 \x80\x81\x82 70 1:2",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    ParseDate(text, DateSource::Separator);
    ParseDate(text, DateSource::Header);
  }
}

TEST_F(DatesTest, FormatDateTimeFollowsTheRegionalValues) {
  RegionalSettings defaults;
  RegionalSettings day24;
  day24.twentyFourHour = true;
  // Copied from day24, so it has the 24-hour clock as well as its own date pattern.
  RegionalSettings german = day24;
  german.shortDate = "dd.MM.yyyy";
  RegionalSettings own;
  own.timeSeparator = ".";
  own.morning = "vorm";
  own.afternoon = "nachm";
  own.shortDate = "yyyy-mm-dd (Y)";
  struct Row {
    const char* name;
    int32_t seconds;
    bool withDate;
    // A reference, so the settings above must be declared before the rows and outlive them.
    const RegionalSettings& regional;
    const char* text;
  };
  // Pattern letters count in either case, and the length of a run picks the form: one d or m gives
  // no leading zero, two give one, and a y run shorter than four gives a two-digit year. So
  // "yyyy-mm-dd (Y)" becomes "1996-03-05 (96)", with the other characters copied.
  const std::vector<Row> rows = {
      {"defaults", 826016700, true, defaults, "09:05 AM 3/5/96"},
      {"time only", 826016700, false, defaults, "09:05 AM"},
      {"afternoon", k1704_00, true, defaults, "05:04 PM 3/5/96"},
      {"noon is 12 PM", 826029000, false, defaults, "12:30 PM"},
      {"midnight is 12 AM", 825985800, false, defaults, "12:30 AM"},
      {"24-hour clock", k1704_00, true, day24, "17:04 3/5/96"},
      {"24-hour clock after midnight", 825985800, false, day24, "00:30"},
      {"two-digit fields and full year", k1704_00, true, german, "17:04 05.03.1996"},
      {"own separator, designators and other text", k1704_00, true, own, "05.04 nachm 1996-03-05 (96)"},
      {"year 2005", 1110013445, true, defaults, "09:04 AM 3/5/05"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FormatDateTime(row.seconds, row.withDate, row.regional), row.text);
  }
}

// The date text as printf writes it, field by field, for comparison with the formatter's own digits.
std::string PrintfDateTime(int32_t seconds, bool withDate, const RegionalSettings& regional) {
  std::time_t time = seconds;
  std::tm local{};
  // A time the C library cannot break down gives an empty text.
  if (!localtime_r(&time, &local)) return {};
  char buffer[64];
  int hour = local.tm_hour;
  // On the 12-hour clock both 0 and 12 are shown as 12, and 17 becomes 5.
  if (!regional.twentyFourHour) hour = hour % 12 == 0 ? 12 : hour % 12;
  std::snprintf(buffer, sizeof buffer, "%02d%s%02d", hour, regional.timeSeparator.c_str(), local.tm_min);
  std::string text = buffer;
  // The blank is added even if the designator is empty, so empty settings leave a trailing blank
  // that the formatter has to match.
  if (!regional.twentyFourHour) text += " " + (local.tm_hour < 12 ? regional.morning : regional.afternoon);
  if (!withDate) return text;
  text += ' ';
  const std::string& pattern = regional.shortDate;
  // Takes the pattern one run of equal letters at a time. A run has at least one character, so the
  // loop moves on with each pass and ends.
  for (std::size_t i = 0; i < pattern.size();) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // eight-bit characters can have where char is signed.
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[i])));
    std::size_t run = 1;
    while (i + run < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[i + run])) == letter) ++run;
    const int year = local.tm_year + 1900;
    if (letter == 'y') {
      // Fewer than four letters give the last two digits with a leading zero, so 2005 becomes
      // "05"; four or more give the full year.
      std::snprintf(buffer, sizeof buffer, run < 4 ? "%02d" : "%04d", run < 4 ? year % 100 : year);
      text += buffer;
    } else if (letter == 'd' || letter == 'm') {
      // tm_mon counts from 0, so March is 2 there and needs the 1 added.
      std::snprintf(buffer, sizeof buffer, run == 1 ? "%d" : "%02d", letter == 'd' ? local.tm_mday : local.tm_mon + 1);
      text += buffer;
    } else {
      // Copied from the pattern and not from the lowered letter, so that capitals in other text
      // survive.
      text.append(pattern, i, run);
    }
    i += run;
  }
  return text;
}

TEST_F(DatesTest, FormatDateTimeWritesTheDigitsPrintfWould) {
  // The first set keeps the defaults; the others change the clock, the pattern and the texts. The
  // last has an empty separator, morning text and pattern, where only the digits, the blanks and
  // the afternoon text remain.
  std::vector<RegionalSettings> settings(5);
  settings[1].twentyFourHour = true;
  settings[2].twentyFourHour = true;
  settings[2].shortDate = "dd.MM.yyyy";
  settings[3].timeSeparator = ".";
  settings[3].morning = "vorm";
  settings[3].afternoon = "nachm";
  settings[3].shortDate = "yyyy-mm-dd (Y) D M";
  settings[4].timeSeparator = "";
  settings[4].morning = "";
  settings[4].shortDate = "";
  // Midnight, noon and the minutes around them, the turns of the year and of the century, and the ends of
  // the seconds' range.
  std::vector<int32_t> times = {INT32_MIN, INT32_MIN + 59, -1, 0, 59, 946684799, 946684800, 978307199,
                                978307200, 1009843199, 1009843200, INT32_MAX - 60, INT32_MAX};
  // Steps of 7 minutes through 24 hours give 206 times that meet many different minutes and both
  // halves of the day. They start at 04:26:40 and run past midnight.
  for (int32_t minute = 0; minute < 24 * 60; minute += 7) times.push_back(826000000 + minute * 60);
  // 820454400 is the start of 1 January 1996, and 43200 moves it to noon. Steps of 13 days reach
  // 25 January 1997, so days and months with one and two digits and a change of year are covered.
  for (int32_t day = 0; day < 400; day += 13) times.push_back(820454400 + day * 86400 + 43200);
  for (std::size_t s = 0; s < settings.size(); ++s) {
    for (const int32_t seconds : times) {
      for (const bool withDate : {false, true}) {
        SCOPED_TRACE(std::to_string(s) + " " + std::to_string(seconds) + (withDate ? " with date" : ""));
        EXPECT_EQ(FormatDateTime(seconds, withDate, settings[s]), PrintfDateTime(seconds, withDate, settings[s]));
      }
    }
  }
}

// Each key is looked up on its own, first in the user file and then in the defaults file. In the
// row with both files the date pattern comes from the user file and the 24-hour clock from the
// defaults. Section and key names match in either case.
TEST_F(DatesTest, RegionalValuesComeFromTheSettingsFiles) {
  struct Row {
    const char* name;
    const char* userFile;
    const char* defaultsFile;
    const char* text;
  };
  const std::vector<Row> rows = {
      {"no files: defaults", "", "", "05:04 PM 3/5/96"},
      {"user file", "[Regional]\r\niTime=1\r\nsShortDate=dd.MM.yyyy\r\n", "", "17:04 05.03.1996"},
      {"defaults file", "", "[Regional]\r\niTime=1\r\n", "17:04 3/5/96"},
      {"user file wins key by key", "[regional]\r\nsshortdate=yyyy\r\n", "[Regional]\r\niTime=1\r\nsShortDate=d\r\n",
       "17:04 1996"},
      {"other sections do not count", "[Settings]\r\niTime=1\r\n", "", "05:04 PM 3/5/96"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both files are written for each row, empty ones too, so that the text of the row before does
    // not stay behind.
    WriteFile("Tessel.ini", row.userFile);
    WriteFile("DTessel.ini", row.defaultsFile);
    SetSettingsFiles(File("Tessel.ini"), File("DTessel.ini"));
    // The values are kept once read, so the reload must come after the files are written and
    // named. The call below passes no settings and uses these.
    ReloadRegionalSettings();
    EXPECT_EQ(FormatDateTime(k1704_00, true), row.text);
  }
}

// ParseDate leaves the zone out, and DateFromHeader makes up for it: the text shows the sender's
// clock with the zone word, while the seconds move to UTC. For 09:04:05 -0800 that adds 28800, and
// for +0530 it takes away 19800. An unknown or oversized zone is still shown but moves nothing.
TEST_F(DatesTest, HeaderZoneIsShownAndCorrectsTheSeconds) {
  struct Row {
    const char* name;
    const char* line;
    const char* text;
    int32_t correction;  // added to the seconds read from the line
  };
  const std::vector<Row> rows = {
      {"numeric zone west", "Date: Tue, 5 Mar 96 09:04:05 -0800", "09:04 AM 3/5/96 -0800", 8 * kHour},
      {"numeric zone east with minutes", "Date: Tue, 5 Mar 96 09:04:05 +0530", "09:04 AM 3/5/96 +0530",
       -(5 * kHour + 30 * 60)},
      {"zone name", "Date: 5 Mar 1996 17:04 PST", "05:04 PM 3/5/96 PST", 8 * kHour},
      {"zone name in lower case", "Date: 5 Mar 1996 17:04 pst", "05:04 PM 3/5/96 pst", 8 * kHour},
      {"zone with half hour", "Date: 5 Mar 1996 17:04 NFT", "05:04 PM 3/5/96 NFT", 3 * kHour + 30 * 60},
      {"unknown zone corrects nothing", "Date: 5 Mar 1996 17:04 XYZ", "05:04 PM 3/5/96 XYZ", 0},
      {"ambiguous name takes the first entry", "Date: 5 Mar 1996 17:04 BT", "05:04 PM 3/5/96 BT", 11 * kHour},
      {"twelve hours east", "Date: 5 Mar 1996 17:04 NZT", "05:04 PM 3/5/96 NZT", -12 * kHour},
      {"comment after the zone is dropped", "Date: Tue, 5 Mar 96 09:04:05 -0800 (PST)", "09:04 AM 3/5/96 -0800",
       8 * kHour},
      {"no zone word", "Date: 5 Mar 1996 17:04", "05:04 PM 3/5/96", 0},
      {"zone too big for the seconds corrects nothing", "Date: 5 Mar 1996 17:04 +99999999",
       "05:04 PM 3/5/96 +99999999", 0},
  };
  RegionalSettings defaults;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int32_t seconds = ParseDate(row.line, DateSource::Header);
    // Zero would mean that the line was not read as a date, and the comparisons below would then
    // tell nothing about zones.
    ASSERT_NE(seconds, 0);
    HeaderDate date = DateFromHeader(seconds, row.line, defaults);
    EXPECT_EQ(date.text, row.text);
    EXPECT_EQ(date.seconds, seconds + row.correction);
  }
  // Without a date there is no text, even if the line holds one. Without a line the date is still
  // formatted, with no zone word and the seconds unchanged.
  EXPECT_EQ(DateFromHeader(0, "Date: 5 Mar 1996 17:04 PST", defaults).text, "");
  EXPECT_EQ(DateFromHeader(k1704_00, "", defaults).text, "05:04 PM 3/5/96");
  EXPECT_EQ(DateFromHeader(k1704_00, "", defaults).seconds, k1704_00);
}

// Offsets are hours west of UTC, so CET-1CEST gives -1. The summer flag takes one hour off only if
// a second zone name follows the digits: PST8PDT goes from 8 to 7, while EST5 stays at 5. Text the
// rule cannot read gives no value, which is different from an offset of 0.
TEST_F(DatesTest, TimeZoneTextRules) {
  struct Row {
    const char* name;
    const char* text;
    std::optional<int> winter;
    std::optional<int> summer;
  };
  const std::vector<Row> rows = {
      {"summer zone name lowers in summer", "PST8PDT", 8, 7},
      {"no summer zone name", "EST5", 5, 5},
      {"UTC written with its offset", "UTC0", 0, 0},
      {"surrounding blanks", "  EST5EDT \t", 5, 4},
      {"explicit sign", "GMT+5", 5, 5},
      {"east of UTC", "CET-1CEST", -1, -2},
      {"minus 24 is UTC", "XXX-24", 0, 0},
      {"three characters are too short", "UTC", std::nullopt, std::nullopt},
      {"zone name without digits", "Europe/Berlin", std::nullopt, std::nullopt},
      {"sign without digits", "EST-", std::nullopt, std::nullopt},
      {"offset out of range", "XYZ30", std::nullopt, std::nullopt},
      {"huge offset", "XYZ99999999999999999999", std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TimeZoneHoursFromText(row.text, false), row.winter);
    EXPECT_EQ(TimeZoneHoursFromText(row.text, true), row.summer);
  }
}

TEST_F(DatesTest, SummerTimeRule) {
  struct Row {
    const char* name;
    // Weekdays count from 0 for Sunday.
    int month, day, weekday;
    bool summer;
  };
  // Summer time runs from the first Sunday of April up to, but not including, the last Sunday of
  // October. Saturday 4 April has its last Sunday in March, so it is still winter; Saturday 24
  // October comes just before the last Sunday, the 25th, so it is still summer.
  const std::vector<Row> rows = {
      {"March", 3, 31, 0, false},
      {"April before its first Sunday", 4, 4, 6, false},
      {"first Sunday of April", 4, 5, 0, true},
      {"April 1 on a Sunday", 4, 1, 0, true},
      {"June", 6, 15, 3, true},
      {"October before its last Sunday", 10, 24, 6, true},
      {"last Sunday of October", 10, 25, 0, false},
      {"after the last Sunday of October", 10, 31, 6, false},
      {"November", 11, 1, 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsSummerTimeOn(row.month, row.day, row.weekday), row.summer);
  }
}

TEST_F(DatesTest, TimeZoneHoursFromSettingOrVariable) {
  // The host's clock decides between the winter and the summer offset, so it is fixed before the
  // first question.
  host_.SetNow(k0904_05);  // March: winter
  unsetenv("TZ");
  // Makes the C library drop the UTC0 zone that the fixture had set.
  tzset();
  // Without TZ the C library's zone (the system's /etc/localtime) is the zone, and nothing is said.
  EXPECT_EQ(GetTimeZoneHours(), -*LocalZoneMinutes(k0904_05) / 60);
  EXPECT_TRUE(host_.Dialogs().empty());

  // The answer taken from the C library was not kept, so this change is seen at once. The 8 read
  // from the TZ text is kept, and the next change of TZ goes unnoticed.
  SetZone("PST8PDT");
  EXPECT_EQ(GetTimeZoneHours(), 8);
  SetZone("EST5EDT");
  EXPECT_EQ(GetTimeZoneHours(), 8) << "the offset is kept once known";

  // Drops the kept 8; otherwise neither the setting nor the new date would have an effect.
  ResetTimeZoneHours();
  SetIniString(setting::TimeZone, "EST5EDT");
  host_.SetNow(k0904_05 + 100 * 24 * kHour);  // June: summer
  EXPECT_EQ(GetTimeZoneHours(), 4) << "the setting wins over TZ";
}

TEST_F(DatesTest, ZonesTheCLibraryKnowsNeedNoWarning) {
  host_.SetNow(k0904_05);
  SetZone("Europe/Berlin");
  // The name has no digits for the text rule to read, so the offset comes from the C library. It
  // is not kept, which is why the change to New York below needs no reset.
  EXPECT_EQ(GetTimeZoneHours(), -1);
  // The sign is turned round here: minutes count east of UTC, hours above count west. 120 days
  // after 5 March is 3 July, so Berlin is two hours east although the host's clock stands in
  // March.
  EXPECT_EQ(ZoneMinutesEast(k0904_05 + 120 * 24 * kHour), 120) << "summer time of the time asked about";
  SetZone("America/New_York");
  EXPECT_EQ(GetTimeZoneHours(), 5);
  EXPECT_TRUE(host_.Dialogs().empty());
}

TEST_F(DatesTest, WrongTimeZoneWarnsEachTime) {
  SetZone("Nowhere/Atlantis");
  // The C library takes a zone it does not know for UTC.
  EXPECT_EQ(GetTimeZoneHours(), 0);
  // The fallback of 0 is not kept either, so asking again looks at the zone again and adds a
  // second dialog.
  EXPECT_EQ(GetTimeZoneHours(), 0);
  ASSERT_EQ(host_.Dialogs().size(), 2u);
  EXPECT_EQ(host_.Dialogs()[0].request.text,
            "TimeZone entry in the TESSEL.INI file or TZ environment variable used to compute your timezone has the "
            "wrong format.");
}

}  // namespace
}  // namespace tessel
