// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "store/Dates.h"

namespace tessel {
namespace {

// Sets TZ for one test and puts the old value back afterwards.
class LocalTimeTest : public ::testing::Test {
 protected:
  LocalTimeTest() {
    if (const char* old = std::getenv("TZ")) oldZone_ = old;
  }
  ~LocalTimeTest() override {
    if (oldZone_) {
      ::setenv("TZ", oldZone_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  static void SetZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

 private:
  std::optional<std::string> oldZone_;
};

std::optional<int32_t> Converted(int year, int month, int day, int hour, int minute, int second) {
  int32_t seconds = 0;
  if (!SecondsOfLocalTime(year, month, day, hour, minute, second, seconds)) return std::nullopt;
  return seconds;
}

std::optional<int32_t> FromMktime(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  const std::time_t time = std::mktime(&fields);
  if (time == static_cast<std::time_t>(-1) || time < INT32_MIN || time > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(time);
}

// Every day of two years, several times a day, in zones whose clocks change by an hour, by half an hour, or
// not at all: the result is mktime's, also in the hours a change skips or repeats.
TEST_F(LocalTimeTest, AgreesWithMktimeAcrossClockChanges) {
  struct Row {
    const char* name;
    const char* zone;
  };
  const std::vector<Row> rows = {
      {"no summer time", "UTC0"},
      {"United States rules", "PST8PDT,M3.2.0,M11.1.0"},
      {"European rules", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"half-hour change", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"},
  };
  constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetZone(row.zone);
    for (int year : {1996, 2026}) {
      for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= kDaysInMonth[month - 1]; ++day) {
          for (int hour = 0; hour < 24; ++hour) {
            for (int minute : {0, 17, 30, 59}) {
              const auto got = Converted(year, month, day, hour, minute, 5);
              const auto expected = FromMktime(year, month, day, hour, minute, 5);
              ASSERT_EQ(got, expected) << year << "-" << month << "-" << day << " " << hour << ":" << minute;
            }
          }
        }
      }
    }
  }
}

// Fields mktime normalises, and years at the edges of the 32-bit range, give mktime's result as well.
TEST_F(LocalTimeTest, OddFieldsAgreeWithMktime) {
  struct Row {
    const char* name;
    int year, month, day, hour, minute, second;
  };
  const std::vector<Row> rows = {
      {"30 February", 1996, 2, 30, 9, 4, 5},  {"29 February of a common year", 1997, 2, 29, 9, 4, 5},
      {"day zero", 1996, 3, 0, 9, 4, 5},      {"hour 24", 1996, 3, 5, 24, 0, 0},
      {"minute 75", 1996, 3, 5, 9, 75, 0},    {"leap second", 1996, 12, 31, 23, 59, 60},
      {"negative minute", 1996, 3, 5, 9, -1, 0}, {"year 1901", 1901, 12, 14, 0, 0, 0},
      {"year 1902", 1902, 1, 1, 0, 0, 0},     {"last second of 32 bits", 2038, 1, 19, 3, 14, 7},
      {"past 32 bits", 2038, 1, 19, 3, 14, 8}, {"far future", 99999, 1, 1, 0, 0, 0},
      {"one second before 1970", 1969, 12, 31, 23, 59, 59},
  };
  for (const char* zone : {"UTC0", "PST8PDT,M3.2.0,M11.1.0"}) {
    SetZone(zone);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " in " + zone);
      EXPECT_EQ(Converted(row.year, row.month, row.day, row.hour, row.minute, row.second),
                FromMktime(row.year, row.month, row.day, row.hour, row.minute, row.second));
    }
  }
}

// The offset kept for a day belongs to the zone it was worked out in.
TEST_F(LocalTimeTest, FollowsAChangeOfZone) {
  SetZone("UTC0");
  const auto utc = Converted(1996, 3, 5, 9, 4, 5);
  ::setenv("TZ", "EST5", 1);
  const auto eastern = Converted(1996, 3, 5, 9, 4, 5);
  ASSERT_TRUE(utc && eastern);
  EXPECT_EQ(*eastern - *utc, 5 * 3600);
  ::unsetenv("TZ");
  EXPECT_EQ(Converted(1996, 3, 5, 9, 4, 5), FromMktime(1996, 3, 5, 9, 4, 5));
}

}  // namespace
}  // namespace tessel
