// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <array>
#include <iostream>
#include <optional>
#include <string_view>

#include "CliHost.h"
#include "CliOptions.h"
#include "CommandTable.h"
#include "app/Host.h"
#include "app/MailApp.h"
#include "app/MailDirLock.h"
#include "frontend/CoreHooks.h"

namespace tessel::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: tessel-cli [--dir DIR] [--ini FILE] [--json] [--answer \"Caption=Button\"]... [--password-stdin]\n"
    "                  COMMAND [ARGS]\n";

// Every command of the headless front end; those whose subsystem is not in this build say so.
constexpr std::array<std::string_view, 20> kPlannedCommands = {
    "settings", "mailboxes", "list",     "show",       "import",   "check",  "passwd",
    "compose",  "send",      "reply",    "forward",    "redirect", "send-again", "transfer",
    "delete",   "compact",   "empty-trash", "find",    "nick",     "ph"};

// Commands that only read mail; every other command may change it and so holds the mail directory's lock.
constexpr std::array<std::string_view, 7> kReadingCommands = {"list", "show", "find", "mailboxes", "ph", "finger",
                                                              "passwd"};

bool OnlyReads(std::string_view name, const std::vector<std::string>& args) {
  if (name == "settings") return !args.empty() && args[0] == "get";
  for (std::string_view reading : kReadingCommands)
    if (reading == name) return true;
  return false;
}

bool IsPlanned(std::string_view name) {
  if (name == "finger") return true;
  for (std::string_view planned : kPlannedCommands)
    if (planned == name) return true;
  return false;
}

void PrintHelp(const CommandTable& table, std::ostream& out) {
  out << kUsage << "\ncommands:\n";
  for (const auto& command : table.All()) out << "  " << command.usage << '\n';
}

CommandTable BuildCommandTable() {
  CommandTable table;
  RegisterSettingsCommands(table);
  RegisterStoreCommands(table);
  RegisterImportCommands(table);
  RegisterPopCommands(table);
  RegisterComposeCommands(table);
  RegisterSendCommands(table);
  RegisterNickCommands(table);
  RegisterLookupCommands(table);
  return table;
}

int Run(int argc, char** argv) {
  CommandTable table = BuildCommandTable();
  std::string error;
  auto options = ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::cerr << "tessel-cli: " << error << '\n' << kUsage;
    return kExitUsage;
  }
  if (options->help) {
    PrintHelp(table, std::cout);
    return kExitOk;
  }
  if (options->command.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  const CliCommand* command = table.Find(options->command);
  if (!command) {
    if (IsPlanned(options->command)) {
      std::cerr << "tessel-cli: " << options->command << ": not built yet\n";
    } else {
      std::cerr << "tessel-cli: unknown command " << options->command << '\n' << kUsage;
    }
    return kExitUsage;
  }
  // The program's command line is cut at its first blank, so a directory with a blank cannot be named there.
  if (options->dir.find(' ') != std::string::npos) {
    std::cerr << "tessel-cli: --dir: a directory whose path holds a blank cannot be used\n";
    return kExitUsage;
  }
  if (options->dir.empty() && options->ini.find(' ') != std::string::npos) {
    std::cerr << "tessel-cli: --ini: a settings file whose path holds a blank needs --dir\n";
    return kExitUsage;
  }

  CliHost host(std::cerr, std::cin, STDIN_FILENO);
  for (const auto& answer : options->answers) host.AddAnswer(answer);
  host.SetPasswordsFromInput(options->passwordStdin);
  SetHost(&host);
  CliHost::CatchInterrupt();

  // Start-up as the windowed program does it, without windows: directories, settings files, log, policies.
  AppHooks hooks;
  FillCoreHooks(hooks);
  hooks.createMainWindow = [] { return true; };
  CMailApp app(std::move(hooks));
  // A settings path alone would read as the mail directory on a command line; without --dir the TESSEL variable
  // or the per-user default chooses the directory.
  bool started = options->dir.empty() ? app.StartFrom("", options->ini) : app.Start(StartupCommandLine(*options));
  if (!started) {
    SetHost(nullptr);
    return kExitFailure;
  }

  // One writer per mail directory. A reader beside a writer leaves the files alone and shows what they hold now.
  std::optional<MailDirLock> lock;
  if (OnlyReads(options->command, options->args)) {
    lock.emplace(MailDirLock::Wait::None);
    if (!lock->Held()) MailDirLock::SetReadOnly(true);
  } else {
    lock.emplace(MailDirLock::Wait::Bounded);
    if (!lock->Held()) {
      MailDirLock::ReportBusy();
      MailDirLock::SetReadOnly(true);
      app.Stop();
      SetHost(nullptr);
      return kExitFailure;
    }
  }

  CliContext context;
  context.args = options->args;
  context.json = options->json;
  context.passwordStdin = options->passwordStdin;
  context.out = &std::cout;
  context.err = &std::cerr;
  int status = command->run(context);
  app.Stop();
  lock.reset();
  if (CliHost::Interrupted() && status != kExitUsage) status = kExitCancelled;
  std::cout.flush();
  SetHost(nullptr);
  return status;
}

}  // namespace
}  // namespace tessel::cli

int main(int argc, char** argv) { return tessel::cli::Run(argc, argv); }
