// SPDX-License-Identifier: MIT
#include "nicknames/NicknameFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "app/Dialogs.h"
#include "app/FileOps.h"
#include "nicknames/NicknamesDoc.h"
#include "nicknames/NicknamesStrings.h"
#include "nicknames/RecipientList.h"
#include "settings/AsciiText.h"
#include "settings/StringTable.h"
#include "settings/WholeFile.h"

namespace tessel {
namespace {

constexpr uint16_t kIndexMagic = 42;
constexpr size_t kIndexNumbersSize = 16;
/// Longest name line the index reader accepts; a longer one marks the index as damaged.
constexpr size_t kMaxIndexName = 128;
/// Older-format notes and the current format's note lines use this byte for a line break.
constexpr char kNoteBreak = '\x03';
constexpr char kOldFormatMark = '<';
constexpr std::string_view kCrLf = "\r\n";

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

void PutInt32(std::string& out, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

int32_t GetInt32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

struct FileTimes {
  bool exists = false;
  struct timespec mtime {};
  off_t size = 0;
};

FileTimes Stat(const std::string& path) {
  FileTimes times;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    times.exists = true;
    times.mtime = st.st_mtim;
    times.size = st.st_size;
  }
  return times;
}

bool Later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

std::string IndexPathOf(const std::string& textPath) {
  std::string path = textPath;
  // Only the last component's extension changes; a "." in a directory name stays.
  size_t slash = path.rfind('/');
  size_t dot = path.find('.', slash == std::string::npos ? 0 : slash + 1);
  if (dot != std::string::npos) path.erase(dot);
  return path + "." + CRString(nickstr::IndexExtension).str();
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// An address value as stored on a line: each "," outside quotes and parentheses starts a new entry.
std::string AddressesFromLine(std::string_view value) {
  std::string text;
  text.reserve(value.size() + 16);
  bool quoted = false;
  int depth = 0;
  for (char c : value) {
    if (c == '"' && depth == 0) quoted = !quoted;
    else if (!quoted && c == '(') ++depth;
    else if (!quoted && c == ')' && depth > 0) --depth;
    if (c == ',' && !quoted && depth == 0) text += kCrLf;
    else text.push_back(c);
  }
  return text;
}

std::string NotesFromLine(std::string_view value) {
  std::string text;
  text.reserve(value.size() + 16);
  for (char c : value) {
    if (c == kNoteBreak) text += kCrLf;
    else text.push_back(c);
  }
  return text;
}

/// The in-memory entries joined by ","; a run of line ends at the very start is dropped.
std::string AddressesToLine(std::string_view text) {
  std::string line;
  size_t i = 0;
  while (i < text.size() && IsLineEnd(text[i])) ++i;
  while (i < text.size()) {
    if (IsLineEnd(text[i])) {
      line.push_back(',');
      while (i < text.size() && IsLineEnd(text[i])) ++i;
    } else {
      line.push_back(text[i++]);
    }
  }
  return line;
}

/// Every line break of the notes, CR LF or a lone CR or LF, becomes the break byte: a bare line end
/// written into the file would end the note line and lose the rest of the note.
std::string NotesToLine(std::string_view text) {
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      line.push_back(kNoteBreak);
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      line.push_back(kNoteBreak);
    } else {
      line.push_back(text[i]);
    }
  }
  return line;
}

std::string NameForFile(std::string_view name) {
  if (name.find_first_of(" \t") == std::string_view::npos) return std::string(name);
  return "\"" + std::string(name) + "\"";
}

bool WriteIndexBytes(NicknameFile& file, bool report);

bool ReportWriteFailure(const std::string& path, const std::string& cause) {
  ErrorDialog(nickstr::WriteFailed, path, cause);
  return false;
}

CNickname& FindOrAppend(NicknameFile& file, std::string_view name) {
  if (CNickname* found = file.Find(name)) return *found;
  CNickname& added = file.Append(std::string(name));
  added.onRecipientList = LoadedRecipientList().Contains(added.name);
  return added;
}

struct LineView {
  std::string_view text;  ///< without its line end
  size_t position;        ///< of its first byte in the file
};

std::vector<LineView> SplitLines(std::string_view content) {
  std::vector<LineView> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    size_t next = end == std::string_view::npos ? content.size() : end + 1;
    size_t stop = end == std::string_view::npos ? content.size() : end;
    if (stop > pos && content[stop - 1] == '\r') --stop;
    lines.push_back({content.substr(pos, stop - pos), pos});
    pos = next;
  }
  return lines;
}

