// SPDX-License-Identifier: MIT
#include "store/MailboxOps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>

#include "app/Dialogs.h"
#include "app/Directories.h"
#include "app/FileOps.h"
#include "app/MailDirLock.h"
#include "file/BufferedFile.h"
#include "settings/AsciiText.h"
#include "settings/StringTable.h"
#include "store/MailboxName.h"
#include "store/StoreStrings.h"
#include "store/TocDoc.h"

namespace tessel {
namespace {

// Another program may be writing the same description file or the mailboxes in it: a change of the tree waits
// for it, or is not made (and the user is told).
bool MayChangeTree(MailDirLock& lock) {
  // Held() is tested instead of waiting here; a caller that gets false returns Failed before it
  // has touched a file, and the message has already been shown.
  if (lock.Held()) return true;
  MailDirLock::ReportBusy();
  return false;
}

// Handed out by reference so that SetCloseMailboxWindowsHook can assign through it. An empty
// function means that no hook is set, which ReleaseMailbox tests before calling.
std::function<bool(CTocDoc&)>& CloseWindowsHook() {
  static std::function<bool(CTocDoc&)> hook;
  return hook;
}

// The map is ordered by id and ids only grow, so listeners are told in the order in which they
// were added.
std::map<int, std::function<void()>>& Listeners() {
  static std::map<int, std::function<void()>> listeners;
  return listeners;
}

// Every "&" goes, wherever it stands: "In&box" gives "Inbox", and "A&&B" gives "AB".
std::string WithoutMarks(std::string_view name) {
  std::string out;
  for (const char c : name)
    if (c != '&') out += c;
  return out;
}

// Relies on the order of EntryKind: whatever is declared before Mailbox can be neither renamed,
// removed nor moved.
bool IsFixed(const MapEntry& entry) { return entry.kind < EntryKind::Mailbox; }

std::string TocPathOf(std::string mailboxPath) { return SetExtension(mailboxPath, "toc"); }

// Must run before MessageDialog asks for kRemoveMailboxDialog. The texts are loaded once, at the
// first removal, and later calls return at the flag.
void RegisterRemoveDialog() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  auto text = [](int id) { return std::string(LoadString(id)); };
  RegisterDialogTemplate({kRemoveMailboxDialog,
                          text(storestr::RemoveCaption),
                          text(storestr::RemoveHasStuff),
                          {{kButtonOk, text(storestr::RemoveIt)},
                           {kRemoveAllButton, text(storestr::RemoveAll)},
                           {kButtonCancel, text(storestr::CancelButton)}},
                          false});
}

// The folder's entries, read from its description file (or found in the directory when it has none).
bool LoadFolder(CMailboxMap& map) {
  if (map.LoadMap()) return true;
  ErrorDialog(storestr::ReadError, map.FolderPath() + std::string(kDescMapName));
  return false;
}

// The user is told here, so callers only have to undo their own steps and return Failed.
bool WriteFolder(const CMailboxMap& map) {
  if (map.WriteMap()) return true;
  ErrorDialog(storestr::MapNotWritten, map.FolderPath());
  return false;
}

// Open documents of mailboxes inside a directory that moved follow it; their files are already there.
void MoveOpenTocs(const std::string& oldDir, const std::string& newDir) {
  // Both directories must end with "/": with "/m/Old/" a document in "/m/Older/" does not match,
  // while "/m/Old/a/b" becomes "/m/New/a/b" when newDir is "/m/New/".
  for (CTocDoc* toc : OpenTocs()) {
    const std::string& path = toc->MBFilename();
    if (path.size() > oldDir.size() && path.compare(0, oldDir.size(), oldDir) == 0)
      toc->RenameToc({}, newDir + path.substr(oldDir.size()));
  }
}

// A folder that lists anything, or a mailbox file that holds a message (or whose contents cannot be read).
bool HasStuff(const MapEntry& entry, const std::string& path) {
  if (entry.kind == EntryKind::Folder) {
    // A folder whose list cannot be read counts as holding something, so the user is asked before
    // it goes.
    CMailboxMap inner(path + "/");
    return !inner.LoadMap() || !inner.Entries().empty();
  }
  // A listed mailbox without a file has nothing to lose, so no question is asked for it.
  if (!FileAccess(path, false)) return false;
  const CTocDoc* toc = OpenToc(path, entry.name);
  return !toc || toc->NumSums() > 0;
}

// Lets go of an open mailbox before its files are deleted; false while a view still holds it.
bool ReleaseMailbox(const std::string& path) {
  CTocDoc* toc = OpenToc(path, {}, false, true);
  if (!toc) return true;
  if (CloseWindowsHook() && !CloseWindowsHook()(*toc)) return false;
  // Looked up again because the hook may have closed the document, and the earlier pointer would
  // then dangle.
  toc = OpenToc(path, {}, false, true);
  if (!toc) return true;
  for (const auto& summary : toc->Summaries())
    if (summary->m_MessageDoc) summary->m_MessageDoc->CloseDocument();
  // CloseToc is reached only when no view is attached; otherwise the document stays open and the
  // deletion is given up.
  if (toc->GetMailboxView()) return false;
  CloseToc(toc);
  return true;
}

// Works from the inside out: the listed entries first, then the description file, then the
// directory. The first failure stops it, and what was deleted before that is not brought back.
bool DeleteOnDisk(const MapEntry& entry, const std::string& path) {
  if (entry.kind == EntryKind::Folder) {
    const std::string dir = path + "/";
    CMailboxMap inner(dir);
    if (!inner.LoadMap()) return false;
    for (const auto& e : inner.Entries())
      if (!DeleteOnDisk(e, dir + e.fileName)) return false;
    DeleteFile(dir + std::string(kDescMapName));
    // rmdir takes only an empty directory, so a file that the folder does not list keeps the
    // directory and ends in the error message.
    if (::rmdir(path.c_str()) != 0) {
      ErrorDialog(storestr::DeleteFailed, path);
      return false;
    }
    return true;
  }
  if (!ReleaseMailbox(path)) {
    ErrorDialog(storestr::DeleteFailed, path);
    return false;
  }
  // The mailbox goes before its table of contents. A file that is already missing is passed over,
  // so a half-deleted mailbox can still be removed.
  for (const std::string& file : {path, TocPathOf(path)}) {
    if (FileAccess(file, false) && DeleteFile(file) != kFileOpOk) {
      ErrorDialog(storestr::DeleteFailed, file);
      return false;
    }
  }
  return true;
}

// May leave one or both files behind when it fails; NewMailbox deletes them.
bool CreateEmptyMailbox(const std::string& path, std::string_view name) {
  BufferedFile file(kFileBufferSize, true);
  if (file.Open(path, kOpenWrite | kOpenCreate | kOpenTruncate) < 0) return false;
  if (file.Close() != kFileOk) return false;
  CTocDoc toc(path, std::string(name));
  return toc.BuildToc();
}

// With `spelt`, names are compared in their UTF-8 form (`rest` is given in it).
const MailboxNode* MatchPath(const MailboxNode& folder, std::string_view rest, bool spelt) {
  // The path is not split at "/" beforehand, because CheckMailboxName lets a name contain one.
  // Each child's name is tried as a prefix instead: for "Work/Plans" the child "Work" leaves
  // "/Plans", and the search goes on inside it with "Plans".
  for (const auto& child : folder.children) {
    const std::string name = spelt ? MailboxNameUtf8(WithoutMarks(child.name)) : WithoutMarks(child.name);
    if (rest.size() < name.size() || !EqualNoCase(rest.substr(0, name.size()), name)) continue;
    const std::string_view after = rest.substr(name.size());
    if (after.empty()) return &child;
    // Keeps a child "Work" from matching "Workshop", where "shop" is left over, and keeps a
    // mailbox from being searched like a folder.
    if (after.front() != '/' || child.kind != EntryKind::Folder) continue;
    if (after.size() == 1) return &child;
    // When nothing below this child fits, the loop goes on, since a later sibling may match a
    // longer part of the path.
    if (const MailboxNode* found = MatchPath(child, after.substr(1), spelt)) return found;
  }
  return nullptr;
}

const MailboxNode* FolderAt(const MailboxNode& node, std::string_view path) {
  if (node.kind != EntryKind::Folder) return nullptr;
  if (EqualNoCase(node.path, path)) return &node;
  for (const auto& child : node.children)
    if (const MailboxNode* found = FolderAt(child, path)) return found;
  return nullptr;
}

}  // namespace

