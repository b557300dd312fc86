// SPDX-License-Identifier: MIT
#include <ostream>

#include "CliHost.h"
#include "CommandTable.h"
#include "Json.h"
#include "net/NetConnection.h"
#include "pop/ChangePassword.h"
#include "pop/Pop.h"

namespace tessel::cli {
namespace {

// Runs the check and passwd commands. Each calls one POP operation and then works out the output
// and exit code from the state that operation leaves behind. Both tell a password that could not
// be asked for from a stop by the user: the first is a failure with a hint on standard error, the
// second a cancellation.
constexpr std::string_view kPasswordMissing =
    "tessel-cli: check: the POP password is missing and there is no terminal to ask for it.\n"
    "Give it on the first line of standard input with --password-stdin, set a password command (PasswordCommand),\n"
    "or save it once (SavePassword 1, then a check that asks for it on a terminal).\n";

int Check(CliContext& context) {
  if (!context.args.empty()) {
    *context.err << "usage: tessel-cli check\n";
    return kExitUsage;
  }
  CPOP& pop = ThePOP();
  // The outcome is not returned here; it is read afterwards through Cancelled, StoredCount and
  // Failed.
  pop.CheckMail(kCheckMailCommand);
  // Cron and scripts run without a terminal: a password that could not be asked for is a failure to mend, not a
  // stop the user chose.
  if (pop.Cancelled() && !CliHost::Interrupted() && context.host && context.host->PasswordUnavailable()) {
    *context.err << kPasswordMissing;
    return kExitFailure;
  }
  // The count is printed even when the check was cancelled or failed, so a script must look at the
  // exit code too.
  int stored = pop.StoredCount();
  if (context.json) {
    // A secure connection says how it was secured, as its log line does.
    JsonWriter json(*context.out);
    json.BeginObject().Member("stored", stored);
    if (!LastTlsDescription().empty()) json.Member("tls", LastTlsDescription());
    json.EndObject().Finish();
  } else
    *context.out << stored << (stored == 1 ? " message" : " messages") << " stored\n";
  // Cancelled is tested first, so a check that is both cancelled and failed exits as cancelled.
  if (pop.Cancelled()) return kExitCancelled;
  return pop.Failed() ? kExitFailure : kExitOk;
}

int Passwd(CliContext& context) {
  if (!context.args.empty()) {
    *context.err << "usage: tessel-cli passwd\n";
    return kExitUsage;
  }
  // Only a result of 1 counts as changed; the reason for any other result is asked for below.
  bool changed = ChangePassword() == 1;
  // An interrupt skips this branch and so ends as a cancellation, as in Check.
  if (!changed && ChangePasswordCancelled() && !CliHost::Interrupted() && context.host &&
      context.host->PasswordUnavailable()) {
    *context.err << "tessel-cli: passwd: the passwords are missing and there is no terminal to ask for them.\n"
                    "Give the current one, the new one and the new one again on standard input with "
                    "--password-stdin.\n";
    return kExitFailure;
  }
  if (context.json)
    JsonWriter(*context.out).BeginObject().Member("changed", changed).EndObject().Finish();
  else
    *context.out << (changed ? "password changed\n" : "password not changed\n");
  if (changed) return kExitOk;
  return ChangePasswordCancelled() ? kExitCancelled : kExitFailure;
}

}  // namespace

void RegisterPopCommands(CommandTable& table) {
  table.Add({"check", "check", Check});
  table.Add({"passwd", "passwd [--password-stdin: current, new, new again]", Passwd});
}

}  // namespace tessel::cli
