// SPDX-License-Identifier: MIT
#include "mime/Mappings.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "mime/HeaderState.h"
#include "mime/MimeStrings.h"
#include "settings/AsciiText.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Reads the mapping entries from the text of the settings files and picks a file extension for
// received parts, or Macintosh codes and a MIME type for files being sent. Parsing yields one
// table in file order with the user's entries ahead of the defaults, and the lookups rely on that
// order: among equally good entries the earlier one wins. The overloads without a table read the
// settings files again on each call. Empty fields of an entry mostly act as wildcards, so the
// lookups rank entries by how much they specify.
constexpr std::size_t kMappingLineLimit = 256;
constexpr std::size_t kExtensionLimit = 3;
constexpr std::size_t kMacCodeLimit = 4;
constexpr std::size_t kMimeFieldLimit = 31;
constexpr std::size_t kMacCodeHexDigits = 8;

// A key that is neither of the two known words leaves the direction at Both, so the entry serves
// both ways.
MappingEntry ParseEntry(std::string_view key, std::string_view value) {
  MappingEntry entry;
  key = TrimBlanks(key);
  if (EqualNoCase(key, LoadString(mime_string::MappingKeyIn))) {
    entry.direction = MappingDirection::Incoming;
  } else if (EqualNoCase(key, LoadString(mime_string::MappingKeyOut))) {
    entry.direction = MappingDirection::Outgoing;
  }
  // Fields are not trimmed: Macintosh codes such as "PDF " end with a blank.
  std::string* fields[] = {&entry.extension, &entry.creator, &entry.type, &entry.mimeType, &entry.mimeSubtype};
  const std::size_t limits[] = {kExtensionLimit, kMacCodeLimit, kMacCodeLimit, kMimeFieldLimit, kMimeFieldLimit};
  std::size_t field = 0;
  // Fields missing at the end stay empty: "txt,,TEXT" gives extension "txt", no creator and type
  // "TEXT". Each field is cut to its limit, and text after a fifth comma is dropped.
  while (field < std::size(fields)) {
    const std::size_t comma = value.find(',');
    *fields[field] = std::string(value.substr(0, std::min(comma, value.size())).substr(0, limits[field]));
    ++field;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return entry;
}

// A code of up to four bytes as the four bytes it stands for, zero-padded.
MacCode ToCode(std::string_view text) {
  MacCode code{};
  std::memcpy(code.data(), text.data(), std::min(text.size(), code.size()));
  return code;
}

// An empty entry code matches every code, so callers must first check that the entry gives at
// least one of the two.
bool CodeMatches(const std::string& entryCode, const MacCode& code) {
  return entryCode.empty() || ToCode(entryCode) == code;
}

// "x-mac-type" and "x-mac-creator" carry the four bytes as eight hexadecimal digits.
MacCode HexCode(const std::string* text) {
  MacCode code{};
  // A missing parameter, a wrong length or a bad digit gives the code of four zero bytes instead
  // of an error.
  if (text == nullptr || text->size() != kMacCodeHexDigits) return code;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const int high = HexDigitValue((*text)[2 * i]);
    const int low = HexDigitValue((*text)[2 * i + 1]);
    if (high < 0 || low < 0) return MacCode{};
    // Two digits make one byte: "54455854" gives 0x54, 0x45, 0x58, 0x54, which is "TEXT".
    code[i] = static_cast<char>(high * 16 + low);
  }
  return code;
}

// The flag tells a file that cannot be opened from an empty one, since both return empty text.
std::string ReadFile(const std::string& path, bool& opened) {
  std::ifstream in(path, std::ios::binary);
  opened = in.is_open();
  std::ostringstream text;
  if (opened) text << in.rdbuf();
  return text.str();
}

}  // namespace

MappingTable ParseMappings(std::string_view settingsText) {
  MappingTable table;
  bool inSection = false;
  while (!settingsText.empty()) {
    const std::size_t end = settingsText.find('\n');
    std::string_view line = settingsText.substr(0, end);
    settingsText.remove_prefix(end == std::string_view::npos ? settingsText.size() : end + 1);
    // The cut comes before the trimming, so bytes past the limit are ignored and not read as a
    // further line.
    line = TrimBlanks(line.substr(0, kMappingLineLimit));
    if (!line.empty() && line.back() == '\r') line = TrimBlanks(line.substr(0, line.size() - 1));
    if (!line.empty() && line.front() == '[') {
      // Any line starting with "[" ends the current section, and a section that appears twice
      // contributes both times.
      inSection = EqualNoCase(line, LoadString(mime_string::MappingsSection));
      continue;
    }
    if (!inSection || line.empty() || line.front() == ';') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    table.push_back(ParseEntry(line.substr(0, equals), TrimBlanks(line.substr(equals + 1))));
  }
  return table;
}

