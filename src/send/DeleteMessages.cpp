// SPDX-License-Identifier: MIT
#include "send/DeleteMessages.h"

#include "app/Dialogs.h"
#include "send/CompMessageDoc.h"
#include "send/SendStrings.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/Summary.h"
#include "store/Transfer.h"

namespace tessel {
namespace {

constexpr int kDeleteMessagesDialog = 5530;

bool NotDone(int16_t status) {
  return status == kStatusUnread || status == kStatusUnsendable || status == kStatusSendable ||
         status == kStatusQueued;
}

}  // namespace

// The EasyDelete setting or the Trash settles the answer before a message is looked at. Otherwise
// one message that NotDone accepts is enough: a queued one among finished ones gives true, an
// empty list false.
bool DeleteNeedsConfirmation(const CTocDoc& mailbox, const std::vector<CSummary*>& messages) {
  if (GetIniShort(setting::EasyDelete) != 0 || mailbox.IsTrash()) return false;
  for (const CSummary* summary : messages)
    if (NotDone(summary->m_State)) return true;
  return false;
}

bool ConfirmDelete() {
  DialogRequest request;
  request.dialogId = kDeleteMessagesDialog;
  request.caption = CRString(sendstr::kDeleteCaption).str();
  request.text = CRString(sendstr::kDeleteText).str();
  request.buttons = {{kButtonOk, CRString(sendstr::kTrashThem).str()},
                     {kButtonCancel, CRString(sendstr::kDeleteCancel).str()}};
  // Any answer but OK counts as a refusal.
  return ShowLoggedDialog(request) == kButtonOk;
}

int DeleteSelectedMessages(CTocDoc& mailbox, const std::vector<CSummary*>& selected) {
  if (selected.empty()) return 0;
  // A refusal must return before the loop below, because Close shuts a composition window without
  // asking to save.
  if (DeleteNeedsConfirmation(mailbox, selected) && !ConfirmDelete()) return 0;
  if (mailbox.IsOut()) {
    for (CSummary* summary : selected)
      if (CCompMessageDoc* doc = FindCompMessageDoc(*summary))
        if (CompositionWindow* window = doc->Window()) window->Close();
  }
  CTocDoc* trash = GetTrashToc();
  if (!trash) return 0;
  // The list itself isn't passed on: TransferMessages gets only the mailbox, so `selected` must
  // match the selection in its view.
  return TransferMessages(trash, nullptr, true, false, true, &mailbox);
}

}  // namespace tessel
