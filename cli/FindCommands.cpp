// SPDX-License-Identifier: MIT
#include <ostream>
#include <string>
#include <vector>

#include "CommandTable.h"
#include "Json.h"
#include "app/Dialogs.h"
#include "app/Directories.h"
#include "find/FindDoc.h"
#include "store/MailboxMap.h"
#include "store/MailboxName.h"
#include "store/StoreStrings.h"
#include "store/TocDoc.h"

namespace tessel::cli {
namespace {

// Runs one text search and prints its matches as tab-separated lines or as a JSON array. The
// arguments become a FindOptions and an optional starting mailbox, which drive a CFindDoc through
// Find and Next. Matches are gathered first and written only after the search has ended and the
// mailboxes are closed.
constexpr std::string_view kFindUsage = "find TEXT [--case] [--summaries] [--from MAILBOX]";

// Every match in search order: Find, then Next until the search ends, as the Find window's buttons would.
int FindCommand(CliContext& context) {
  FindOptions options;
  std::string from;
  std::vector<std::string> words;
  const auto& args = context.args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--case") {
      options.matchCase = true;
    } else if (args[i] == "--summaries") {
      options.summariesOnly = true;
    } else if (args[i] == "--from" && i + 1 < args.size()) {
      from = args[++i];
    } else if (args[i].starts_with("--") && args[i].size() > 2) {
      return UsageError(context, kFindUsage);
    } else {
      // A bare "--" lands here as text to find, while a final "--from" without a name was already
      // refused above as an unknown option.
      words.push_back(args[i]);
    }
  }
  // The text must be a single argument, so one with blanks needs shell quotes. A text for which
  // FindTextCut gives less than the full length is refused rather than searched for in part.
  if (words.size() != 1 || words[0].empty() || FindTextCut(words[0]) < words[0].size())
    return UsageError(context, kFindUsage);
  options.text = words[0];

  RefreshTree(MailDirectory());
  FindPlace start;
  if (!from.empty()) {
    const MailboxNode* node = FindMailboxByName(from);
    if (!node) {
      ErrorDialog(storestr::NoSuchMailbox, from);
      return kExitFailure;
    }
    start.mailboxPath = node->path;
  }
  std::vector<FindMatch> matches;
  FindResult result = FindResult::NotFound;
  {
    // The inner block ends the life of doc before CloseAllTocs runs.
    CFindDoc doc;
    for (result = doc.Find(options, start); result == FindResult::Found; result = doc.Next())
      matches.push_back(doc.LastMatch());
  }
  CloseAllTocs();

  if (context.json) {
    JsonWriter json(*context.out);
    json.BeginArray();
    for (const auto& m : matches) {
      json.BeginObject()
          .Member("mailbox", MailboxNameUtf8(m.mailboxName))
          .Member("index", m.index)
          .Member("field", FindFieldName(m.field))
          .Member("offset", m.offset)
          .EndObject();
    }
    json.EndArray().Finish();
  } else {
    for (const auto& m : matches)
      *context.out << MailboxNameUtf8(m.mailboxName) << '\t' << m.index << '\t' << FindFieldName(m.field) << '\t' << m.offset << '\n';
  }
  // A stopped search has still printed the matches found up to then. Finding nothing counts as
  // success, with an empty array under --json.
  return result == FindResult::Stopped ? kExitCancelled : kExitOk;
}

}  // namespace

void RegisterFindCommands(CommandTable& table) { table.Add({"find", std::string(kFindUsage), FindCommand}); }

}  // namespace tessel::cli
