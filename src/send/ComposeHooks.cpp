// SPDX-License-Identifier: MIT
#include "send/ComposeHooks.h"

#include "app/MailApp.h"
#include "nicknames/NicknameExpansion.h"
#include "nicknames/NicknamesDoc.h"
#include "nicknames/RecipientList.h"
#include "send/Queue.h"
#include "send/Reply.h"
#include "store/Address.h"
#include "store/Transfer.h"

namespace tessel {
namespace {

/// The addresses of the nickname "me", when the address book has one.
std::string OwnNicknameAddresses() {
  CNickname* me = LookupNickname("me");
  if (!me) return {};
  // An expansion without a value gives the same empty text as a missing nickname, so the caller
  // can't tell the two apart.
  return ExpandNicknames(me->addresses).value_or(std::string());
}

}  // namespace

void InstallComposeHooks() {
  SetTransferToOutHook([](CTocDoc& out, const CSummary& source) { return ConvertToOut(out, source); });
  SetUpdateQueueStateHook([] { UpdateQueueState(); });
  SetOwnNicknameExpander(OwnNicknameAddresses);
}

void FillComposeAppHooks(AppHooks& hooks) {
  // The store's hooks go in here too, so a caller that fills the application's hooks needn't call
  // InstallComposeHooks itself.
  InstallComposeHooks();
  hooks.updateQueueState = [] { UpdateQueueState(); };
  hooks.queueDropMessage = [](const DropMessage& message) {
    return QueueDropMessage(message.to, message.subject, message.body);
  };
  hooks.writeRecipientList = [] { TheRecipientList().Save(); };
  hooks.closeNicknames = [] {
    // NicknamesDoc may give null, so it is tested before IsModified. Changes are saved ahead of
    // CloseNicknames, which runs even with no document or nothing to save.
    if (CNicknamesDoc* doc = NicknamesDoc(); doc && doc->IsModified()) doc->Save();
    CloseNicknames();
  };
}

}  // namespace tessel
