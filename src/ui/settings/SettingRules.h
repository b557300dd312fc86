// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

namespace tessel::ui {

/// The build-time policies the settings dialog obeys.
struct SettingsPolicy {
  bool noSavedPassword = false;   ///< "Save password" cannot be switched on
  int minimumCheckInterval = 0;   ///< smallest automatic check interval in minutes (0 stays allowed: no checks)
  bool lockReturnAddress = false; ///< the return address fields cannot be edited

  /// The policies as the program was built with them (string-table entries 1, 2 and 3).
  static SettingsPolicy FromStringTable();
};

/// Why a typed value cannot be stored: the message's string number and its two numeric arguments.
struct SettingProblem {
  int messageId = 0;
  int first = 0;
  int second = 0;
};

/// Largest whole number the number fields take.
inline constexpr int kLargestSettingNumber = 32767;
/// Longest text of the name and host fields that have a limit.
inline constexpr int kLongestLimitedText = 128;

/// The problem with storing `text` as the setting `number`, or none when it may be stored as typed.
std::optional<SettingProblem> CheckSettingText(int number, std::string_view text, const SettingsPolicy& policy);

/// The number of the setting with this key, or 0 when this program has no such setting (yet).
int SettingNumberByKey(std::string_view key);

}  // namespace tessel::ui
