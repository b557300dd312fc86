// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessel {

/// The user's quick-recipient list ("RCPdbase.txt"), kept sorted without regard to case.
class RecipientList {
 public:
  /// Lines of the file longer than this are cut there.
  static constexpr size_t kMaxLine = 128;

  /// Reads the file (a missing file gives an empty list); the changed flag is cleared.
  void Load(const std::string& path);
  /// Inserts a text at its sorted place; nothing happens when exactly that text is there. True when it was added.
  bool Insert(std::string_view text);
  /// Removes the first entry equal to the text. True when one was removed.
  bool Remove(std::string_view text);
  /// True when exactly this text is on the list.
  bool Contains(std::string_view text) const;
  /// Writes the file when the list changed since it was loaded or saved; true when nothing was left to write.
  /// A failed write keeps the changed flag, so the next change tries again.
  bool Save();

  /// The entries in list order.
  const std::vector<std::string>& entries() const { return entries_; }
  /// True when the list differs from its file.
  bool changed() const { return changed_; }
  /// True once Load has run.
  bool loaded() const { return loaded_; }
  /// The file the list was loaded from.
  const std::string& path() const { return path_; }

 private:
  std::vector<std::string> entries_;
  std::string path_;
  bool changed_ = false;
  bool loaded_ = false;
};

/// The process-wide quick-recipient list.
RecipientList& TheRecipientList();
/// Loads the process-wide list from the mail directory unless it was loaded already.
RecipientList& LoadedRecipientList();

}  // namespace tessel
