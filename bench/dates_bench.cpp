// SPDX-License-Identifier: MIT
// Dates are read for every separator line and "Date:" header of a mailbox and formatted for every summary shown.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "store/Dates.h"

namespace {

// Times parsing separator and header dates and formatting a time as text. Each benchmark calls
// UseFixedZone before its loop, so results do not depend on the zone of the machine, and hands
// each result to DoNotOptimize so the compiler cannot drop the call.
void UseFixedZone() {
  setenv("TZ", "EST5EDT", 1);
  tzset();
}

void BM_ParseSeparatorLine(benchmark::State& state) {
  UseFixedZone();
  // One iteration parses all three lines, two with dates in different layouts and one body line
  // without a date, so it counts as three items.
  const std::vector<std::string> lines = {"From ???@??? Tue Mar 05 09:04:05 1996",
                                          "From joe@example.com Sat Jan 1 00:00 PST 2000",
                                          "From here to there and back again, a body line"};
  for (auto _ : state)
    for (const auto& line : lines) benchmark::DoNotOptimize(tessel::ParseDate(line, tessel::DateSource::Separator));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_ParseSeparatorLine);

void BM_HeaderDateWithZone(benchmark::State& state) {
  UseFixedZone();
  const std::string line = "Date: Tue, 5 Mar 96 09:04:05 -0800 (PST)";
  tessel::RegionalSettings regional;
  for (auto _ : state) {
    int32_t seconds = tessel::ParseDate(line, tessel::DateSource::Header);
    benchmark::DoNotOptimize(tessel::DateFromHeader(seconds, line, regional));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeaderDateWithZone);

void BM_FormatDateTime(benchmark::State& state) {
  UseFixedZone();
  tessel::RegionalSettings regional;
  regional.shortDate = "dd.MM.yyyy";
  int32_t seconds = 826016645;
  // The value grows by one per call, so successive calls format different times.
  for (auto _ : state) benchmark::DoNotOptimize(tessel::FormatDateTime(seconds++, true, regional));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatDateTime);

}  // namespace
