// SPDX-License-Identifier: MIT
#include <string>
#include <string_view>
#include <vector>

#include "CommandTable.h"
#include "StoreCommands.h"
#include "app/Dialogs.h"
#include "app/Directories.h"
#include "settings/AsciiText.h"
#include "store/MailboxMap.h"
#include "store/MailboxName.h"
#include "store/MailboxOps.h"
#include "store/StoreStrings.h"
#include "store/TocDoc.h"

namespace tessel::cli {
namespace {

// Creates, renames, deletes and moves mailboxes and folders named by slash-separated paths.
// MailboxCommand checks the verb and its argument count, refreshes the tree, and hands over to the
// function for that verb. Those functions turn names into tree nodes and then into the folder path
// and entry name that the store operations take. The result becomes the exit status, and the tree
// is printed after a success.
constexpr std::string_view kMailboxUsage =
    "mailbox new NAME | rename NAME NEWNAME | delete NAME | move NAME FOLDER   (NAME: Folder/.../Name; a final \"/\" "
    "makes a folder; FOLDER \"/\" is the top level)";

// Always returns at least one part, which New relies on when it looks at the last one.
// "Work/Projects" gives two parts; an empty name gives one empty part.
std::vector<std::string> SplitName(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The test includes the end of the name so that a final "/" yields an empty last part: for
  // "Work/", start reaches 5, the size, and "" is added.
  while (start <= name.size()) {
    const std::size_t slash = name.find('/', start);
    const std::size_t stop = slash == std::string_view::npos ? name.size() : slash;
    parts.emplace_back(name.substr(start, stop - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// The folder that holds a node: its directory path ending with "/".
std::string FolderOf(const MailboxNode& node) {
  std::string path = node.path;
  // A folder's own path may end in "/", which would otherwise be taken for the separator:
  // "/mail/Work/" has to give "/mail/", not itself.
  if (!path.empty() && path.back() == '/') path.pop_back();
  return path.substr(0, path.find_last_of('/') + 1);
}

int StatusOf(MailboxOpResult result) {
  switch (result) {
    case MailboxOpResult::Done:
      return kExitOk;
    case MailboxOpResult::Cancelled:
      return kExitCancelled;
    default:
      return kExitFailure;
  }
}

// An entry of the tree other than the top folder; none after the message.
const MailboxNode* NamedEntry(const std::string& name) {
  const MailboxNode* node = name.empty() || name == "/" ? nullptr : FindTreeNode(name);
  if (!node) ErrorDialog(storestr::NoSuchEntry, name);
  return node;
}

// Makes the folders of the name as needed, then the mailbox (or, after a final "/", the folder).
MailboxOpResult New(const std::string& name) {
  std::vector<std::string> parts = SplitName(name);
  // An empty last part means the name ended in "/", so the part before it is to be a folder.
  const bool lastIsFolder = parts.back().empty();
  if (lastIsFolder) parts.pop_back();
  std::string folder = MailDirectory();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    // Looked up by path again on each pass, so no node pointer is held across NewMailbox.
    const MailboxNode* current = FindFolderByPath(folder);
    const MailboxNode* existing = nullptr;
    if (current)
      for (const auto& child : current->children)
        if (SameMailboxName(child.name, parts[i])) existing = &child;
    // Only a folder on the way is stepped into. An existing last part, or a mailbox where a folder
    // is needed, goes on to NewMailbox, whose result decides.
    if (!last && existing && existing->kind == EntryKind::Folder) {
      folder = existing->path;
      continue;
    }
    std::string made;
    // For "Work/2024/Notes" with Work present, the first pass steps into Work, the second makes
    // the folder 2024 and the third the mailbox Notes inside it.
    const MailboxOpResult result = NewMailbox(folder, parts[i], !last || lastIsFolder, &made);
    // Folders made by earlier passes are not removed again here.
    if (result != MailboxOpResult::Done) return result;
    folder = made;
  }
  return MailboxOpResult::Done;
}

MailboxOpResult Rename(const std::string& name, std::string newName) {
  const MailboxNode* node = NamedEntry(name);
  if (!node) return MailboxOpResult::Refused;
  // The new name may repeat the folders of the old one: a rename never moves.
  const std::size_t slash = name.find_last_of('/');
  // Renaming "Work/Old" to "work/New" compares the first five characters without regard to case
  // and leaves "New". With any other prefix the new name is passed on whole.
  if (slash != std::string::npos && newName.size() > slash &&
      EqualNoCase(newName.substr(0, slash + 1), name.substr(0, slash + 1)))
    newName.erase(0, slash + 1);
  // Folder and name are copied out of the node, so the call that changes the mailboxes does not
  // work on references into the tree.
  const std::string folder = FolderOf(*node);
  const std::string oldName = node->name;
  return RenameMailbox(folder, oldName, newName);
}

MailboxOpResult Delete(const std::string& name) {
  const MailboxNode* node = NamedEntry(name);
  if (!node) return MailboxOpResult::Refused;
  return RemoveMailboxes(FolderOf(*node), {node->name});
}

MailboxOpResult Move(const std::string& name, const std::string& folderName) {
  const MailboxNode* node = NamedEntry(name);
  if (!node) return MailboxOpResult::Refused;
  const std::string from = FolderOf(*node);
  const std::string entry = node->name;
  // Looked up directly and not through NamedEntry, which refuses "/", a valid target here meaning
  // the top level.
  const MailboxNode* target = FindTreeNode(folderName);
  if (!target || target->kind != EntryKind::Folder) {
    ErrorDialog(storestr::NoSuchFolder, folderName);
    return MailboxOpResult::Refused;
  }
  return MoveMailbox(from, entry, target->path);
}

int MailboxCommand(CliContext& context) {
  const auto& args = context.args;
  if (args.empty()) return UsageError(context, kMailboxUsage);
  const std::string& verb = args[0];
  // The counts include the verb itself.
  const bool usageOk = (verb == "new" && args.size() == 2) || (verb == "rename" && args.size() == 3) ||
                       (verb == "delete" && args.size() == 2) || (verb == "move" && args.size() == 3);
  // "/" alone would leave New with a single empty part and no name to create.
  if (!usageOk || args[1].empty() || (verb == "new" && args[1] == "/")) return UsageError(context, kMailboxUsage);
  RefreshTree(MailDirectory());
  MailboxOpResult result = MailboxOpResult::Failed;
  if (verb == "new") {
    result = New(args[1]);
  } else if (verb == "rename") {
    result = Rename(args[1], args[2]);
  } else if (verb == "delete") {
    result = Delete(args[1]);
  } else {
    // Only move is left, since the usage check let no other verb through.
    result = Move(args[1], args[2]);
  }
  // Done whatever the result, and before the tree is written.
  CloseAllTocs();
  const int status = StatusOf(result);
  if (status == kExitOk) WriteMailboxTree(context);
  return status;
}

}  // namespace

void RegisterMailboxCommands(CommandTable& table) {
  table.Add({"mailbox", std::string(kMailboxUsage), MailboxCommand});
}

}  // namespace tessel::cli
