// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <array>
#include <iostream>
#include <sstream>
#include <optional>
#include <string_view>

#include "CliHost.h"
#include "CliOptions.h"
#include "CommandTable.h"
#include "ErrorRecorder.h"
#include "Json.h"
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

constexpr std::string_view kHelpNotes =
    "\n"
    "A MAILBOX is In, Out, Trash, or a mailbox's folder path and name joined with \"/\" (Work/Projects).\n"
    "An INDEX counts from 0 in list order; the \"key\" that list --json gives a message may stand for it and\n"
    "still names the same message after others moved (it is refused when that message changed).\n"
    "Bodies of compose, reply, forward and redirect come from standard input or --body-file; on a terminal,\n"
    "compose opens $VISUAL or $EDITOR, and an answer without --body-file is the quote alone.\n"
    "\n"
    "Settings of an account: POPAccount (user@host), SMTPServer, ReturnAddress, RealName, POPPort, SMTPPort.\n"
    "Secure connections: POPSecurity none|stls|tls, SMTPSecurity none|starttls|tls (empty: chosen by the port,\n"
    "995 and 465 tls, 587 starttls), SMTPAuth 0|1, SMTPUser, TLSCAFile (extra trusted CAs, PEM),\n"
    "POPFingerprint and SMTPFingerprint (SHA-256 of a server certificate to accept), PasswordCommand (a\n"
    "program whose first line of output is the password). settings list --all shows every key.\n"
    "\n"
    "Status letters of list (S column; list --json gives the number as \"status\"):\n"
    "  *  unread (0)          R  replied (2)          D  redirected (4)\n"
    "     read (1)            F  forwarded (3)\n"
    "     not sendable (5)    *  sendable, not queued (6)\n"
    "  Q  queued (7)          S  sent (8)             -  moved out of Out unsent (9)\n"
    "\n"
    "Exit status: 0 success, 1 failure (said on standard error), 2 usage error, 3 stopped by the user.\n"
    "With --json a failure that gives no result prints {\"error\": TEXT, \"status\": N}.\n";
// Commands that only read mail; every other command may change it and so holds the mail directory's lock.
constexpr std::array<std::string_view, 9> kReadingCommands = {"list",   "show",        "find",
                                                              "mailboxes", "attachments", "save-attachment",
                                                              "ph",     "finger",      "passwd"};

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
  out << kHelpNotes;
}

// Whether --json comes among the options before the command word, for failures found before they are all read.
bool AsksForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--json") return true;
    if (!word.starts_with("--")) return false;
    if (word == "--dir" || word == "--ini" || word == "--answer") ++i;
  }
  return false;
}

std::string_view FallbackError(int status) {
  switch (status) {
    case kExitUsage:
      return "usage error";
    case kExitCancelled:
      return "stopped by the user";
    default:
      return "failed";
  }
}

// With --json a failure that left no document of its own still gives one: the error, as said on standard error,
// and the exit status.
int Finish(int status, bool json, const std::string& document, const ErrorRecorder& recorder) {
  if (json) {
    if (status != kExitOk && document.empty()) {
      JsonWriter(std::cout)
          .BeginObject()
          .Member("error", ErrorText(recorder.Recorded(), std::string(FallbackError(status))))
          .Member("status", status)
          .EndObject()
          .Finish();
    } else {
      std::cout << document;
    }
  }
  std::cout.flush();
  return status;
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
  RegisterAttachmentCommands(table);
  RegisterFindCommands(table);
  RegisterMailboxCommands(table);
  return table;
}

int Run(int argc, char** argv) {
  CommandTable table = BuildCommandTable();
  ErrorRecorder recorder(std::cerr.rdbuf());
  std::ostream err(&recorder);
  const bool json = AsksForJson(argc, argv);
  std::string error;
  auto options = ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    err << "tessel-cli: " << error << '\n' << kUsage;
    return Finish(kExitUsage, json, "", recorder);
  }
  if (options->help) {
    PrintHelp(table, std::cout);
    return kExitOk;
  }
  if (options->command.empty()) {
    err << kUsage;
    return Finish(kExitUsage, json, "", recorder);
  }
  const CliCommand* command = table.Find(options->command);
  if (!command) {
    if (IsPlanned(options->command)) {
      err << "tessel-cli: " << options->command << ": not built yet\n";
    } else {
      err << "tessel-cli: unknown command " << options->command << '\n' << kUsage;
    }
    return Finish(kExitUsage, json, "", recorder);
  }
  // The program's command line is cut at its first blank, so a directory with a blank cannot be named there.
  if (options->dir.find(' ') != std::string::npos) {
    err << "tessel-cli: --dir: a directory whose path holds a blank cannot be used\n";
    return Finish(kExitUsage, json, "", recorder);
  }
  if (options->dir.empty() && options->ini.find(' ') != std::string::npos) {
    err << "tessel-cli: --ini: a settings file whose path holds a blank needs --dir\n";
    return Finish(kExitUsage, json, "", recorder);
  }

  CliHost host(err, std::cin, STDIN_FILENO);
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
    return Finish(kExitFailure, json, "", recorder);
  }

  // With --json the command's document is held back until its status is known.
  std::ostringstream document;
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
      return Finish(kExitFailure, json, "", recorder);
    }
  }

  CliContext context;
  context.args = options->args;
  context.json = options->json;
  context.passwordStdin = options->passwordStdin;
  context.out = context.json ? &document : &std::cout;
  context.err = &err;
  context.host = &host;
  int status = command->run(context);
  app.Stop();
  lock.reset();
  if (CliHost::Interrupted() && status != kExitUsage) status = kExitCancelled;
  err.flush();
  SetHost(nullptr);
  return Finish(status, context.json, document.str(), recorder);
}

}  // namespace
}  // namespace tessel::cli

int main(int argc, char** argv) { return tessel::cli::Run(argc, argv); }
