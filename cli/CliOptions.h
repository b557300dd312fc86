// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessel::cli {

/// The common options of tessel-cli and the command that follows them.
struct CliOptions {
  std::string dir;                   ///< --dir: the mail directory
  std::string ini;                   ///< --ini: the settings file
  bool json = false;                 ///< --json: one JSON document on standard output
  bool passwordStdin = false;        ///< --password-stdin
  bool help = false;                 ///< --help
  std::vector<std::string> answers;  ///< --answer "Caption=Button", in order
  std::string command;               ///< empty when none was given
  std::vector<std::string> args;     ///< everything after the command word
};

/// Reads the options that come before the command word ("--name value" or "--name=value"); nullopt with a
/// message in error for an unknown option, a missing value or an answer without "=".
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& argv, std::string& error);

/// The command line the program would get for these options: "[directory] [settings file]". A relative --dir is
/// made absolute so that it is always taken for a directory.
std::string StartupCommandLine(const CliOptions& options);

}  // namespace tessel::cli
