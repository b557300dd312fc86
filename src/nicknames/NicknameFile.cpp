// SPDX-License-Identifier: MIT
#include "nicknames/NicknameFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "app/Dialogs.h"
#include "app/FileOps.h"
#include "file/Log.h"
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

bool ReportReadFailure(const std::string& path) {
  int cause = errno;
  if (cause != 0) ErrorDialog(nickstr::ReadFailed, path, std::string(std::strerror(cause)));
  else ErrorDialog(nickstr::ReadFailedNoCause, path);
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
  size_t lineNumber = 0;
  for (const LineView& line : SplitLines(content)) {
    ++lineNumber;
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
    if (!NicknameNameFits(name)) {
      // A block the current format cannot name is left out (the backup keeps it as the user wrote it): its
      // first address must never become a nickname of its own.
      WriteLog(kLogToc, FormatString(nickstr::OlderBlockSkipped, name, static_cast<int>(lineNumber)));
      current = nullptr;
      previousName.clear();
      continue;
    }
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

/// What a line of the current format says: its kind, the name, and where its value starts.
struct KeywordLine {
  bool isAlias = false;
  std::string_view name;
  size_t valueStart = 0;
};

/// Parses an address or note line; none for any other line and for one without a name.
std::optional<KeywordLine> ParseKeywordLine(std::string_view text, const std::string& alias,
                                            const std::string& note) {
  KeywordLine parsed;
  parsed.isAlias = StartsWithNoCase(text, alias);
  if (!parsed.isAlias && !StartsWithNoCase(text, note)) return std::nullopt;
  size_t i = (parsed.isAlias ? alias : note).size();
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
  parsed.name = text.substr(nameStart, nameEnd - nameStart);
  if (parsed.name.empty()) return std::nullopt;
  while (i < text.size() && IsBlank(text[i])) ++i;
  parsed.valueStart = i;
  return parsed;
}

/// Position and length of each name's address and note value in a text file of the current format.
/// Names the list lacks are appended, unless `appendMissing` is false: then they are only counted in
/// `missing`, so that the list that callers may be walking keeps its shape.
/// Returns which texts were in memory before, by list position (RestoreLoadedLengths takes it).
std::vector<std::pair<bool, bool>> ScanCurrentFormat(NicknameFile& file, std::string_view content,
                                                     bool appendMissing = true, size_t* missing = nullptr) {
  std::vector<std::pair<bool, bool>> loaded;
  for (const auto& nickname : file.nicknames()) {
    loaded.emplace_back(nickname->AddressesLoaded(), nickname->NotesLoaded());
    nickname->addressesOffset = nickname->notesOffset = -1;
    nickname->addressesLength = nickname->notesLength = -1;
  }
  const std::string alias = CRString(nickstr::AliasKeyword).str();
  const std::string note = CRString(nickstr::NoteKeyword).str();
  for (const LineView& line : SplitLines(content)) {
    auto parsed = ParseKeywordLine(line.text, alias, note);
    if (!parsed) continue;
    std::string_view value = line.text.substr(parsed->valueStart);
    CNickname* nickname = file.Find(parsed->name);
    if (!nickname && !appendMissing) {
      if (missing) ++*missing;
      continue;
    }
    if (!nickname) nickname = &FindOrAppend(file, parsed->name);
    auto offset = static_cast<int32_t>(line.position + parsed->valueStart);
    if (parsed->isAlias) {
      nickname->addressesOffset = offset;
      nickname->addressesLength = static_cast<int32_t>(value.size());
    } else {
      nickname->notesOffset = offset;
      nickname->notesLength =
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

/// Reads values of the text file at known positions: pieces are read as needed, never the whole file.
class ValueReader {
 public:
  explicit ValueReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = st.st_size;
  }
  ~ValueReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  ValueReader(const ValueReader&) = delete;
  ValueReader& operator=(const ValueReader&) = delete;

  /// True when the file could be opened.
  bool ok() const { return fd_ >= 0; }
  /// The file's size when it was opened.
  off_t size() const { return size_; }

  /// The text from `offset` up to its line end or the end of the file (a last line may lack its line end);
  /// nullopt when the offset lies past the end or the file cannot be read. The buffer is sized from the known
  /// length but never beyond what the file holds, so a damaged length cannot make it large.
  std::optional<std::string> LineAt(int32_t offset, int32_t knownLength) {
    if (fd_ < 0 || offset < 0 || offset > size_) return std::nullopt;
    std::string value;
    off_t left = size_ - offset;
    size_t chunk = static_cast<size_t>(std::clamp<off_t>(knownLength, 0, left)) + kReadSlack;
    std::string buffer(chunk, '\0');
    off_t at = offset;
    for (;;) {
      ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) return value;
      std::string_view got(buffer.data(), static_cast<size_t>(n));
      size_t end = got.find_first_of(kCrLf);
      if (end != std::string_view::npos) return value.append(got.substr(0, end));
      value.append(got);
      at += n;
    }
  }

  /// Up to `length` bytes from `offset`; nullopt when they cannot be read.
  std::optional<std::string> BytesAt(off_t offset, size_t length) {
    if (fd_ < 0 || offset < 0 || offset > size_) return std::nullopt;
    length = std::min<size_t>(length, static_cast<size_t>(size_ - offset));
    std::string bytes(length, '\0');
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::pread(fd_, bytes.data() + done, length - done, offset + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      done += static_cast<size_t>(n);
    }
    return bytes;
  }

 private:
  static constexpr size_t kReadSlack = 256;
  int fd_;
  off_t size_ = 0;
};

/// Bytes read at a time while looking back for the start of a value's line.
constexpr size_t kLineStartChunk = 4096;
/// Most line-end bytes that may follow the last value of a file the index describes.
constexpr size_t kMaxTrailingLineEnds = 8;

/// True when the value at `offset` is the value of a `kind` line naming `name`: the text before it, back to
/// its line start, must read as that line's keyword and name. Blanks around the name may run long, so the line
/// start is looked for piece by piece.
bool ValueOfLine(ValueReader& reader, int32_t offset, bool isAlias, std::string_view name, const std::string& alias,
                 const std::string& note) {
  if (offset <= 0 || offset > reader.size()) return false;
  off_t lineStart = 0;
  for (off_t end = offset; end > 0;) {
    off_t start = end > static_cast<off_t>(kLineStartChunk) ? end - static_cast<off_t>(kLineStartChunk) : 0;
    auto piece = reader.BytesAt(start, static_cast<size_t>(end - start));
    if (!piece || piece->size() != static_cast<size_t>(end - start)) return false;
    size_t newline = piece->rfind('\n');
    if (newline != std::string::npos) {
      lineStart = start + static_cast<off_t>(newline) + 1;
      break;
    }
    end = start;
  }
  auto line = reader.BytesAt(lineStart, static_cast<size_t>(offset - lineStart));
  if (!line) return false;
  auto parsed = ParseKeywordLine(*line, alias, note);
  return parsed && parsed->isAlias == isAlias && EqualNoCase(parsed->name, name) && parsed->valueStart == line->size();
}

/// True when the last value the index knows ends the text file: what follows its line is only line ends.
/// A text file that grew or was replaced by an older copy behind the index's back fails this.
bool LastValueEndsTheFile(ValueReader& reader, int32_t lastOffset) {
  auto value = reader.LineAt(lastOffset, 0);
  if (!value) return false;
  off_t end = lastOffset + static_cast<off_t>(value->size());
  if (reader.size() - end > static_cast<off_t>(kMaxTrailingLineEnds)) return false;
  auto rest = reader.BytesAt(end, kMaxTrailingLineEnds);
  return rest && std::all_of(rest->begin(), rest->end(), IsLineEnd);
}

/// Reads the index and proves it describes the text file as it is; false when it is missing, damaged or
/// stale, and the list is then left as it was. Each value an index record locates must sit on the line of its
/// name, its length must fit in the text that remains, and the last value must end the file: the list a
/// caller walks is then never rebuilt behind its back because the index did not match.
bool ReadIndex(NicknameFile& file, off_t textSize) {
  auto index = ReadWholeFile(file.indexPath());
  if (!index || index->size() < 2) return false;
  std::string_view bytes = *index;
  if ((static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8) != kIndexMagic) return false;
  size_t pos = 2;
  std::vector<std::pair<std::string, std::array<int32_t, 4>>> records;
  std::unordered_set<std::string> names;
  // Each byte of a value in the file becomes at most two in memory (a "," or the note break becomes CR LF).
  auto fits = [textSize](int32_t offset, int32_t length) {
    return offset < 0 || length <= 0 || static_cast<int64_t>(offset) + (static_cast<int64_t>(length) + 1) / 2 <= textSize;
  };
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
    if (numbers[0] < 0 && numbers[2] < 0) return false;
    if (!fits(numbers[0], numbers[1]) || !fits(numbers[2], numbers[3])) return false;
    if (name.empty() || !names.insert(LowerCase(name)).second) return false;
    records.emplace_back(std::move(name), numbers);
  }
  if (records.empty()) return false;
  ValueReader reader(file.path());
  if (!reader.ok() || reader.size() != textSize) return false;
  const std::string alias = CRString(nickstr::AliasKeyword).str();
  const std::string note = CRString(nickstr::NoteKeyword).str();
  int32_t lastOffset = -1;
  // A length that is not positive says the value is empty: it is never read, so it must be.
  auto emptyWhenSaid = [&reader](int32_t offset, int32_t length) {
    if (length > 0) return true;
    auto value = reader.LineAt(offset, 0);
    return value && value->empty();
  };
  for (const auto& [name, numbers] : records) {
    if (numbers[0] >= 0 && (!ValueOfLine(reader, numbers[0], true, name, alias, note) ||
                            !emptyWhenSaid(numbers[0], numbers[1])))
      return false;
    if (numbers[2] >= 0 && (!ValueOfLine(reader, numbers[2], false, name, alias, note) ||
                            !emptyWhenSaid(numbers[2], numbers[3])))
      return false;
    lastOffset = std::max({lastOffset, numbers[0], numbers[2]});
  }
  if (!LastValueEndsTheFile(reader, lastOffset)) return false;
  for (auto& [name, numbers] : records) {
    CNickname& nickname = FindOrAppend(file, name);
    nickname.addressesOffset = numbers[0];
    nickname.addressesLength = numbers[1];
    nickname.notesOffset = numbers[2];
    nickname.notesLength = numbers[3];
  }
  return true;
}

/// Reads the texts not in memory yet. Each value is first checked to sit on its name's line, so that a text
/// file changed behind the index's back fails the load instead of giving another nickname's text.
bool LoadTexts(CNickname& nickname, ValueReader& reader) {
  const std::string alias = CRString(nickstr::AliasKeyword).str();
  const std::string note = CRString(nickstr::NoteKeyword).str();
  std::string addresses, notes;
  bool readAddresses = !nickname.AddressesLoaded() && nickname.addressesOffset >= 0;
  bool readNotes = !nickname.NotesLoaded() && nickname.notesOffset >= 0;
  if (readAddresses) {
    if (!ValueOfLine(reader, nickname.addressesOffset, true, nickname.name, alias, note)) return false;
    auto value = reader.LineAt(nickname.addressesOffset, nickname.addressesLength);
    if (!value) return false;
    addresses = AddressesFromLine(*value);
  }
  if (readNotes) {
    if (!ValueOfLine(reader, nickname.notesOffset, false, nickname.name, alias, note)) return false;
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

bool NicknameNameFits(std::string_view name) {
  if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos) return false;
  // A quoted name runs to the next double quote, and a name that begins with one is read as quoted.
  bool quoted = name.find_first_of(" \t") != std::string_view::npos;
  return name.find('"') == std::string_view::npos || (!quoted && name.front() != '"');
}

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
  // The texts still in the file are found by the old name.
  LoadNicknameTexts(nickname, *this);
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
  // The text file changed during the run: find the values again and try once more. Callers may be walking
  // the list while texts load, so this finds the known names anew but neither adds nor removes one.
  errno = 0;
  auto content = ReadWholeFile(file.path());
  if (!content) return ReportReadFailure(file.path());
  size_t missing = 0;
  if (!content->empty() && content->front() != kOldFormatMark) {
    auto loaded = ScanCurrentFormat(file, *content, false, &missing);
    RestoreLoadedLengths(file, loaded);
  }
  // An index without the names the list lacks would hide them at the next start: that start rebuilds it.
  if (missing > 0) ::unlink(file.indexPath().c_str());
  errno = 0;
  if (nickname.TextsLoaded() || LoadTexts(nickname, file.path())) return true;
  return ReportReadFailure(file.path());
}

bool RebuildNicknameIndex(NicknameFile& file) {
  errno = 0;
  auto content = ReadWholeFile(file.path());
  if (!content) return ReportReadFailure(file.path());
  if (content->empty()) return false;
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
    // A load that fails finds the values anew without changing the list this walks.
    for (const auto& nickname : file.nicknames())
      if (!nickname->TextsLoaded() && !LoadTexts(*nickname, reader) && !LoadNicknameTexts(*nickname, file))
        return false;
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
