// SPDX-License-Identifier: MIT
#include <iostream>

#include "CommandTable.h"

int main(int argc, char** argv) {
  using namespace tessel::cli;
  CommandTable table;
  RegisterSettingsCommands(table);
  RegisterStoreCommands(table);
  RegisterImportCommands(table);
  RegisterPopCommands(table);
  RegisterComposeCommands(table);
  RegisterSendCommands(table);
  RegisterNickCommands(table);
  RegisterLookupCommands(table);
  if (argc < 2) {
    std::cerr << "usage: tessel-cli [--dir DIR] [--ini FILE] [--json] COMMAND [ARGS]\n";
    return kExitUsage;
  }
  const CliCommand* command = table.Find(argv[1]);
  if (!command) {
    std::cerr << "tessel-cli: " << argv[1] << ": not built yet\n";
    return kExitUsage;
  }
  CliContext context;
  for (int i = 2; i < argc; ++i) context.args.emplace_back(argv[i]);
  context.out = &std::cout;
  context.err = &std::cerr;
  return command->run(context);
}
