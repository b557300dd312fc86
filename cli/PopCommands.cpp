// SPDX-License-Identifier: MIT
#include <ostream>

#include "CommandTable.h"
#include "Json.h"
#include "net/NetConnection.h"
#include "pop/ChangePassword.h"
#include "pop/Pop.h"

namespace tessel::cli {
namespace {

int Check(CliContext& context) {
  if (!context.args.empty()) {
    *context.err << "usage: tessel-cli check\n";
    return kExitUsage;
  }
  CPOP& pop = ThePOP();
  pop.CheckMail(kCheckMailCommand);
  int stored = pop.StoredCount();
  if (context.json) {
    // A secure connection says how it was secured, as its log line does.
    JsonWriter json(*context.out);
    json.BeginObject().Member("stored", stored);
    if (!LastTlsDescription().empty()) json.Member("tls", LastTlsDescription());
    json.EndObject().Finish();
  } else
    *context.out << stored << (stored == 1 ? " message" : " messages") << " stored\n";
  if (pop.Cancelled()) return kExitCancelled;
  return pop.Failed() ? kExitFailure : kExitOk;
}

int Passwd(CliContext& context) {
  if (!context.args.empty()) {
    *context.err << "usage: tessel-cli passwd\n";
    return kExitUsage;
  }
  bool changed = ChangePassword() == 1;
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
