// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mime/BinHexDecoder.h"

namespace tessel {

struct HeaderState;

/// Which side of the mail a mapping entry serves, from its key ("in", "out", anything else).
enum class MappingDirection : int { Incoming = 0, Outgoing = 1, Both = 2 };

/// One line of the "[Mappings]" section: key "=" extension "," creator "," type "," MIME type "," subtype.
struct MappingEntry {
  MappingDirection direction = MappingDirection::Both;
  std::string extension;     ///< up to 3 characters
  std::string creator;       ///< Macintosh creator, up to 4 bytes
  std::string type;          ///< Macintosh type, up to 4 bytes
  std::string mimeType;      ///< up to 31 characters
  std::string mimeSubtype;   ///< up to 31 characters
};

/// The mapping table: the user's settings file's entries first, then the defaults file's.
using MappingTable = std::vector<MappingEntry>;

/// The entries of the "[Mappings]" section of one settings file's text.
MappingTable ParseMappings(std::string_view settingsText);

/// Reads the table from the user settings file and the defaults file; empty when the user file cannot be read.
MappingTable ReadMappings();

/// What the sending side takes from the mapping of a file's extension; empty fields were not given.
struct OutgoingMapping {
  std::string creator;
  std::string type;
  std::string mimeType;
  std::string mimeSubtype;
};

/// The name with its extension replaced by the table's choice for an incoming MIME part (its type, subtype and
/// "x-mac-type"/"x-mac-creator" parameters); the name unchanged when no entry applies.
std::string MapIncoming(const MappingTable& table, const HeaderState& part, std::string_view fileName);
/// MapIncoming with the table read from the settings files.
std::string MapIncoming(const HeaderState& part, std::string_view fileName);

/// The name with its extension replaced by the table's choice for a Macintosh type and creator (BinHex and
/// AppleSingle files).
std::string MapMacType(const MappingTable& table, const MacCode& type, const MacCode& creator,
                       std::string_view fileName);

/// The first entry for sending whose extension equals the given one (first 3 characters, without regard to case).
std::optional<OutgoingMapping> MapOutgoing(const MappingTable& table, std::string_view extension);
/// MapOutgoing with the table read from the settings files.
std::optional<OutgoingMapping> MapOutgoing(std::string_view extension);

/// The name with the text after its last "." replaced by the extension, or "." and the extension appended
/// when it has no "."; unchanged when the extension is empty.
std::string ReplaceExtension(std::string_view fileName, std::string_view extension);

}  // namespace tessel