/// The older format: blocks opened by "<name>"; the first block of a name holds its addresses, a second
/// one right after it its notes.
bool ConvertOlderFormat(NicknameFile& file, std::string_view content) {
  CNickname* current = nullptr;
  int blocksInRow = 0;
  std::string previousName;
  std::vector<std::string> blockLines;
  auto finishBlock = [&] {
    if (!current) return;
    std::string joined;
    for (size_t i = 0; i < blockLines.size(); ++i) {
      if (i > 0) joined += kCrLf;
      joined += blockLines[i];
    }
    // A name met again further down adds to what it held rather than losing it.
    auto merge = [&](const std::string& held) {
      return held.empty() || joined.empty() ? held + joined : held + std::string(kCrLf) + joined;
    };
    if (blocksInRow == 1) current->SetAddresses(merge(current->addresses));
    else current->SetNotes(merge(current->notes));
    blockLines.clear();
  };
  for (const LineView& line : SplitLines(content)) {
    if (line.text.empty() || line.text.front() != kOldFormatMark) {
      if (!current) continue;
      std::string_view text = line.text;
      if (!text.empty() && text.front() == '>') text.remove_prefix(1);
      blockLines.emplace_back(text);
      continue;
    }
    size_t close = line.text.rfind('>');
    if (close == std::string_view::npos || close == 0) {
      finishBlock();
      ErrorDialog(nickstr::RebuildStructureError);
      return false;
    }
    finishBlock();
    std::string name(line.text.substr(1, close - 1));
    if (current && LowerCase(name) == LowerCase(previousName)) {
      if (++blocksInRow > 2) {
        ErrorDialog(nickstr::RebuildStructureError);
        return false;
      }
    } else {
      current = &FindOrAppend(file, name);
      blocksInRow = 1;
      previousName = name;
    }
  }
  finishBlock();
  return true;
}

/// Position and length of each name's address and note value in a text file of the current format.
/// Returns which texts were in memory before, by list position (RestoreLoadedLengths takes it).
std::vector<std::pair<bool, bool>> ScanCurrentFormat(NicknameFile& file, std::string_view content) {
  std::vector<std::pair<bool, bool>> loaded;
  for (const auto& nickname : file.nicknames()) {
    loaded.emplace_back(nickname->AddressesLoaded(), nickname->NotesLoaded());
    nickname->addressesOffset = nickname->notesOffset = -1;
    nickname->addressesLength = nickname->notesLength = -1;
  }
  const std::string alias = CRString(nickstr::AliasKeyword).str();
  const std::string note = CRString(nickstr::NoteKeyword).str();
  for (const LineView& line : SplitLines(content)) {
    bool isAlias = StartsWithNoCase(line.text, alias);
    bool isNote = !isAlias && StartsWithNoCase(line.text, note);
    if (!isAlias && !isNote) continue;
    size_t i = (isAlias ? alias : note).size();
    std::string_view text = line.text;
    while (i < text.size() && IsBlank(text[i])) ++i;
    size_t nameStart = i, nameEnd;
    if (i < text.size() && text[i] == '"') {
      nameStart = ++i;
      while (i < text.size() && text[i] != '"') ++i;
      nameEnd = i;
      if (i < text.size()) ++i;
    } else {
      while (i < text.size() && !IsBlank(text[i])) ++i;
      nameEnd = i;
    }
    std::string_view name = text.substr(nameStart, nameEnd - nameStart);
    if (name.empty()) continue;
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::string_view value = text.substr(i);
    CNickname& nickname = FindOrAppend(file, name);
    auto offset = static_cast<int32_t>(line.position + i);
    if (isAlias) {
      nickname.addressesOffset = offset;
      nickname.addressesLength = static_cast<int32_t>(value.size());
    } else {
      nickname.notesOffset = offset;
      nickname.notesLength =
          static_cast<int32_t>(value.size() + std::count(value.begin(), value.end(), kNoteBreak));
    }
  }
  return loaded;
}

