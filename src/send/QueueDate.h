// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/Regional.h"

namespace tessel {

/// Seconds of the date and time the user typed into the Change Queueing dialog, read with the regional
/// formats; nullopt (after the refusal message) when the time is earlier than `earliest`.
std::optional<int32_t> ParseUserDateTime(std::string_view dateText, std::string_view timeText, int32_t earliest);
/// ParseUserDateTime with the given regional values, without any message: the seconds, however early.
int32_t ReadUserDateTime(std::string_view dateText, std::string_view timeText, const RegionalSettings& regional);

/// The dialog's two fields for a time: FormatDateTime(seconds, true) split at its last blank.
struct QueueFields {
  std::string time;
  std::string date;
};
QueueFields QueueFieldsFor(int32_t seconds);

}  // namespace tessel
