// SPDX-License-Identifier: MIT
#include "store/StoreHooks.h"

#include "app/Directories.h"
#include "store/MailboxMap.h"
#include "store/TocDoc.h"

namespace tessel {

// Binds the application's hooks to the mailbox map and table-of-contents functions; the mail
// directory is looked up at each refresh.
void InstallStoreHooks(AppHooks& hooks) {
  hooks.refreshMailboxTree = [] {
    RefreshTree(MailDirectory());
    return true;
  };
  hooks.writeOneModifiedToc = [] { WriteFirstModifiedToc(); };
  hooks.closeMailboxDocuments = [] { CloseAllTocs(); };
}

}  // namespace tessel
