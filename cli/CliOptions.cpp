// SPDX-License-Identifier: MIT
#include "CliOptions.h"

#include <filesystem>
#include <string_view>

namespace tessel::cli {
namespace {

// Splits "--name=value" into its parts; value stays nullopt for "--name".
std::pair<std::string, std::optional<std::string>> SplitOption(const std::string& word) {
  std::size_t equals = word.find('=');
  if (equals == std::string::npos) return {word, std::nullopt};
  return {word.substr(0, equals), word.substr(equals + 1)};
}

}  // namespace

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& argv, std::string& error) {
  CliOptions options;
  std::size_t i = 0;
  for (; i < argv.size(); ++i) {
    const std::string& word = argv[i];
    if (word.size() < 2 || word.compare(0, 2, "--") != 0) break;
    // Plain variables rather than a structured binding: the lambdas below capture them.
    const auto split = SplitOption(word);
    const std::string& name = split.first;
    const std::optional<std::string>& inlineValue = split.second;
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < argv.size()) return argv[++i];
      error = name + " needs a value";
      return std::nullopt;
    };
    auto flag = [&](bool& target) {
      if (inlineValue) {
        error = name + " takes no value";
        return false;
      }
      target = true;
      return true;
    };
    if (name == "--json") {
      if (!flag(options.json)) return std::nullopt;
    } else if (name == "--password-stdin") {
      if (!flag(options.passwordStdin)) return std::nullopt;
    } else if (name == "--help") {
      if (!flag(options.help)) return std::nullopt;
    } else if (name == "--dir" || name == "--ini" || name == "--answer") {
      auto text = value();
      if (!text) return std::nullopt;
      if (name == "--dir") {
        options.dir = *text;
      } else if (name == "--ini") {
        options.ini = *text;
      } else if (text->find('=') == std::string::npos) {
        error = "--answer needs \"Caption=Button\"";
        return std::nullopt;
      } else {
        options.answers.push_back(*text);
      }
    } else {
      error = "unknown option " + name;
      return std::nullopt;
    }
  }
  if (i < argv.size()) {
    options.command = argv[i];
    options.args.assign(argv.begin() + static_cast<std::ptrdiff_t>(i) + 1, argv.end());
  }
  return options;
}

std::string StartupCommandLine(const CliOptions& options) {
  std::string line;
  if (!options.dir.empty()) {
    std::filesystem::path dir(options.dir);
    std::error_code ignored;
    if (dir.is_relative()) dir = std::filesystem::absolute(dir, ignored);
    // An absolute path always holds a "/", so it reads as the mail directory as it was given, and a warning about
    // it shows the user's own text.
    line = dir.string();
  }
  if (!options.ini.empty()) {
    if (!line.empty()) line += ' ';
    line += options.ini;
  }
  return line;
}

}  // namespace tessel::cli
