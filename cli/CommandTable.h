// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::cli {

class CliHost;

/// Exit statuses of tessel-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;   ///< already reported on standard error
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 3;

/// What a command gets: its arguments (after the command word), the output streams and the common options.
struct CliContext {
  std::vector<std::string> args;
  bool json = false;
  bool passwordStdin = false;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  CliHost* host = nullptr;  ///< the dialogs' and passwords' host of this run
};

/// Prints "usage: tessel-cli " and a command's usage on standard error; returns kExitUsage.
inline int UsageError(CliContext& context, std::string_view usage) {
  *context.err << "usage: tessel-cli " << usage << '\n';
  return kExitUsage;
}

/// One command word of tessel-cli.
struct CliCommand {
  std::string name;
  std::string usage;
  std::function<int(CliContext&)> run;
};

/// The commands known to this build.
class CommandTable {
 public:
  void Add(CliCommand command) { commands_.push_back(std::move(command)); }
  const CliCommand* Find(std::string_view name) const {
    for (const auto& command : commands_)
      if (command.name == name) return &command;
    return nullptr;
  }
  const std::vector<CliCommand>& All() const { return commands_; }

 private:
  std::vector<CliCommand> commands_;
};

// Each subsystem adds its own commands, in a file of its own beside main.
void RegisterSettingsCommands(CommandTable& table);
void RegisterStoreCommands(CommandTable& table);
void RegisterImportCommands(CommandTable& table);
void RegisterPopCommands(CommandTable& table);
void RegisterComposeCommands(CommandTable& table);
void RegisterSendCommands(CommandTable& table);
void RegisterNickCommands(CommandTable& table);
void RegisterLookupCommands(CommandTable& table);
void RegisterAttachmentCommands(CommandTable& table);
void RegisterFindCommands(CommandTable& table);
void RegisterMailboxCommands(CommandTable& table);

}  // namespace tessel::cli