/// Texts already in memory (perhaps edited, perhaps emptied) stay what they are: their lengths become the
/// in-memory ones again, so they are never read over from the file.
void RestoreLoadedLengths(NicknameFile& file, const std::vector<std::pair<bool, bool>>& loaded) {
  for (size_t i = 0; i < loaded.size() && i < file.size(); ++i) {
    CNickname& nickname = file.at(i);
    if (loaded[i].first) nickname.addressesLength = static_cast<int32_t>(nickname.addresses.size());
    if (loaded[i].second) nickname.notesLength = static_cast<int32_t>(nickname.notes.size());
  }
}

bool ReadIndex(NicknameFile& file, off_t textSize) {
  auto index = ReadWholeFile(file.indexPath());
  if (!index || index->size() < 2) return false;
  std::string_view bytes = *index;
  if ((static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8) != kIndexMagic) return false;
  size_t pos = 2;
  std::vector<std::pair<std::string, std::array<int32_t, 4>>> records;
  while (pos < bytes.size()) {
    size_t end = bytes.find(kCrLf, pos);
    if (end == std::string_view::npos || end - pos > kMaxIndexName) return false;
    std::string name(bytes.substr(pos, end - pos));
    pos = end + kCrLf.size();
    if (bytes.size() - pos < kIndexNumbersSize) return false;
    std::array<int32_t, 4> numbers{};
    for (size_t k = 0; k < 4; ++k) numbers[k] = GetInt32(bytes, pos + 4 * k);
    pos += kIndexNumbersSize;
    for (int32_t n : numbers)
      if (n < -1) return false;
    if (numbers[0] > textSize || numbers[2] > textSize) return false;
    if (name.empty()) return false;
    records.emplace_back(std::move(name), numbers);
  }
  for (auto& [name, numbers] : records) {
    CNickname& nickname = FindOrAppend(file, name);
    nickname.addressesOffset = numbers[0];
    nickname.addressesLength = numbers[1];
    nickname.notesOffset = numbers[2];
    nickname.notesLength = numbers[3];
  }
  return true;
}

/// Reads values of the text file at known positions: pieces are read as needed, never the whole file.
class ValueReader {
 public:
  explicit ValueReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ValueReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  ValueReader(const ValueReader&) = delete;
  ValueReader& operator=(const ValueReader&) = delete;

  /// The text from `offset` up to its line end; nullopt when the file ends first or cannot be read.
  std::optional<std::string> LineAt(int32_t offset, int32_t knownLength) {
    if (fd_ < 0 || offset < 0) return std::nullopt;
    std::string value;
    size_t chunk = static_cast<size_t>(std::max<int32_t>(knownLength, 0)) + kReadSlack;
    std::string buffer(chunk, '\0');
    off_t at = offset;
    for (;;) {
      ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      std::string_view got(buffer.data(), static_cast<size_t>(n));
      size_t end = got.find_first_of(kCrLf);
      if (end != std::string_view::npos) return value.append(got.substr(0, end));
      value.append(got);
      at += n;
    }
  }

 private:
  static constexpr size_t kReadSlack = 256;
  int fd_;
};

