// SPDX-License-Identifier: MIT
#include "ui/settings/SettingRules.h"

#include <algorithm>
#include <charconv>

#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "ui/tools/ToolStrings.h"

namespace tessel::ui {
namespace {

// Decides whether a typed value may be stored as a given setting, and reads the policies that
// limit some settings. CheckSettingText picks the rule by setting number and returns either
// nothing or the message to show with its numbers. The policies come from the entries numbered
// below, read through the same call as ordinary settings.
constexpr int kPolicyNoSavedPassword = 1;
constexpr int kPolicyMinimumCheckInterval = 2;
constexpr int kPolicyLockReturnAddress = 3;

// An account is a user name, "@" and a host: some "@" has a character on each side.
bool LooksLikeAccount(std::string_view text) {
  // With "@a@b" the first "@" has nothing before it, but the second, at index 2, passes; "user@"
  // fails.
  for (size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1))
    if (at > 0 && at + 1 < text.size()) return true;
  return false;
}

// Outer blanks and tabs are ignored, but the rest must be one number: "12x" stops at "x", and "+5"
// fails because from_chars takes no plus sign.
std::optional<SettingProblem> CheckWholeNumber(std::string_view text, int smallest) {
  size_t start = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  if (start == std::string_view::npos) return SettingProblem{toolstr::IntegerMessage};
  std::string_view digits = text.substr(start, end - start + 1);
  long value = 0;
  auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits too large for a long are still a number, so they get the range message.
  if (error == std::errc::result_out_of_range)
    return SettingProblem{toolstr::IntegerRangeMessage, smallest, kLargestSettingNumber};
  if (error != std::errc() || rest != digits.data() + digits.size()) return SettingProblem{toolstr::IntegerMessage};
  // Zero always stays allowed for the check interval: it turns the automatic checks off.
  bool belowSmallest = value < smallest && value != 0;
  // With a smallest value of 15, 0 and 15 pass while 10 and 32768 fail.
  if (value < 0 || value > kLargestSettingNumber || belowSmallest)
    return SettingProblem{toolstr::IntegerRangeMessage, smallest, kLargestSettingNumber};
  return std::nullopt;
}

}  // namespace

SettingsPolicy SettingsPolicy::FromStringTable() {
  SettingsPolicy policy;
  policy.noSavedPassword = GetIniShort(kPolicyNoSavedPassword) != 0;
  // A negative entry counts as no minimum.
  policy.minimumCheckInterval = std::max<int>(0, GetIniShort(kPolicyMinimumCheckInterval));
  policy.lockReturnAddress = GetIniShort(kPolicyLockReturnAddress) != 0;
  return policy;
}

std::optional<SettingProblem> CheckSettingText(int number, std::string_view text, const SettingsPolicy& policy) {
  switch (number) {
    case setting::POPAccount:
      if (!LooksLikeAccount(text)) return SettingProblem{toolstr::PopAccountMessage};
      return std::nullopt;
    case setting::CheckForMailEvery:
      return CheckWholeNumber(text, policy.minimumCheckInterval);
    case setting::MessageWidth:
    case setting::MessageLines:
      return CheckWholeNumber(text, 0);
    case setting::RealName:
    case setting::PhServer:
    case setting::FingerServer:
      // The length is counted in chars of the stored text: 128 pass, 129 do not.
      if (text.size() > static_cast<size_t>(kLongestLimitedText))
        return SettingProblem{toolstr::TooLongMessage, kLongestLimitedText};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

int SettingNumberByKey(std::string_view key) { return FindSettingByKey(key); }

}  // namespace tessel::ui
