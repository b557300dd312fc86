// SPDX-License-Identifier: MIT
#include <ostream>
#include <string>

#include "CommandTable.h"
#include "Json.h"
#include "lookup/Lookup.h"

namespace tessel::cli {
namespace {

// Sends one ph or finger query and passes on the answer. The words other than --server and its
// host are joined with single blanks into the query, then the server is settled and Lookup
// delivers the text piece by piece. Plain output is flushed with each piece, while --json collects
// them all into one "text" member. That document is written even when Lookup fails, so whatever
// arrived before the failure is kept and only the exit status tells of it.
int RunLookup(CliContext& context, LookupKind kind, const char* usage) {
  std::string server;
  bool serverGiven = false;
  std::string command;
  for (size_t i = 0; i < context.args.size(); ++i) {
    if (context.args[i] == "--server" && i + 1 < context.args.size()) {
      server = context.args[++i];
      serverGiven = true;
    } else {
      // A final --server with no host after it also ends up here, as a word of the query.
      command += (command.empty() ? "" : " ") + context.args[i];
    }
  }
  if (command.empty()) {
    *context.err << "usage: tessel-cli " << usage << '\n';
    return kExitUsage;
  }
  // As the window's button does: the kind's server unless one was typed, and the kind remembered.
  if (!serverGiven) server = LookupServer(DefaultLookupKind());
  SwitchLookupKind(kind, server);
  if (!serverGiven && server.empty()) server = LookupServer(kind);
  std::string text;
  bool ran = Lookup(kind, server, command, [&](std::string_view piece) {
    text += piece;
    if (!context.json) *context.out << piece << std::flush;
  });
  if (context.json) JsonWriter(*context.out).BeginObject().Member("text", text).EndObject().Finish();
  return ran ? kExitOk : kExitFailure;
}

}  // namespace

void RegisterLookupCommands(CommandTable& table) {
  table.Add({"ph", "ph [--server HOST] QUERY",
             [](CliContext& context) { return RunLookup(context, LookupKind::Ph, "ph [--server HOST] QUERY"); }});
  table.Add({"finger", "finger [--server HOST] USER[@HOST]", [](CliContext& context) {
               return RunLookup(context, LookupKind::Finger, "finger [--server HOST] USER[@HOST]");
             }});
}

}  // namespace tessel::cli
