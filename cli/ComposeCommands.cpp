// SPDX-License-Identifier: MIT
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "CommandTable.h"
#include "StoreCommands.h"
#include "app/Dialogs.h"
#include "app/Directories.h"
#include "mime/Charset.h"
#include "send/CompMessageDoc.h"
#include "send/ComposeHooks.h"
#include "send/Queue.h"
#include "send/Reply.h"
#include "send/SendStrings.h"
#include "settings/AsciiText.h"
#include "settings/StringTable.h"
#include "store/MailboxMap.h"
#include "store/StoreStrings.h"
#include "store/TocDoc.h"

namespace tessel::cli {
namespace {

/// Everything a composing command does starts from the mailbox tree and ends with the tables written back.
struct ComposeSession {
  ComposeSession() {
    InstallComposeHooks();
    RefreshTree(MailDirectory());
  }
  ~ComposeSession() {
    CloseAllCompMessageDocs();
    CloseAllTocs();
  }
};

int Usage(CliContext& context, int usageId) { return UsageError(context, LoadString(usageId)); }

/// Lines of standard input with CR LF line ends, as a body holds them.
std::string BodyFromInput() {
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  return WithCrLf(input);
}

/// Prints the new message's summary as `list` does.
int Report(CliContext& context, CSummary* summary) {
  CTocDoc* out = summary ? summary->m_TheToc : nullptr;
  if (!out) return kExitFailure;
  int index = out->IndexOf(summary);
  if (context.json) {
    JsonWriter json(*context.out);
    WriteSummaryJson(json, *summary, index);
    json.Finish();
  } else {
    PrintSummaryLine(*context.out, *summary, index);
  }
  return kExitOk;
}

/// Where a message is after a send run: still in Out, or, sent without KeepCopies, moved to the end of the Trash
/// (the summary it had in Out is gone then).
CSummary* AfterSending(const CSummary* summary) {
  CTocDoc* out = GetOutToc();
  if (out && out->IndexOf(summary) >= 0) return const_cast<CSummary*>(summary);
  CTocDoc* trash = GetTrashToc();
  return trash && !trash->Summaries().empty() ? trash->Summaries().back().get() : nullptr;
}

/// Saves a new message into Out and, when asked, queues it (and sends what is due).
int Store(CliContext& context, CCompMessageDoc* doc, bool queue, bool send) {
  if (!doc || !doc->m_Sum) return kExitFailure;
  CSummary* summary = doc->m_Sum;
  if (summary->m_State != kStatusQueued) {
    doc->SetModified(true);
    if (!SaveToOut(*doc)) return kExitFailure;
    if ((queue || send) && !QueueMessage(*doc)) return kExitFailure;
  }
  if (!send) return Report(context, summary);
  UpdateQueueState();
  SendQueuedMessages(kSendDueNow);
  summary = AfterSending(summary);
  const int reported = Report(context, summary);
  // A message left queued or refused was not sent; the reason is already on standard error.
  return reported == kExitOk && summary->m_State != kStatusSent ? kExitFailure : reported;
}

int RunCompose(CliContext& context) {
  CompositionTexts texts;
  std::vector<std::string> attachments;
  std::optional<int> priority;
  bool queue = false, send = false;
  std::string charset;
  const auto& args = context.args;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool hasValue = i + 1 < args.size();
    if (arg == "--queue") queue = true;
    else if (arg == "--send") send = true;
    else if (!hasValue) return Usage(context, sendstr::kCliComposeUsage);
    else if (arg == "--to") texts.to = args[++i];
    else if (arg == "--cc") texts.cc = args[++i];
    else if (arg == "--bcc") texts.bcc = args[++i];
    else if (arg == "--subject") texts.subject = args[++i];
    else if (arg == "--attach") attachments.push_back(args[++i]);
    else if (arg == "--priority") priority = WholeNumber(args[++i]);
    else if (arg == "--charset") charset = args[++i];
    else return Usage(context, sendstr::kCliComposeUsage);
    if (arg == "--priority" && (!priority || *priority < kPriorityHighest || *priority > kPriorityLowest))
      return Usage(context, sendstr::kCliComposeUsage);
  }
  if (queue && send) return Usage(context, sendstr::kCliComposeUsage);
  texts.body = BodyFromInput();
  // The body arrives in UTF-8 unless --charset names another charset; the arguments are in UTF-8.
  if (!charset.empty()) {
    std::optional<std::string> utf8 = ConvertCharset(*texts.body, charset, "UTF-8");
    if (!utf8) {
      ErrorDialog(sendstr::kCliBadInputCharset, charset);
      return kExitUsage;
    }
    texts.body = std::move(*utf8);
  }
  for (std::optional<std::string>* text : {&texts.to, &texts.cc, &texts.bcc, &texts.subject, &texts.body})
    if (*text) **text = TextForComposition(**text);

  ComposeSession session;
  CCompMessageDoc* doc = NewComposition(texts, false);
  if (!doc) return kExitFailure;
  for (const std::string& path : attachments) AttachFile(*doc, path);
  if (priority) doc->m_Sum->SetPriority(static_cast<int16_t>(*priority));
  return Store(context, doc, queue, send);
}

int RunAnswer(CliContext& context, int command, int usageId) {
  const auto& args = context.args;
  if (args.size() < 2) return Usage(context, usageId);
  std::string extra;
  bool all = false, queue = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--all") all = true;
    else if (args[i] == "--queue") queue = true;
    else if (args[i] == "--to" && i + 1 < args.size()) extra = args[++i];
    else return Usage(context, usageId);
  }
  std::optional<int> index = WholeNumber(args[1]);
  if (!index) return Usage(context, usageId);

  ComposeSession session;
  if (!FindMailboxByName(args[0])) {
    ErrorDialog(storestr::NoSuchMailbox, args[0]);
    return kExitFailure;
  }
  CTocDoc* toc = OpenMailboxByName(args[0]);
  if (!toc) return kExitFailure;
  if (*index < 0 || *index >= toc->NumSums()) {
    ErrorDialog(sendstr::kCliNoSuchMessage, args[1], args[0]);
    return kExitFailure;
  }
  CSummary& original = *toc->GetSummary(*index);
  if (command == kSendAgainCommand) return Store(context, SendAgain(original, false), queue, false);
  CSummary* made = CreateAnswer(command, extra, original, all);
  if (!made) return kExitFailure;
  return Store(context, GetCompMessageDoc(*made), queue, false);
}

}  // namespace

void RegisterComposeCommands(CommandTable& table) {
  table.Add({"compose", std::string(LoadString(sendstr::kCliComposeUsage)), RunCompose});
  struct Answer {
    const char* name;
    int command;
    int usage;
  };
  for (const Answer& answer : {Answer{"reply", kReplyCommand, sendstr::kCliReplyUsage},
                               Answer{"forward", kForwardCommand, sendstr::kCliForwardUsage},
                               Answer{"redirect", kRedirectCommand, sendstr::kCliRedirectUsage},
                               Answer{"send-again", kSendAgainCommand, sendstr::kCliSendAgainUsage}}) {
    int command = answer.command, usage = answer.usage;
    table.Add({answer.name, std::string(LoadString(usage)),
               [command, usage](CliContext& context) { return RunAnswer(context, command, usage); }});
  }
}

}  // namespace tessel::cli