bool MailboxNameFits(std::string_view name) {
  // Counts bytes, not characters: 31 ASCII letters fit, but 16 letters of two bytes each make 32
  // and are refused.
  if (name.size() <= kMailboxNameLimit) return true;
  ErrorDialog(storestr::NameTooLong, static_cast<int>(kMailboxNameLimit));
  return false;
}

// Takes no lock itself. NewMailbox and RenameMailbox hold theirs from before this check until the
// list is written, so that the answer still holds when they act on it.
MailboxOpResult CheckMailboxName(const std::string& folderPath, std::string_view name, std::string_view except) {
  if (name.empty()) return MailboxOpResult::Refused;
  if (name.find_first_of(",&") != std::string_view::npos) {
    ErrorDialog(storestr::NameCharacters);
    return MailboxOpResult::Refused;
  }
  if (!MailboxNameFits(name)) return MailboxOpResult::Refused;
  CMailboxMap map(folderPath);
  if (!LoadFolder(map)) return MailboxOpResult::Failed;
  for (const auto& e : map.Entries()) {
    // `except` is compared with the stored name, marks included. Skipping that entry lets "work"
    // be renamed to "Work" without clashing with itself.
    if (!except.empty() && EqualNoCase(e.name, except)) continue;
    if (SameMailboxName(WithoutMarks(e.name), name)) {
      ErrorDialog(storestr::NameExists, MailboxNameUtf8(name));
      return MailboxOpResult::Refused;
    }
  }
  return MailboxOpResult::Done;
}