bool LoadTexts(CNickname& nickname, ValueReader& reader) {
  std::string addresses, notes;
  if (nickname.addressesOffset >= 0) {
    auto value = reader.LineAt(nickname.addressesOffset, nickname.addressesLength);
    if (!value) return false;
    addresses = AddressesFromLine(*value);
  }
  if (nickname.notesOffset >= 0 && nickname.notesLength > 0) {
    auto value = reader.LineAt(nickname.notesOffset, nickname.notesLength);
    if (!value) return false;
    notes = NotesFromLine(*value);
  }
  if (!nickname.AddressesLoaded()) nickname.SetAddresses(std::move(addresses));
  if (!nickname.NotesLoaded()) nickname.SetNotes(std::move(notes));
  return true;
}

bool LoadTexts(CNickname& nickname, const std::string& path) {
  ValueReader reader(path);
  return LoadTexts(nickname, reader);
}

}  // namespace

std::string AddressLinesFromList(std::string_view list) { return AddressesFromLine(list); }

NicknameFile::NicknameFile(std::string path, std::string displayName, CNicknamesDoc* owner)
    : path_(std::move(path)), indexPath_(IndexPathOf(path_)), displayName_(std::move(displayName)), owner_(owner) {}

void NicknameFile::SetModified(bool modified) {
  modified_ = modified;
  if (modified && owner_) owner_->SetModified(true);
}

CNickname* NicknameFile::Find(std::string_view name) const {
  auto it = byName_.find(LowerCase(name));
  return it == byName_.end() ? nullptr : it->second;
}

CNickname& NicknameFile::Append(std::string name) {
  auto nickname = std::make_unique<CNickname>();
  nickname->name = std::move(name);
  CNickname& added = *nickname;
  byName_.emplace(LowerCase(added.name), &added);
  nicknames_.push_back(std::move(nickname));
  return added;
}

void NicknameFile::Remove(const CNickname& nickname) {
  auto it = std::find_if(nicknames_.begin(), nicknames_.end(), [&](const auto& n) { return n.get() == &nickname; });
  if (it == nicknames_.end()) return;
  auto entry = byName_.find(LowerCase(nickname.name));
  if (entry != byName_.end() && entry->second == &nickname) byName_.erase(entry);
  nicknames_.erase(it);
}

void NicknameFile::Rename(CNickname& nickname, std::string newName) {
  auto entry = byName_.find(LowerCase(nickname.name));
  if (entry != byName_.end() && entry->second == &nickname) byName_.erase(entry);
  nickname.name = std::move(newName);
  byName_.emplace(LowerCase(nickname.name), &nickname);
}

void NicknameFile::Clear() {
  nicknames_.clear();
  byName_.clear();
}

CNickname* FindNickname(const NicknameFile& file, std::string_view name) { return file.Find(name); }

std::optional<size_t> FindNicknamePrefix(const NicknameFile& file, std::string_view prefix, size_t start) {
  for (size_t i = start; i < file.size(); ++i)
    if (StartsWithNoCase(file.at(i).name, prefix)) return i;
  return std::nullopt;
}

CNickname& AddNickname(NicknameFile& file, std::string name) {
  CNickname& added = file.Append(std::move(name));
  added.onRecipientList = LoadedRecipientList().Contains(added.name);
  file.SetModified(true);
  return added;
}

bool OpenNicknameFile(NicknameFile& file) {
  FileTimes text = Stat(file.path());
  if (!text.exists || text.size == 0) return true;
  FileTimes index = Stat(file.indexPath());
  if (index.exists && !Later(text.mtime, index.mtime) && ReadIndex(file, text.size)) {
    file.SetModified(false);
    return true;
  }
  bool rebuilt = RebuildNicknameIndex(file);
  file.SetIncomplete(!rebuilt);
  return rebuilt;
}

bool LoadNicknameTexts(CNickname& nickname, NicknameFile& file) {
  if (nickname.TextsLoaded()) return true;
  if (LoadTexts(nickname, file.path())) return true;
  // The index no longer matches the text file: rebuild it and try once more.
  std::string name = nickname.name;
  if (!RebuildNicknameIndex(file)) return false;
  CNickname* again = file.Find(name);
  return again && (again->TextsLoaded() || LoadTexts(*again, file.path()));
}

