// SPDX-License-Identifier: MIT
#include <string>

#include "CommandTable.h"
#include "Json.h"
#include "net/NetConnection.h"
#include "app/Directories.h"
#include "app/Host.h"
#include "send/CompMessageDoc.h"
#include "send/ComposeHooks.h"
#include "send/Queue.h"
#include "send/SendStrings.h"
#include "send/Smtp.h"
#include "settings/StringTable.h"
#include "store/MailboxMap.h"
#include "store/Summary.h"
#include "store/TocDoc.h"

namespace tessel::cli {
namespace {

/// What the Out mailbox holds that a send run of this mode concerns.
struct OutCounts {
  int eligible = 0;
  int unsendable = 0;
};

// Without an Out mailbox both counts stay zero, which RunSend reports as nothing sent and nothing
// failed.
OutCounts CountOut(int mode) {
  OutCounts counts;
  CTocDoc* out = GetOutToc();
  if (!out) return counts;
  // Read once, so that every message is judged against the same moment.
  const int64_t now = CurrentHost().Now();
  for (const auto& summary : out->Summaries()) {
    if (IsEligible(*summary, mode, now)) ++counts.eligible;
    if (summary->m_State == kStatusUnsendable) ++counts.unsendable;
  }
  return counts;
}

int RunSend(CliContext& context) {
  bool all = false;
  for (const std::string& arg : context.args) {
    if (arg != "--all") {
      *context.err << "usage: tessel-cli " << LoadString(sendstr::kCliSendUsage) << '\n';
      return kExitUsage;
    }
    all = true;
  }
  InstallComposeHooks();
  RefreshTree(MailDirectory());
  const int mode = all ? kSendAllQueued : kSendDueNow;
  // Must be taken before sending, because the results are worked out from the difference between
  // the two counts.
  const OutCounts before = CountOut(mode);
  UpdateQueueState();
  const int result = SendQueuedMessages(mode);
  const OutCounts after = CountOut(mode);
  // Sent messages leave the queue (to status 8, or to the Trash); refused ones become unsendable.
  const int failed = after.eligible + std::max(0, after.unsendable - before.unsendable);
  // With 5 eligible and 1 unsendable before, and 1 eligible and 2 unsendable after, failed is 1 +
  // 1 = 2 and sent is 5 - 2 = 3. The lower bound of zero keeps the count from going negative if
  // the queue grew meanwhile.
  const int sent = std::max(0, before.eligible - failed);
  // Closed only after the second count, which still reads the Out mailbox.
  CloseAllCompMessageDocs();
  CloseAllTocs();
  if (context.json) {
    JsonWriter json(*context.out);
    json.BeginObject().Member("sent", sent).Member("failed", failed);
    if (!LastTlsDescription().empty()) json.Member("tls", LastTlsDescription());
    json.EndObject();
    json.Finish();
  } else {
    *context.out << "sent: " << sent << ", failed: " << failed << '\n';
  }
  // A stopped run is a failure even if no message is counted as failed.
  return result == kSendStopped || failed > 0 ? kExitFailure : kExitOk;
}

}  // namespace

void RegisterSendCommands(CommandTable& table) {
  table.Add({"send", std::string(LoadString(sendstr::kCliSendUsage)), RunSend});
}

}  // namespace tessel::cli