MailboxOpResult NewMailbox(const std::string& folderPath, std::string_view name, bool folder, std::string* newPath) {
  MailDirLock lock;
  if (!MayChangeTree(lock)) return MailboxOpResult::Failed;
  if (const MailboxOpResult check = CheckMailboxName(folderPath, name); check != MailboxOpResult::Done) return check;
  // CheckMailboxName read a copy of its own, so the list is read again here, under the same lock.
  CMailboxMap map(folderPath);
  if (!LoadFolder(map)) return MailboxOpResult::Failed;
  MapEntry entry{std::string(name), {}, folder ? EntryKind::Folder : EntryKind::Mailbox, UnreadState::Unknown};
  // The entry's file name is empty until this call, so the path can only be put together after it.
  map.ChooseFileName(entry);
  const std::string path = folderPath + entry.fileName;
  // The files come first and the list last, so that a list never names something that is not there.
  if (folder) {
    if (::mkdir(path.c_str(), 0700) != 0) {
      ErrorDialog(storestr::DirectoryNotMade, path);
      return MailboxOpResult::Failed;
    }
    if (!WriteFolder(CMailboxMap(path + "/"))) {
      ::rmdir(path.c_str());
      return MailboxOpResult::Failed;
    }
  } else if (!CreateEmptyMailbox(path, name)) {
    // The failure may have come before or after the table of contents was started, so both files
    // are deleted and the results are ignored.
    DeleteFile(path);
    DeleteFile(TocPathOf(path));
    return MailboxOpResult::Failed;
  }
  map.AddEntry(std::move(entry));
  if (!WriteFolder(map)) {
    if (folder) {
      // The description file has to go first, or rmdir would find the directory not empty.
      DeleteFile(path + "/" + std::string(kDescMapName));
      ::rmdir(path.c_str());
    } else {
      DeleteFile(path);
      DeleteFile(TocPathOf(path));
    }
    return MailboxOpResult::Failed;
  }
  // Written only on success; after a refusal or failure the caller's string is unchanged.
  if (newPath) *newPath = folder ? path + "/" : path;
  MailboxTreeChanged();
  return MailboxOpResult::Done;
}

