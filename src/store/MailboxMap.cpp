// SPDX-License-Identifier: MIT
#include "store/MailboxMap.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/Directories.h"
#include "app/FileOps.h"
#include "file/BufferedFile.h"
#include "settings/AsciiText.h"
#include "settings/StringTable.h"
#include "store/MailboxName.h"
#include "store/StoreStrings.h"

namespace tessel {
namespace {

// Keeps each mail folder's list of mailboxes and sub-folders in a text description file and
// mirrors the mail directory as one in-memory tree. A map is filled from the description file,
// completed by a directory scan and written back when the scan added something. RefreshFolder does
// this recursively and turns the entries into nodes, which the name and path lookups search.
// Changes of unread state travel the other way, from the tree into the description files. The tree
// is one shared static, built on first use, and pointers into it last only until it is rebuilt or
// reset.
constexpr std::string_view kMailboxExtension = ".mbx";
constexpr std::string_view kFolderExtension = ".fol";
constexpr std::string_view kDescMapTemp = "descmap.tmp";
constexpr std::string_view kNameForbidden = ". \t\r\n\"*+,/:;<=>?[\\]|";
constexpr std::size_t kStemLength = 8;
constexpr int kMapLineLimit = 256;
// The mailbox name a table of contents holds: 32 bytes after the first 8.
constexpr FilePos kTocNameOffset = 8;
constexpr int kTocNameSize = 32;

// In, Out and Trash all become 'S', so the letter alone does not say which one is meant;
// FixedKindOf recovers that from the entry's name on reading.
char KindLetter(EntryKind kind) {
  switch (kind) {
    case EntryKind::Mailbox:
      return 'M';
    case EntryKind::Folder:
      return 'F';
    default:
      return 'S';
  }
}

char UnreadLetter(UnreadState mark) {
  switch (mark) {
    case UnreadState::Recent:
      return 'Y';
    case UnreadState::None:
      return 'N';
    default:
      return 'U';
  }
}

const std::pair<int, EntryKind> kFixedMailboxes[] = {
    {storestr::InName, EntryKind::In}, {storestr::OutName, EntryKind::Out}, {storestr::TrashName, EntryKind::Trash}};

std::optional<EntryKind> FixedKindOf(std::string_view name) {
  for (const auto& [id, kind] : kFixedMailboxes)
    if (EqualNoCase(name, LoadString(id))) return kind;
  return std::nullopt;
}

// RefreshFolder appends an entry's file name to its folder path and recurses, so a name such as
// ".." would send it up the directory tree instead of down.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Splits a line at its commas: "Alpha,ALPHA.mbx,M,N" has them at 5, 15 and 17, giving the name,
// the file name and the letters at 16 and 18. Only the first character of the last two fields
// counts, in either case, so whatever follows the mark is ignored. A line without a kind letter,
// or with an unknown one, yields no entry.
std::optional<MapEntry> ParseMapLine(std::string_view line) {
  const std::size_t c1 = line.find(',');
  if (c1 == std::string_view::npos) return std::nullopt;
  const std::size_t c2 = line.find(',', c1 + 1);
  if (c2 == std::string_view::npos || c2 + 1 >= line.size()) return std::nullopt;
  MapEntry entry;
  entry.name = line.substr(0, c1);
  entry.fileName = line.substr(c1 + 1, c2 - c1 - 1);
  // The description is a plain text file anyone may edit: a file name that would lead out of the folder
  // (a path, "." or "..") is not one of its mailboxes.
  if (!IsPlainFileName(entry.fileName)) return std::nullopt;
  switch (std::toupper(static_cast<unsigned char>(line[c2 + 1]))) {
    case 'S': {
      // An 'S' line counts only when its name is one of the three fixed names from the string
      // table; with another name it is dropped.
      const auto kind = FixedKindOf(entry.name);
      if (!kind) return std::nullopt;
      entry.kind = *kind;
      break;
    }
    case 'M':
      entry.kind = EntryKind::Mailbox;
      break;
    case 'F':
      entry.kind = EntryKind::Folder;
      break;
    default:
      return std::nullopt;
  }
  // The unread mark is optional: a missing or unrecognised one reads as Unknown and does not
  // reject the line.
  const std::size_t c3 = line.find(',', c2 + 1);
  const char mark = c3 != std::string_view::npos && c3 + 1 < line.size()
                        ? static_cast<char>(std::toupper(static_cast<unsigned char>(line[c3 + 1])))
                        : '\0';
  entry.unread = mark == 'Y' ? UnreadState::Recent : mark == 'N' ? UnreadState::None : UnreadState::Unknown;
  return entry;
}

// An empty result means that no name could be read; ScanFolder then falls back to the mailbox
// file's name without its extension.
std::string NameFromToc(const std::string& folder, std::string_view mailboxFile) {
  std::string toc = folder + std::string(mailboxFile);
  SetExtension(toc, "toc");
  BufferedFile file(kFileBufferSize, false);
  if (file.Open(toc, kOpenRead) < 0 || file.Seek(kTocNameOffset) != kTocNameOffset) return {};
  char name[kTocNameSize + 1] = {};
  if (file.Read(name, kTocNameSize) != kFileDone) return {};
  name[kTocNameSize] = '\0';
  // A name may fill all 32 bytes without a terminating zero, so its length is bounded by the
  // field.
  return std::string(name, strnlen(name, kTocNameSize));
}

// Sorting makes a scan independent of the order in which the system lists files. A directory that
// cannot be opened gives an empty list, just like an empty one.
std::vector<std::string> SortedDirectory(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<MailboxNode>& Tree() {
  static std::optional<MailboxNode> tree;
  return tree;
}

bool SortsBefore(const MapEntry& a, const MapEntry& b) {
  // Relies on the numeric order of EntryKind: In, Out and Trash come first, then mailboxes, then
  // folders.
  if (a.kind != b.kind) return a.kind < b.kind;
  return CompareNoCase(a.name, b.name) < 0;
}

// Refreshes the folder's description file and returns its node with every sub-folder below it.
MailboxNode RefreshFolder(const std::string& folder, const std::string& name) {
  CMailboxMap map(folder);
  // The check keeps LoadMap from doing a scan of its own when there is no description file, since
  // ScanFolder follows in either case.
  if (FileAccess(folder + std::string(kDescMapName), false)) map.LoadMap();
  map.ScanFolder();
  MailboxNode node{name, folder, EntryKind::Folder, UnreadState::Unknown, {}};
  for (const auto& e : map.Entries()) {
    if (e.kind == EntryKind::Folder) {
      MailboxNode child = RefreshFolder(folder + e.fileName + "/", e.name);
      // A folder's unread state is stored in its parent's description file, so it comes from the
      // entry here and not from the recursive call, which leaves it Unknown.
      child.unread = e.unread;
      node.children.push_back(std::move(child));
    } else {
      node.children.push_back({e.name, folder + e.fileName, e.kind, e.unread, {}});
    }
  }
  return node;
}

bool WriteFolderFromTree(const MailboxNode& folder) {
  CMailboxMap map(folder.path);
  for (const auto& child : folder.children) {
    std::string file = child.path;
    // A folder path ends with "/", which must go before the last component is taken:
    // "/mail/Work.fol/" becomes "Work.fol".
    if (child.kind == EntryKind::Folder && !file.empty() && file.back() == '/') file.pop_back();
    file = file.substr(file.find_last_of('/') + 1);
    // Appends directly instead of through AddEntry, so the file keeps the order of the tree's
    // children.
    map.Entries().push_back({child.name, file, child.kind, child.unread});
  }
  return map.WriteMap();
}

// The chain of nodes from the root to the node of the path (root first); empty when the tree lacks it.
bool FindChain(MailboxNode& node, std::string_view path, std::vector<MailboxNode*>& chain) {
  chain.push_back(&node);
  for (auto& child : node.children) {
    if (child.kind != EntryKind::Folder && EqualNoCase(child.path, path)) {
      chain.push_back(&child);
      return true;
    }
    // Descends only where the folder's path is a prefix of the wanted one. Because folder paths
    // end with "/", "Work.fol/" does not match a path inside "Work.folder/".
    if (child.kind == EntryKind::Folder && path.size() > child.path.size() &&
        EqualNoCase(path.substr(0, child.path.size()), child.path) && FindChain(child, path, chain))
      return true;
  }
  // Undoes the push made on entry, so a failed branch leaves the caller's chain as it was.
  chain.pop_back();
  return false;
}

// With `spelt`, the names are compared in their UTF-8 form (`name` is given in it), so that a name typed in
// UTF-8 finds a mailbox whose name is stored in Latin-1.
const MailboxNode* MatchName(const MailboxNode& folder, std::string_view name, bool spelt) {
  for (const auto& child : folder.children) {
    const std::string childName = spelt ? MailboxNameUtf8(child.name) : child.name;
    // Compares whole display names as prefixes instead of splitting at "/", so a name that itself
    // contains a slash can still match. For "Work/Alpha" the child "Work" leaves "/Alpha", and the
    // search goes on inside it with "Alpha"; a child "Wor" leaves "k/Alpha" and is passed over.
    if (name.size() < childName.size() || !EqualNoCase(name.substr(0, childName.size()), childName)) continue;
    const std::string_view rest = name.substr(childName.size());
    if (rest.empty()) return &child;
    if (rest.front() == '/' && child.kind == EntryKind::Folder)
      if (const MailboxNode* found = MatchName(child, rest.substr(1), spelt)) return found;
  }
  return nullptr;
}

bool DisplayPath(const MailboxNode& folder, std::string_view path, std::string& out) {
  for (const auto& child : folder.children) {
    if (child.kind != EntryKind::Folder && EqualNoCase(child.path, path)) {
      out = child.name;
      return true;
    }
    if (child.kind == EntryKind::Folder && DisplayPath(child, path, out)) {
      // The path is put together on the way back out of the recursion: first "Alpha", then
      // "Work/Alpha". The root's empty name is never added, as the search starts at its children.
      out = child.name + "/" + out;
      return true;
    }
  }
  return false;
}

}  // namespace

CMailboxMap::CMailboxMap(std::string folderPath) : m_Path(std::move(folderPath)) {}

bool CMailboxMap::LoadMap(std::string_view folderPath) {
  if (!folderPath.empty()) m_Path = folderPath;
  const std::string path = m_Path + std::string(kDescMapName);
  if (!FileAccess(path, false)) return ScanFolder();
  return ReadMapFile(path);
}

bool CMailboxMap::ReadMapFile(const std::string& path) {
  BufferedFile file(kFileBufferSize, true);
  if (file.Open(path, kOpenRead) < 0) return false;
  char line[kMapLineLimit];
  for (;;) {
    const FilePos n = file.ReadLine(line, kMapLineLimit - 1);
    if (n <= 0) break;
    // The index is capped at the last element, so the terminator stays inside the buffer.
    line[std::min<FilePos>(n, kMapLineLimit - 1)] = '\0';
    if (auto entry = ParseMapLine(std::string_view(line, std::strlen(line)))) AddEntry(std::move(*entry));
  }
  return true;
}

// Only adds entries; those already in the map keep their names and unread marks. The description
// file is left untouched when nothing was added.
bool CMailboxMap::ScanFolder() {
  bool added = false;
  if (EqualNoCase(m_Path, MailDirectory())) {
    for (const auto& [id, kind] : kFixedMailboxes) {
      const std::string name(LoadString(id));
      const std::string file = name + std::string(kMailboxExtension);
      if (!FileAccess(m_Path + file, false)) {
        // Opened without the truncate flag, as the aim is only that the file exists.
        BufferedFile create(kFileBufferSize, true);
        if (create.Open(m_Path + file, kOpenWrite | kOpenCreate) >= 0) create.Close();
      }
      if (!FindByName(name)) {
        AddEntry({name, file, kind, UnreadState::Unknown});
        added = true;
      }
    }
  }
  // Listed after the fixed mailboxes have been created and entered, so that FindByFile recognises
  // their files and they are not added again as ordinary mailboxes.
  const std::vector<std::string> names = SortedDirectory(m_Path);
  for (const auto& name : names) {
    // Extension and file type must agree: a directory ending in ".mbx" is skipped here, and a
    // plain file ending in ".fol" in the loop below.
    if (!HasExtensionNoCase(name, kMailboxExtension) || FindByFile(name) || IsDirectory(m_Path + name)) continue;
    std::string display = NameFromToc(m_Path, name);
    if (display.empty()) display = name.substr(0, name.size() - kMailboxExtension.size());
    AddEntry({display, name, EntryKind::Mailbox, UnreadState::Unknown});
    added = true;
  }
  for (const auto& name : names) {
    if (!HasExtensionNoCase(name, kFolderExtension) || FindByFile(name) || !IsDirectory(m_Path + name)) continue;
    AddEntry({name.substr(0, name.size() - kFolderExtension.size()), name, EntryKind::Folder, UnreadState::Unknown});
    added = true;
  }
  return !added || WriteMap();
}

// The old description stays in place until the new one is completely written, synced and closed;
// on a failure before the rename, the temporary file is deleted and the old description is
// unchanged.
bool CMailboxMap::WriteMap() const {
  const std::string temp = TempDirectory() + std::string(kDescMapTemp);
  BufferedFile file(kFileBufferSize, true);
  if (file.Open(temp, kOpenWrite | kOpenCreate | kOpenTruncate) < 0) return false;
  bool ok = true;
  for (const auto& e : m_Entries) {
    const std::string line = e.name + "," + e.fileName + "," + KindLetter(e.kind) + "," + UnreadLetter(e.unread) + "\r\n";
    ok = ok && file.Write(line) == static_cast<FilePos>(line.size());
  }
  ok = ok && file.Sync() == kFileOk;
  // Close stands on the left of && so that it runs even after a failed write.
  ok = file.Close() == kFileOk && ok;
  if (!ok) {
    file.Delete();
    return false;
  }
  return file.Rename(m_Path + std::string(kDescMapName), true) >= 0;
}

// A match that differs only in case wins over one found through SameMailboxName, whatever their
// order in the list. The pointer leads into m_Entries, so adding or removing an entry can
// invalidate it.
MapEntry* CMailboxMap::FindByName(std::string_view name) {
  for (auto& e : m_Entries)
    if (EqualNoCase(e.name, name)) return &e;
  for (auto& e : m_Entries)
    if (SameMailboxName(e.name, name)) return &e;
  return nullptr;
}

MapEntry* CMailboxMap::FindByFile(std::string_view fileName) {
  for (auto& e : m_Entries)
    if (EqualNoCase(e.fileName, fileName)) return &e;
  return nullptr;
}

std::size_t CMailboxMap::AddEntry(MapEntry entry) {
  // The binary search needs m_Entries already sorted by SortsBefore. An equal entry goes after the
  // existing ones; duplicates are not rejected.
  const auto at = std::upper_bound(m_Entries.begin(), m_Entries.end(), entry, SortsBefore);
  const std::size_t index = static_cast<std::size_t>(at - m_Entries.begin());
  m_Entries.insert(at, std::move(entry));
  return index;
}

// Changes only the list in memory; neither the description file nor the mailbox's own file is
// touched.
bool CMailboxMap::RemoveEntry(std::string_view name) {
  const MapEntry* entry = FindByName(name);
  if (!entry) return false;
  m_Entries.erase(m_Entries.begin() + (entry - m_Entries.data()));
  return true;
}

// Changes the entry in memory only: moving the file on disk to the returned name and writing the
// map are left to the caller.
std::optional<std::string> CMailboxMap::RenameEntry(std::string_view oldName, std::string_view newName) {
  MapEntry* entry = FindByName(oldName);
  if (!entry) return std::nullopt;
  entry->name = newName;
  ChooseFileName(*entry);
  return entry->fileName;
}

// Drops forbidden characters, cuts the stem to 8 and adds a number until the name is free.
// "Project Notes" gives "ProjectN.mbx"; if that is taken, the stem is cut to 7 to make room for
// the digit, giving "Project1.mbx".
bool CMailboxMap::ChooseFileName(MapEntry& entry) const {
  std::string stem;
  for (const char c : entry.name)
    if (kNameForbidden.find(c) == std::string_view::npos) stem += c;
  // A UTF-8 name's file name is UTF-8 too: it is never cut inside a character.
  stem.resize(MailboxNameCut(stem, kStemLength));
  if (stem.empty()) stem = "MAILBOX";
  const std::string ext(entry.kind == EntryKind::Folder ? kFolderExtension : kMailboxExtension);
  auto taken = [&](const std::string& file) {
    if (FileAccess(m_Path + file, false)) return true;
    // The entry may itself be an element of the list, as in RenameEntry, so it is recognised by
    // address and does not block its own name.
    for (const auto& e : m_Entries)
      if (&e != &entry && EqualNoCase(e.fileName, file)) return true;
    return false;
  };
  for (int n = 0;; ++n) {
    std::string candidate = stem;
    if (n > 0) {
      const std::string number = std::to_string(n);
      if (candidate.size() + number.size() > kStemLength)
        candidate.resize(MailboxNameCut(candidate, kStemLength - number.size()));
      candidate += number;
    }
    candidate += ext;
    // The entry's present file name is accepted before the check on disk, where its own file would
    // make it look taken.
    if (entry.fileName == candidate || !taken(candidate)) {
      entry.fileName = candidate;
      return true;
    }
  }
}

void RefreshTree(std::string_view folderPath) {
  const std::string folder(folderPath);
  MailboxNode node = RefreshFolder(folder, {});
  // For another folder only the description files are refreshed; the node is dropped and the tree
  // stays as it is.
  if (EqualNoCase(folder, MailDirectory())) Tree() = std::move(node);
}

const MailboxNode& MailboxTree() {
  if (!Tree()) RefreshTree(MailDirectory());
  return *Tree();
}

void ResetMailboxTree() { Tree().reset(); }

// Does nothing while no tree is built or when the path is not in it. An unchanged mark returns
// early, which saves rewriting the description files of all enclosing folders.
void SetUnreadMark(std::string_view mailboxPath, UnreadState mark) {
  if (!Tree()) return;
  std::vector<MailboxNode*> chain;
  if (!FindChain(*Tree(), mailboxPath, chain)) return;
  MailboxNode* mailbox = chain.back();
  if (mailbox->unread == mark) return;
  mailbox->unread = mark;
  chain.pop_back();
  // Innermost folder first: each folder shows whether anything inside it holds recent unread mail.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    MailboxNode* folder = *it;
    const bool any = std::any_of(folder->children.begin(), folder->children.end(),
                                 [](const MailboxNode& c) { return c.unread == UnreadState::Recent; });
    // Set before the next turn, because the parent's own check and description file both use this
    // folder's new state.
    folder->unread = any ? UnreadState::Recent : UnreadState::None;
    WriteFolderFromTree(*folder);
  }
}

const MailboxNode* FindMailboxByName(std::string_view name) {
  // The name as given first, byte for byte; then in its UTF-8 form against every stored spelling.
  const MailboxNode* node = MatchName(MailboxTree(), name, false);
  // A folder found by the first pass does not end the search, since only mailboxes are wanted; the
  // second pass may still find one.
  if (!node || node->kind == EntryKind::Folder) node = MatchName(MailboxTree(), MailboxNameUtf8(name), true);
  return node && node->kind != EntryKind::Folder ? node : nullptr;
}

std::string MailboxDisplayPath(std::string_view mailboxPath) {
  std::string out;
  return DisplayPath(MailboxTree(), mailboxPath, out) ? out : std::string();
}

CTocDoc* OpenMailboxByName(std::string_view name) {
  const MailboxNode* node = FindMailboxByName(name);
  if (!node) return nullptr;
  return OpenToc(node->path, node->name);
}

}  // namespace tessel
