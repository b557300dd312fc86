// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace tessel {

/// One nickname of the address book: a short name for a list of addresses, with notes.
/// The texts may still lie in the text file (offsets known, texts not yet read); see LoadNicknameTexts.
struct CNickname {
  std::string name;
  std::string addresses;          ///< one entry per line, lines separated by CR LF
  std::string notes;              ///< CR LF line breaks
  bool onRecipientList = false;   ///< the name is also on the quick-recipient list
  bool expanding = false;         ///< set only while this nickname is being expanded
  int32_t addressesOffset = -1;   ///< position of the address text in the text file, -1 unknown
  int32_t notesOffset = -1;
  int32_t addressesLength = -1;   ///< length of the address text in memory, -1 unknown
  int32_t notesLength = -1;

  /// True when the address text is in memory (or there is none to read).
  bool AddressesLoaded() const { return !addresses.empty() || addressesLength <= 0; }
  /// True when the note text is in memory (or there is none to read).
  bool NotesLoaded() const { return !notes.empty() || notesLength <= 0; }
  /// True when both texts are in memory.
  bool TextsLoaded() const { return AddressesLoaded() && NotesLoaded(); }

  /// Stores an edited address text with its length.
  void SetAddresses(std::string text) {
    addresses = std::move(text);
    addressesLength = static_cast<int32_t>(addresses.size());
  }
  /// Stores an edited note text with its length.
  void SetNotes(std::string text) {
    notes = std::move(text);
    notesLength = static_cast<int32_t>(notes.size());
  }
};

}  // namespace tessel