MappingTable ReadMappings() {
  bool opened = false;
  MappingTable table = ParseMappings(ReadFile(UserSettingsFile(), opened));
  // Returning here means the defaults are never used without a readable user file.
  if (!opened) return {};
  if (!DefaultsSettingsFile().empty()) {
    MappingTable defaults = ParseMappings(ReadFile(DefaultsSettingsFile(), opened));
    // Appending the defaults keeps the user's entries first, which lets them win ties in the
    // lookups.
    table.insert(table.end(), defaults.begin(), defaults.end());
  }
  return table;
}

std::string ReplaceExtension(std::string_view fileName, std::string_view extension) {
  if (extension.empty()) return std::string(fileName);
  const std::size_t dot = fileName.rfind('.');
  // Without a dot, rfind gives npos and substr keeps the whole name: with "doc", "a.b.txt" becomes
  // "a.b.doc" and "notes" becomes "notes.doc".
  std::string name(fileName.substr(0, dot));
  return name + "." + std::string(extension);
}

// Finds the best MIME match and the best Macintosh match in one pass over the table, then decides
// between the two.
std::string MapIncoming(const MappingTable& table, const HeaderState& part, std::string_view fileName) {
  const MacCode type = HexCode(part.Parameter(LoadString(mime_string::MacTypeParameter)));
  const MacCode creator = HexCode(part.Parameter(LoadString(mime_string::MacCreatorParameter)));
  const MappingEntry* mime = nullptr;
  const MappingEntry* mac = nullptr;
  int macRank = -1;
  for (const MappingEntry& entry : table) {
    if (entry.direction == MappingDirection::Outgoing) continue;
    // A part without a type (an AppleDouble data part) takes no MIME mapping.
    if (!entry.extension.empty() && !part.contentType.empty() && EqualNoCase(entry.mimeType, part.contentType) &&
        (entry.mimeSubtype.empty() || EqualNoCase(entry.mimeSubtype, part.contentSubtype))) {
      // The first match is kept unless it covers a whole type and a later one names the subtype:
      // an entry for image/png replaces an earlier one for image with no subtype.
      if (mime == nullptr || (mime->mimeSubtype.empty() && !entry.mimeSubtype.empty())) mime = &entry;
    }
    if ((!entry.creator.empty() || !entry.type.empty()) && CodeMatches(entry.creator, creator) &&
        CodeMatches(entry.type, type)) {
      // A creator alone ranks 0, a type alone 1 and both together 2; macRank starts at -1 so that
      // rank 0 can still be chosen.
      const int rank = entry.type.empty() ? 0 : entry.creator.empty() ? 1 : 2;
      if (rank > macRank) {
        mac = &entry;
        macRank = rank;
      }
    }
  }
  const MappingEntry* chosen = mac;
  // An entry matching both Macintosh codes always wins. One matching a single code gives way to a
  // MIME entry that names the subtype, but not to one for the whole type.
  if (mac == nullptr ||
      (mime != nullptr && !mime->mimeSubtype.empty() && (mac->creator.empty() || mac->type.empty()))) {
    chosen = mime;
  }
  return chosen == nullptr ? std::string(fileName) : ReplaceExtension(fileName, chosen->extension);
}

std::string MapIncoming(const HeaderState& part, std::string_view fileName) {
  return MapIncoming(ReadMappings(), part, fileName);
}

std::string MapMacType(const MappingTable& table, const MacCode& type, const MacCode& creator,
                       std::string_view fileName) {
  const MappingEntry* chosen = nullptr;
  int chosenRank = 0;
  for (const MappingEntry& entry : table) {
    if (entry.direction == MappingDirection::Outgoing) continue;
    if (entry.type.empty() && entry.creator.empty()) continue;
    if (!CodeMatches(entry.type, type) || !CodeMatches(entry.creator, creator)) continue;
    // One point for each field given, so between entries with equal codes the one with an
    // extension wins. A type with an extension scores 2, the same as type and creator without one,
    // and then the earlier entry stays.
    const int rank = !entry.type.empty() + !entry.creator.empty() + !entry.extension.empty();
    if (rank > chosenRank) {
      chosen = &entry;
      chosenRank = rank;
    }
  }
  return chosen == nullptr ? std::string(fileName) : ReplaceExtension(fileName, chosen->extension);
}

std::optional<OutgoingMapping> MapOutgoing(const MappingTable& table, std::string_view extension) {
  // Table extensions were cut to the same length, so "html" is looked up as "htm" and finds an
  // entry written either way.
  extension = extension.substr(0, kExtensionLimit);
  // Entries without an extension serve the Macintosh codes of incoming files, not files without one.
  if (extension.empty()) return std::nullopt;
  for (const MappingEntry& entry : table) {
    if (entry.direction == MappingDirection::Incoming) continue;
    if (!EqualNoCase(entry.extension, extension)) continue;
    // The first match ends the search, which puts a user's entry before a default for the same
    // extension.
    return OutgoingMapping{entry.creator, entry.type, entry.mimeType, entry.mimeSubtype};
  }
  return std::nullopt;
}

std::optional<OutgoingMapping> MapOutgoing(std::string_view extension) {
  return MapOutgoing(ReadMappings(), extension);
}

}  // namespace tessel