// Changes the list in memory, moves the file or directory, then the table of contents, and writes
// the list last. A step that fails puts back the ones before it.
MailboxOpResult RenameMailbox(const std::string& folderPath, std::string_view oldName, std::string_view newName) {
  MailDirLock lock;
  if (!MayChangeTree(lock)) return MailboxOpResult::Failed;
  CMailboxMap map(folderPath);
  if (!LoadFolder(map)) return MailboxOpResult::Failed;
  MapEntry* entry = map.FindByName(oldName);
  if (!entry) {
    ErrorDialog(storestr::NoSuchEntry, MailboxNameUtf8(oldName));
    return MailboxOpResult::Refused;
  }
  if (IsFixed(*entry)) {
    ErrorDialog(storestr::FixedMailbox, MailboxNameUtf8(entry->name));
    return MailboxOpResult::Refused;
  }
  if (entry->name == newName) return MailboxOpResult::Done;
  // A copy, because the entry it comes from is about to get the new name, and the old one is still
  // needed for the way back.
  const std::string currentName = entry->name;
  if (const MailboxOpResult check = CheckMailboxName(folderPath, newName, currentName); check != MailboxOpResult::Done)
    return check;
  const bool isFolder = entry->kind == EntryKind::Folder;
  const std::string oldPath = folderPath + entry->fileName;
  CTocDoc* toc = nullptr;
  // Opened before anything is renamed, so a mailbox that cannot be opened leaves everything as it
  // was. For a folder `toc` stays null.
  if (!isFolder && !(toc = OpenToc(oldPath, currentName))) return MailboxOpResult::Failed;

  const std::string newFile = *map.RenameEntry(currentName, newName);
  // The entry goes back in its sorted place under the new name.
  MapEntry renamed = *map.FindByName(newName);
  map.RemoveEntry(newName);
  map.AddEntry(renamed);
  const std::string newPath = folderPath + newFile;
  // File names on this system tell letter case apart, so a name that changed only in case is renamed too.
  const bool moves = newPath != oldPath;
  if (moves && RenameFile(oldPath, newPath) != kFileOpOk) {
    ErrorDialog(storestr::RenameFailed, oldPath, newPath);
    return MailboxOpResult::Failed;
  }
  // Puts back the file or directory and, for a folder, the paths of the open documents inside it.
  // A mailbox's own document is set back by the caller beforehand.
  auto undoMove = [&] {
    if (!moves) return;
    RenameFile(newPath, oldPath);
    if (isFolder) MoveOpenTocs(newPath + "/", oldPath + "/");
  };
  if (isFolder && moves) MoveOpenTocs(oldPath + "/", newPath + "/");
  if (toc && !toc->RenameToc(newName, newPath)) {
    // A failed RenameToc may already have changed the document's path, so that is looked at first.
    if (toc->MBFilename() != oldPath) toc->RenameToc({}, oldPath);
    undoMove();
    ErrorDialog(storestr::RenameFailed, TocPathOf(oldPath), TocPathOf(newPath));
    return MailboxOpResult::Failed;
  }
  if (!WriteFolder(map)) {
    // The name is given back as well as the path, since the call above had set both.
    if (toc) toc->RenameToc(currentName, oldPath);
    undoMove();
    return MailboxOpResult::Failed;
  }
  MailboxTreeChanged();
  return MailboxOpResult::Done;
}

MailboxOpResult RemoveMailboxes(const std::string& folderPath, const std::vector<std::string>& names) {
  MailDirLock lock;
  if (!MayChangeTree(lock)) return MailboxOpResult::Failed;
  RegisterRemoveDialog();
  MailboxOpResult result = MailboxOpResult::Done;
  bool removeAll = false;
  bool removed = false;
  for (const auto& name : names) {
    // Read anew for each name and written after each removal, so a stop halfway leaves a list that
    // matches the deletions made so far.
    CMailboxMap map(folderPath);
    if (!LoadFolder(map)) {
      result = MailboxOpResult::Failed;
      break;
    }
    const MapEntry* found = map.FindByName(name);
    if (!found) {
      ErrorDialog(storestr::NoSuchEntry, MailboxNameUtf8(name));
      result = MailboxOpResult::Refused;
      // A refusal does not end the loop: later names are still handled, and the result stays
      // Refused unless a failure or Cancel replaces it.
      continue;
    }
    if (IsFixed(*found)) {
      ErrorDialog(storestr::FixedMailbox, MailboxNameUtf8(found->name));
      result = MailboxOpResult::Refused;
      continue;
    }
    // Copied because RemoveEntry below takes the entry out of the map that `found` points into.
    const MapEntry entry = *found;
    const std::string path = folderPath + entry.fileName;
    if (!removeAll && HasStuff(entry, path)) {
      const int answer = MessageDialog(kRemoveMailboxDialog, MailboxNameUtf8(WithoutMarks(entry.name)));
      if (answer == kRemoveAllButton) {
        // Covers this entry too, which goes on to be deleted. For later ones HasStuff is no longer
        // called.
        removeAll = true;
      } else if (answer != kButtonOk) {
        result = MailboxOpResult::Cancelled;
        break;
      }
    }
    // An entry whose files are still there stays listed: a re-scan would list it again anyway.
    if (!DeleteOnDisk(entry, path)) {
      result = MailboxOpResult::Failed;
      break;
    }
    map.RemoveEntry(entry.name);
    // Set before the list is written: the files are gone even if that fails, and the tree must be
    // read again.
    removed = true;
    if (!WriteFolder(map)) {
      result = MailboxOpResult::Failed;
      break;
    }
  }
  if (removed) MailboxTreeChanged();
  return result;
}

