// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nicknames/NicknameFile.h"

namespace tessel {

/// The address book: an ordered list of nickname files. This system opens one, the main file.
class CNicknamesDoc {
 public:
  CNicknamesDoc();
  CNicknamesDoc(const CNicknamesDoc&) = delete;
  CNicknamesDoc& operator=(const CNicknamesDoc&) = delete;

  /// The document's title, "Nicknames".
  std::string GetTitle() const;
  /// The nickname files in lookup order.
  const std::vector<std::unique_ptr<NicknameFile>>& Files() const { return m_Files; }
  /// The main file ("NNdbase.txt" in the mail directory).
  NicknameFile& MainFile() const { return *m_Files.front(); }
  /// Opens the main file of a mail directory into the document.
  bool OpenMainFile(const std::string& mailDirectory);

  /// True when some file must be written.
  bool IsModified() const { return m_Modified; }
  void SetModified(bool modified) { m_Modified = modified; }
  /// Writes every modified file (text file, then index); false when one could not be written.
  bool Save();

 private:
  std::vector<std::unique_ptr<NicknameFile>> m_Files;
  bool m_Modified = false;
};

/// The address book while it is open; nullptr before the first LoadNicknames.
CNicknamesDoc* NicknamesDoc();
/// Creates the address book when there is none and opens the main file into it. Every user calls it first.
bool LoadNicknames();
/// Discards the address book (without saving); the next LoadNicknames reads the files again.
void CloseNicknames();

/// The nickname of this name (any case) in the first file that has it, its texts loaded; nullptr when none.
CNickname* LookupNickname(std::string_view name);
/// The file that holds a nickname; nullptr when it is in none.
NicknameFile* FileOfNickname(const CNickname& nickname);

}  // namespace tessel
