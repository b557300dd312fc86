// SPDX-License-Identifier: MIT
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "CommandTable.h"
#include "Json.h"
#include "pop/Password.h"
#include "settings/Settings.h"

namespace tessel::cli {
namespace {

// Reads, changes and lists settings from the command line. Settings picks a handler by the first
// word and passes it the rest. The get and set handlers turn keys into setting numbers through
// FindSettings, which answers an unknown key with the closest known ones, while list walks all the
// numbers. Wrong arguments and unknown keys give the usage exit code; a settings file that cannot
// be written gives the failure code.
constexpr std::string_view kSettingsUsage = "settings get KEY... | settings set KEY VALUE | settings list [--all]";

constexpr std::size_t kNearestShown = 3;

// Changes ASCII letters only, so the result does not depend on the locale and other bytes stay as
// they are.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Edits (insertions, deletions, changes, swaps of neighbours) between two words: optimal string alignment.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the number of edits between the first i letters of a and the first j of b; the
  // extra row and column stand for the empty prefix.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Swapped neighbours count as one edit: for "form" and "from", d[3][3] becomes d[1][1] + 1 =
      // 1, where two changes would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The known keys nearest to a mistyped one: few edits away, or holding it whole; nearest first.
std::vector<std::string> NearestKeys(std::string_view typed) {
  const std::string word = Lower(typed);
  // Words of up to 8 letters may be 2 edits away; a word of 12 letters may be 4 away.
  const std::size_t limit = std::max<std::size_t>(2, word.size() / 3);
  std::vector<std::pair<std::size_t, std::string>> near;
  for (int number : AllSettingNumbers()) {
    const std::string key = SettingKey(number);
    const std::string lower = Lower(key);
    std::size_t distance = EditDistance(word, lower);
    // A long key that holds the typed word would be too many edits away, so its distance is capped
    // at the limit. For "word" inside a key of 12 letters, 8 becomes 2. Words under 3 letters are
    // left out, as they would be found in too many keys.
    if (word.size() >= 3 && lower.find(word) != std::string::npos) distance = std::min(distance, limit);
    if (distance <= limit) near.emplace_back(distance, key);
  }
  // The stable sort keeps keys of equal distance in the order of AllSettingNumbers.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < near.size() && i < kNearestShown; ++i) keys.push_back(near[i].second);
  return keys;
}

// The setting numbers of the keys (any letter case); reports the first unknown key with the nearest known ones.
bool FindSettings(const std::vector<std::string>& keys, std::vector<int>& numbers, std::ostream& err) {
  for (const auto& key : keys) {
    int number = FindSettingByKey(key);
    // Zero means that no setting has this key. Numbers found before it stay in the vector, so
    // callers must not use it after a false result.
    if (number == 0) {
      err << "tessel-cli: settings: unknown setting " << key;
      const std::vector<std::string> near = NearestKeys(key);
      for (std::size_t i = 0; i < near.size(); ++i) err << (i == 0 ? "; the nearest known: " : ", ") << near[i];
      err << '\n';
      return false;
    }
    numbers.push_back(number);
  }
  return true;
}

int SettingsGet(CliContext& context, const std::vector<std::string>& keys) {
  std::vector<int> numbers;
  if (keys.empty()) {
    *context.err << "usage: tessel-cli settings get KEY...\n";
    return kExitUsage;
  }
  // All keys are resolved before any output, so one unknown key means that no values are printed.
  if (!FindSettings(keys, numbers, *context.err)) return kExitUsage;
  if (!context.json) {
    for (int number : numbers) *context.out << GetIniText(number) << '\n';
    return kExitOk;
  }
  JsonWriter json(*context.out);
  json.BeginObject();
  // Members are named by SettingKey, not by the letter case that was typed.
  for (int number : numbers) json.Member(SettingKey(number), GetIniText(number));
  json.EndObject().Finish();
  return kExitOk;
}

int SettingsSet(CliContext& context, const std::vector<std::string>& args) {
  std::vector<int> numbers;
  if (args.size() != 2) {
    *context.err << "usage: tessel-cli settings set KEY VALUE\n";
    return kExitUsage;
  }
  if (!FindSettings({args[0]}, numbers, *context.err)) return kExitUsage;
  // A settings file holds one value per line: a line break would cut the value short.
  if (args[1].find_first_of("\r\n") != std::string::npos) {
    *context.err << "tessel-cli: settings: a value cannot hold a line break\n";
    return kExitUsage;
  }
  // FindSettings succeeded with one key, so numbers holds exactly one entry. The new value is
  // reported as set only once the flush below has succeeded.
  SetIniString(numbers.front(), args[1]);
  if (!FlushSettings()) {
    *context.err << "tessel-cli: settings: the settings file " << UserSettingsFile() << " could not be written\n";
    return kExitFailure;
  }
  if (context.json) JsonWriter(*context.out).BeginObject().EndObject().Finish();
  return kExitOk;
}

std::string_view SourceName(SettingSource source) {
  switch (source) {
    case SettingSource::User:
      return "user";
    case SettingSource::Defaults:
      return "defaults";
    default:
      return "built-in";
  }
}

// A saved password (in the older base64 form) is never printed in a listing.
std::string ListedValue(int number) {
  std::string value = GetIniText(number);
  const std::string key = SettingKey(number);
  // An empty value stays empty, so the listing still shows that no password is saved, and the
  // secret store marker is shown as it is.
  if (!value.empty() && key.ends_with("PasswordText") && value != kSecretStoreMarker) value = "(hidden)";
  return value;
}

int SettingsList(CliContext& context, const std::vector<std::string>& args) {
  const bool all = args.size() == 1 && args[0] == "--all";
  if (!args.empty() && !all) {
    *context.err << "usage: tessel-cli settings list [--all]\n";
    return kExitUsage;
  }
  // Without --all, settings whose text is empty are left out, whatever their source.
  std::vector<int> numbers;
  for (int number : AllSettingNumbers())
    if (all || !GetIniText(number).empty()) numbers.push_back(number);
  if (!context.json) {
    for (int number : numbers)
      *context.out << SettingKey(number) << '=' << ListedValue(number) << '\t' << SourceName(SourceOfSetting(number))
                   << '\n';
    return kExitOk;
  }
  JsonWriter json(*context.out);
  json.BeginArray();
  for (int number : numbers) {
    json.BeginObject()
        .Member("key", SettingKey(number))
        .Member("value", ListedValue(number))
        .Member("source", SourceName(SourceOfSetting(number)))
        .EndObject();
  }
  json.EndArray().Finish();
  return kExitOk;
}

int Settings(CliContext& context) {
  if (context.args.empty()) {
    *context.err << "usage: tessel-cli " << kSettingsUsage << '\n';
    return kExitUsage;
  }
  std::string verb = context.args.front();
  // The check for empty arguments above makes begin() + 1 valid; a verb on its own gives an empty
  // rest, which each handler checks itself.
  std::vector<std::string> rest(context.args.begin() + 1, context.args.end());
  if (verb == "get") return SettingsGet(context, rest);
  if (verb == "set") return SettingsSet(context, rest);
  if (verb == "list") return SettingsList(context, rest);
  *context.err << "tessel-cli: settings: unknown verb " << verb << '\n';
  return kExitUsage;
}

}  // namespace

void RegisterSettingsCommands(CommandTable& table) {
  table.Add({"settings", std::string(kSettingsUsage), Settings});
}

}  // namespace tessel::cli