MailboxOpResult MoveMailbox(const std::string& fromFolder, std::string_view name, const std::string& toFolder) {
  MailDirLock lock;
  if (!MayChangeTree(lock)) return MailboxOpResult::Failed;
  CMailboxMap source(fromFolder);
  if (!LoadFolder(source)) return MailboxOpResult::Failed;
  const MapEntry* found = source.FindByName(name);
  if (!found) {
    ErrorDialog(storestr::NoSuchEntry, MailboxNameUtf8(name));
    return MailboxOpResult::Refused;
  }
  if (IsFixed(*found)) {
    ErrorDialog(storestr::FixedMailbox, MailboxNameUtf8(found->name));
    return MailboxOpResult::Refused;
  }
  if (found->kind == EntryKind::Folder) {
    ErrorDialog(storestr::FolderNotMovable, MailboxNameUtf8(found->name));
    return MailboxOpResult::Refused;
  }
  const MapEntry entry = *found;
  CMailboxMap target(toFolder);
  if (!LoadFolder(target)) return MailboxOpResult::Failed;
  // Moving a mailbox into the folder it is already in ends here, because its own entry has the
  // same name.
  for (const auto& e : target.Entries()) {
    if (SameMailboxName(WithoutMarks(e.name), WithoutMarks(entry.name))) {
      ErrorDialog(storestr::NameExists, MailboxNameUtf8(WithoutMarks(entry.name)));
      return MailboxOpResult::Refused;
    }
  }
  const std::string oldPath = fromFolder + entry.fileName;
  CTocDoc* toc = OpenToc(oldPath, entry.name);
  if (!toc) return MailboxOpResult::Failed;
  // Name, marks and unread state go along, but the file name is chosen anew to suit the target
  // folder.
  MapEntry moved{entry.name, {}, EntryKind::Mailbox, entry.unread};
  target.ChooseFileName(moved);
  const std::string newPath = toFolder + moved.fileName;
  if (RenameFile(oldPath, newPath) != kFileOpOk) {
    ErrorDialog(storestr::RenameFailed, oldPath, newPath);
    return MailboxOpResult::Failed;
  }
  if (!toc->RenameToc({}, newPath)) {
    RenameFile(newPath, oldPath);
    ErrorDialog(storestr::RenameFailed, TocPathOf(oldPath), TocPathOf(newPath));
    return MailboxOpResult::Failed;
  }
  target.AddEntry(std::move(moved));
  // The target's list is written before the source's, while the whole move can still be undone.
  if (!WriteFolder(target)) {
    toc->RenameToc({}, oldPath);
    RenameFile(newPath, oldPath);
    return MailboxOpResult::Failed;
  }
  source.RemoveEntry(entry.name);
  // From here nothing is undone: the files and the target's list are in place, so a failure only
  // changes the result.
  const bool written = WriteFolder(source);
  MailboxTreeChanged();
  return written ? MailboxOpResult::Done : MailboxOpResult::Failed;
}

void SetCloseMailboxWindowsHook(std::function<bool(CTocDoc&)> hook) { CloseWindowsHook() = std::move(hook); }

// Ids start at 1 and are not given out again after a removal, so 0 can stand for "no listener" in
// a caller.
int AddMailboxTreeListener(std::function<void()> listener) {
  static int next = 0;
  Listeners().emplace(++next, std::move(listener));
  return next;
}

void RemoveMailboxTreeListener(int id) { Listeners().erase(id); }

void MailboxTreeChanged() {
  // The tree is refreshed first, so that listeners already see the new one.
  RefreshTree(MailDirectory());
  // A listener may remove itself (a window that closes on the change).
  const auto listeners = Listeners();
  // Goes through a copy but checks each id in the live map: a listener removed during the round is
  // not called, and one added during it waits for the next change.
  for (const auto& [id, listener] : listeners)
    if (Listeners().count(id)) listener();
}

const MailboxNode* FindTreeNode(std::string_view name) {
  if (name.empty() || name == "/") return &MailboxTree();
  // The bytes as given are tried first, though letter case and marks are ignored even here; only
  // then are both sides compared in UTF-8.
  if (const MailboxNode* exact = MatchPath(MailboxTree(), name, false)) return exact;
  return MatchPath(MailboxTree(), MailboxNameUtf8(name), true);
}

const MailboxNode* FindFolderByPath(std::string_view folderPath) { return FolderAt(MailboxTree(), folderPath); }

}  // namespace tessel
