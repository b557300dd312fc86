// SPDX-License-Identifier: MIT
#pragma once

// Numbers of Find's string-table entries (FindStrings.inc).

namespace tessel::findstr {

inline constexpr int SearchingMessages = 61240;
inline constexpr int SearchingSummaries = 61241;
inline constexpr int NotFound = 61242;
inline constexpr int NoMoreInstances = 61243;

}  // namespace tessel::findstr