bool RebuildNicknameIndex(NicknameFile& file) {
  auto content = ReadWholeFile(file.path());
  if (!content || content->empty()) return false;
  if (content->front() == kOldFormatMark) {
    if (!ConvertOlderFormat(file, *content)) return false;
    // The older file is kept beside the new one as its backup.
    std::string backup = file.path();
    SetExtension(backup, CRString(nickstr::BackupExtension).str());
    if (auto cause = ReplaceFile(backup, *content, {.tempPath = backup + ".tmp"}))
      return ReportWriteFailure(backup, *cause);
    return WriteNicknameFile(file) && WriteNicknameIndex(file);
  }
  auto loaded = ScanCurrentFormat(file, *content);
  bool wasModified = file.modified();
  // The index describes the text file as it is; what memory holds beyond that is put back afterwards.
  // An index that cannot be written is only a slower start next time: the list itself is complete.
  WriteIndexBytes(file, false);
  RestoreLoadedLengths(file, loaded);
  // Rebuilding the index changes nothing the user made; edits still waiting to be written stay marked.
  file.SetModified(wasModified);
  return true;
}

bool WriteNicknameFile(NicknameFile& file) {
  if (file.incomplete()) {
    ErrorDialog(nickstr::IncompleteFile, file.path());
    return false;
  }
  {
    ValueReader reader(file.path());
    for (const auto& nickname : file.nicknames())
      if (!nickname->TextsLoaded() && !LoadTexts(*nickname, reader)) return false;
  }
  const std::string alias = CRString(nickstr::AliasKeyword).str();
  const std::string note = CRString(nickstr::NoteKeyword).str();
  std::string out;
  struct Positions {
    int32_t addresses, notes;
  };
  std::vector<Positions> positions;
  positions.reserve(file.size());
  for (const auto& nickname : file.nicknames()) {
    std::string name = NameForFile(nickname->name);
    out += alias + " " + name + " ";
    Positions at{static_cast<int32_t>(out.size()), -1};
    out += AddressesToLine(nickname->addresses);
    out += kCrLf;
    if (!nickname->notes.empty()) {
      out += note + " " + name + " ";
      at.notes = static_cast<int32_t>(out.size());
      out += NotesToLine(nickname->notes);
      out += kCrLf;
    }
    positions.push_back(at);
  }
  std::string temp = DirectoryOf(file.path()) + CRString(nickstr::TempFileName).str();
  if (auto cause = ReplaceFile(file.path(), out, {.tempPath = temp})) return ReportWriteFailure(file.path(), *cause);
  for (size_t i = 0; i < file.size(); ++i) {
    CNickname& nickname = file.at(i);
    nickname.addressesOffset = positions[i].addresses;
    nickname.notesOffset = positions[i].notes;
    nickname.addressesLength = static_cast<int32_t>(nickname.addresses.size());
    nickname.notesLength = static_cast<int32_t>(nickname.notes.size());
  }
  return true;
}

bool WriteNicknameIndex(NicknameFile& file) { return WriteIndexBytes(file, true); }

namespace {

bool WriteIndexBytes(NicknameFile& file, bool report) {
  std::string out;
  out.push_back(static_cast<char>(kIndexMagic & 0xFF));
  out.push_back(static_cast<char>(kIndexMagic >> 8));
  for (const auto& nickname : file.nicknames()) {
    out += nickname->name;
    out += kCrLf;
    PutInt32(out, nickname->addressesOffset);
    PutInt32(out, nickname->addressesLength);
    PutInt32(out, nickname->notesOffset);
    PutInt32(out, nickname->notesLength);
  }
  if (auto cause = ReplaceFile(file.indexPath(), out, {.tempPath = file.indexPath() + ".tmp"}))
    return report ? ReportWriteFailure(file.indexPath(), *cause) : false;
  file.SetModified(false);
  return true;
}

}  // namespace

}  // namespace tessel
