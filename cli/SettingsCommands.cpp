// SPDX-License-Identifier: MIT
#include <ostream>
#include <string>
#include <vector>

#include "CommandTable.h"
#include "Json.h"
#include "settings/Settings.h"

namespace tessel::cli {
namespace {

// The setting numbers of the keys (any letter case); reports the first unknown key.
bool FindSettings(const std::vector<std::string>& keys, std::vector<int>& numbers, std::ostream& err) {
  for (const auto& key : keys) {
    int number = FindSettingByKey(key);
    if (number == 0) {
      err << "tessel-cli: settings: unknown setting " << key << '\n';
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
  if (!FindSettings(keys, numbers, *context.err)) return kExitUsage;
  if (!context.json) {
    for (int number : numbers) *context.out << GetIniText(number) << '\n';
    return kExitOk;
  }
  JsonWriter json(*context.out);
  json.BeginObject();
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
  SetIniString(numbers.front(), args[1]);
  if (!FlushSettings()) {
    *context.err << "tessel-cli: settings: the settings file " << UserSettingsFile() << " could not be written\n";
    return kExitFailure;
  }
  if (context.json) JsonWriter(*context.out).BeginObject().EndObject().Finish();
  return kExitOk;
}

int Settings(CliContext& context) {
  if (context.args.empty()) {
    *context.err << "usage: tessel-cli settings get KEY... | settings set KEY VALUE\n";
    return kExitUsage;
  }
  std::string verb = context.args.front();
  std::vector<std::string> rest(context.args.begin() + 1, context.args.end());
  if (verb == "get") return SettingsGet(context, rest);
  if (verb == "set") return SettingsSet(context, rest);
  *context.err << "tessel-cli: settings: unknown verb " << verb << '\n';
  return kExitUsage;
}

}  // namespace

void RegisterSettingsCommands(CommandTable& table) {
  table.Add({"settings", "settings get KEY... | settings set KEY VALUE", Settings});
}

}  // namespace tessel::cli
