// SPDX-License-Identifier: MIT
// Date texts from mailbox files and headers: every reader and the formatter must survive any bytes.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "store/Dates.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "EST5EDT", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int32_t separator = tessel::ParseDate(text, tessel::DateSource::Separator);
  int32_t header = tessel::ParseDate(text, tessel::DateSource::Header);
  tessel::RegionalSettings regional;
  tessel::DateFromHeader(header ? header : 1, text, regional);
  tessel::TimeZoneHoursFromText(text, separator != 0);
  regional.shortDate = std::string(text.substr(0, 64));
  regional.twentyFourHour = size % 2 == 0;
  tessel::FormatDateTime(separator, true, regional);
  return 0;
}
