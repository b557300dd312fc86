// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/MailboxMap.h"

namespace tessel {

class CTocDoc;

/// Longest display name of a mailbox or folder (the table of contents keeps 32 bytes with the final 0).
inline constexpr std::size_t kMailboxNameLimit = 31;
/// The "Deleting Mailbox" question and its "Remove &all" button.
inline constexpr int kRemoveMailboxDialog = 61203;
inline constexpr int kRemoveAllButton = 1001;

/// Outcome of a mailbox operation. Every refusal and failure has been told to the user.
enum class MailboxOpResult {
  Done,       ///< carried out (or nothing to do)
  Refused,    ///< the name or the entry does not allow it; nothing changed
  Failed,     ///< a file could not be made, renamed, moved or deleted, or a list not written
  Cancelled,  ///< the user chose Cancel
};

/// True when a name, in the bytes it is stored as, fits in kMailboxNameLimit; else tells the user so (a name
/// window measures a typed name with it before anything else is asked).
bool MailboxNameFits(std::string_view name);

/// Checks a name for a new or renamed entry of the folder: "," and "&" are refused, and so are the names of
/// the folder's other entries (letter case and access-key marks aside; `except` is the entry being renamed).
/// An empty name is refused without a message.
MailboxOpResult CheckMailboxName(const std::string& folderPath, std::string_view name, std::string_view except = {});

/// Makes a mailbox (an empty mailbox file and table of contents) or a folder (a directory with an empty
/// description file) in the folder and lists it there. `newPath` receives its path (a folder's ending with "/").
MailboxOpResult NewMailbox(const std::string& folderPath, std::string_view name, bool folder,
                           std::string* newPath = nullptr);
/// Renames an entry of the folder; its file or directory follows the new name when its stem changes.
MailboxOpResult RenameMailbox(const std::string& folderPath, std::string_view oldName, std::string_view newName);
/// Removes entries of the folder for good (a folder with everything inside it), asking first about each one
/// that holds anything unless "Remove &all" was chosen earlier in the same call.
MailboxOpResult RemoveMailboxes(const std::string& folderPath, const std::vector<std::string>& names);
/// Moves a mailbox of one folder into another folder.
MailboxOpResult MoveMailbox(const std::string& fromFolder, std::string_view name, const std::string& toFolder);

/// Closes the windows of a mailbox about to be deleted (its mailbox window and message windows); false keeps
/// it. The windowed program sets it; without one, message documents are closed and the document is discarded
/// when no view is attached.
void SetCloseMailboxWindowsHook(std::function<bool(CTocDoc&)> hook);

/// Called after every operation that changed the mailbox tree (the run-time menus follow it).
int AddMailboxTreeListener(std::function<void()> listener);
void RemoveMailboxTreeListener(int id);
/// Re-reads the tree from the mail directory and tells every listener.
void MailboxTreeChanged();

/// The node of the tree named by display names joined with "/" (mailbox or folder); the top folder for an
/// empty name or "/"; none when no entry has that name.
const MailboxNode* FindTreeNode(std::string_view name);
/// The folder of the tree whose directory path (ending with "/") is `folderPath`; none when it is gone.
const MailboxNode* FindFolderByPath(std::string_view folderPath);

}  // namespace tessel
