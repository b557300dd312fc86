// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/TocDoc.h"

namespace tessel {

/// Name of every folder's description file.
inline constexpr std::string_view kDescMapName = "descmap.pce";

/// Kind of a mailbox-map entry.
enum class EntryKind : int { In = 0, Out = 1, Trash = 2, Mailbox = 3, Folder = 4 };

/// One entry of a folder: a mailbox or a sub-folder.
struct MapEntry {
  std::string name;      ///< display name
  std::string fileName;  ///< file or directory name, without the directory
  EntryKind kind = EntryKind::Mailbox;
  UnreadState unread = UnreadState::Unknown;
};

/// One folder's list of mailboxes and sub-folders and its description file.
class CMailboxMap {
 public:
  /// An empty map of the folder (a path ending with "/").
  explicit CMailboxMap(std::string folderPath = {});

  /// Reads the description file, or scans the folder when there is none.
  bool LoadMap(std::string_view folderPath = {});
  /// Adds the mailboxes and folders the map lacks (and In, Out, Trash in the top folder); writes when any.
  bool ScanFolder();
  /// Writes the description file (through a temporary file moved over it).
  bool WriteMap() const;

  MapEntry* FindByName(std::string_view name);
  MapEntry* FindByFile(std::string_view fileName);
  /// Inserts in order of kind, then name without regard to case; returns the index.
  std::size_t AddEntry(MapEntry entry);
  bool RemoveEntry(std::string_view name);
  /// Renames an entry and chooses its file name again; the new file name, or none without such an entry.
  std::optional<std::string> RenameEntry(std::string_view oldName, std::string_view newName);
  /// Gives the entry a file name that is free in the folder (an 8-character stem and ".mbx" or ".fol").
  bool ChooseFileName(MapEntry& entry) const;

  const std::string& FolderPath() const { return m_Path; }
  const std::vector<MapEntry>& Entries() const { return m_Entries; }
  std::vector<MapEntry>& Entries() { return m_Entries; }

 private:
  bool ReadMapFile(const std::string& path);
  std::string m_Path;
  std::vector<MapEntry> m_Entries;
};

/// A node of the in-memory mailbox tree (what the Mailbox and Transfer menus mirror).
struct MailboxNode {
  std::string name;          ///< display name
  std::string path;          ///< mailbox file path, or folder directory path ending with "/"
  EntryKind kind = EntryKind::Mailbox;
  UnreadState unread = UnreadState::Unknown;
  std::vector<MailboxNode> children;  ///< folders only
};

/// Refreshes every description file below the folder (LoadMap and ScanFolder, recursively) and rebuilds
/// the mailbox tree when the folder is the mail directory.
void RefreshTree(std::string_view folderPath);
/// The mailbox tree of the mail directory (built by RefreshTree, or on first use).
const MailboxNode& MailboxTree();
/// Drops the tree, so that the next MailboxTree reads the mail directory again.
void ResetMailboxTree();
/// Records a mailbox's unread state in the tree and the description files along its path.
void SetUnreadMark(std::string_view mailboxPath, UnreadState mark);

/// The mailbox named "In", "Out", "Trash" or by display names joined with "/" from the top folder
/// (`Work/Projects/Alpha`, names compared without regard to case); none when no mailbox has that name.
const MailboxNode* FindMailboxByName(std::string_view name);
/// The display-name path of a mailbox file ("Work/Alpha"); empty when the tree does not hold it.
std::string MailboxDisplayPath(std::string_view mailboxPath);
/// Opens the mailbox of a name as FindMailboxByName reads it.
CTocDoc* OpenMailboxByName(std::string_view name);

}  // namespace tessel
