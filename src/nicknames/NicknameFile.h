// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nicknames/Nickname.h"

namespace tessel {

class CNicknamesDoc;

/// One nickname text file ("NNdbase.txt") with its index beside it, and the nicknames it holds in file order.
class NicknameFile {
 public:
  NicknameFile(std::string path, std::string displayName, CNicknamesDoc* owner = nullptr);

  /// The text file's path.
  const std::string& path() const { return path_; }
  /// The index path: the text path with the extension "toc".
  const std::string& indexPath() const { return indexPath_; }
  /// The name shown for the file ("Main Nicknames" for the main file).
  const std::string& displayName() const { return displayName_; }

  /// The nicknames in file order. Loading texts (LoadNicknameTexts) never adds or removes one, so a walk over
  /// the list may load texts as it goes.
  const std::vector<std::unique_ptr<CNickname>>& nicknames() const { return nicknames_; }
  /// Number of nicknames.
  size_t size() const { return nicknames_.size(); }
  /// The nickname at a list position.
  CNickname& at(size_t index) const { return *nicknames_[index]; }

  /// True when the file must be written back.
  bool modified() const { return modified_; }
  /// Sets or clears the modified flag; setting it also marks the owning document modified.
  void SetModified(bool modified);

  /// The nickname with this name, compared without regard to case; nullptr when none.
  CNickname* Find(std::string_view name) const;
  /// Appends a nickname; its name must not be in the file yet.
  CNickname& Append(std::string name);
  /// Removes a nickname from the list.
  void Remove(const CNickname& nickname);
  /// Gives a nickname a new name.
  void Rename(CNickname& nickname, std::string newName);
  /// Empties the list.
  void Clear();

  /// True when the text file exists but could not be read whole: writing it would lose what was not read.
  bool incomplete() const { return incomplete_; }
  void SetIncomplete(bool incomplete) { incomplete_ = incomplete; }

 private:
  std::string path_;
  std::string indexPath_;
  std::string displayName_;
  CNicknamesDoc* owner_;
  std::vector<std::unique_ptr<CNickname>> nicknames_;
  std::unordered_map<std::string, CNickname*> byName_;  ///< lower-case name -> nickname
  bool modified_ = false;
  bool incomplete_ = false;
};

/// Opens a nickname file: reads its index when that is current and sound, else rebuilds the index.
/// A text file that does not exist gives an empty list. Returns false when the file is unusable.
bool OpenNicknameFile(NicknameFile& file);

/// Exact match without regard to case.
CNickname* FindNickname(const NicknameFile& file, std::string_view name);
/// The list position of the first nickname, from `start` on, whose name begins with `prefix` (any case).
std::optional<size_t> FindNicknamePrefix(const NicknameFile& file, std::string_view prefix, size_t start);
/// Appends a new nickname (its recipient-list mark taken from the quick-recipient list) and marks the file modified.
CNickname& AddNickname(NicknameFile& file, std::string name);
/// Reads a nickname's address and note texts from the text file when they are not in memory yet. When the file
/// changed behind the index's back, the values of the names the list holds are found anew (the list keeps its
/// shape); a file that cannot be read is reported.
bool LoadNicknameTexts(CNickname& nickname, NicknameFile& file);
/// Writes the text file in the current format (under a temporary name, then moved over the old file).
bool WriteNicknameFile(NicknameFile& file);
/// Writes the index; clears the file's modified flag on success.
bool WriteNicknameIndex(NicknameFile& file);
/// Rebuilds the index from the text file (converting the older format on the way).
bool RebuildNicknameIndex(NicknameFile& file);

/// True when the text file can hold the name so that it reads back the same: not empty, no line end, and a
/// double quote only inside a name without blanks that does not begin with one.
bool NicknameNameFits(std::string_view name);

/// An address list as a file line holds it, one entry per CR LF line: each "," outside double quotes and
/// parentheses ends an entry.
std::string AddressLinesFromList(std::string_view list);

}  // namespace tessel
