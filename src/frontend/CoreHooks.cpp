// SPDX-License-Identifier: MIT
#include "frontend/CoreHooks.h"

#include "app/Directories.h"
#include "app/MailApp.h"
#include "pop/Pop.h"
#include "send/ComposeHooks.h"
#include "store/Address.h"
#include "store/MailboxMap.h"
#include "store/TocDoc.h"

namespace tessel {

void FillCoreHooks(AppHooks& hooks) {
  hooks.refreshMailboxTree = [] {
    RefreshTree(MailDirectory());
    return true;
  };
  hooks.returnAddress = [] { return GetReturnAddress(); };
  hooks.writeOneModifiedToc = [] { WriteFirstModifiedToc(); };
  hooks.closeMailboxDocuments = [] { CloseAllTocs(); };
  FillComposeAppHooks(hooks);
  InstallPopHooks(hooks);
}

}  // namespace tessel
