// SPDX-License-Identifier: MIT
#include "settings/Settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "settings/AsciiText.h"
#include "settings/ProfileFile.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Turns setting numbers into values and keeps them in a cache. A number's string-table entry holds
// its key and built-in default; the first read looks for the key in the user file, then in the
// defaults file, and falls back on that default, while later reads use the cache. Setters change
// only the cache and mark the entry, and FlushSettings writes the marked entries to the user file.
// SetSettingsFiles has to come before the first read of a setting, since a loaded entry is not
// looked up again.
constexpr int kFirstOwnSection = 10400;
constexpr int kSectionSpan = 100;
constexpr int kLastSettingNumber = 10699;
// Settings this program adds (secure connections, window layout, ...) live in the "Settings" section too, in a
// range of their own so that the numbers of the older settings never move.
constexpr int kFirstAddedSetting = kFirstAddedSettingNumber;
constexpr int kLastAddedSetting = kLastAddedSettingNumber;
constexpr int kShortBufferSize = 10;
constexpr int kLongBufferSize = 20;
constexpr int kCompareBufferSize = 4096;
constexpr std::string_view kMissingMarker = "\x7F\x7F";

// An empty value is legal, so loaded is what tells it from an entry not looked up yet; changed
// marks a value FlushSettings still has to write.
struct CacheEntry {
  std::string value;
  bool loaded = false;
  bool changed = false;
};

// A settings file as last read, kept while the file on disk stays the same.
struct ReadFile {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified{};
  // Stays empty when loading failed; with the same path and stat values that failure is answered
  // from here without another attempt.
  std::optional<ProfileFile> file;
};

struct SettingsState {
  std::unordered_map<int, CacheEntry> cache;
  std::string userFile;
  std::string defaultsFile;
  // The first slot serves the user file, the second the defaults file, so that looking in one does
  // not push out the other.
  ReadFile reads[2];
  // A pointer into one of these keeps its text until the 16th later call without a buffer comes
  // round to it again.
  char rotating[kIniBufferCount][kIniBufferSize] = {};
  int nextRotating = 0;
};

SettingsState& State() {
  static SettingsState state;
  return state;
}

// Checks the file's stat values on each call and parses it only when they or the path differ from
// the slot. The result points into the slot, so it ends with the next reload or ForgetReads.
const ProfileFile* ReadProfile(const std::string& path, ReadFile& slot) {
  if (path.empty()) return nullptr;
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) {
    // With the old copy dropped, a file that comes back is loaded afresh whatever its stat values
    // are.
    slot = ReadFile{};
    return nullptr;
  }
  bool same = slot.path == path && slot.device == info.st_dev && slot.inode == info.st_ino &&
              slot.size == info.st_size && slot.modified.tv_sec == info.st_mtim.tv_sec &&
              slot.modified.tv_nsec == info.st_mtim.tv_nsec;
  if (!same) {
    slot.path = path;
    slot.device = info.st_dev;
    slot.inode = info.st_ino;
    slot.size = info.st_size;
    slot.modified = info.st_mtim;
    // The stat values were taken before this load, so a write in between that alters them is
    // noticed on the next call.
    slot.file = ProfileFile::Load(path);
  }
  return slot.file ? &*slot.file : nullptr;
}

void ForgetReads() {
  for (auto& slot : State().reads) slot = ReadFile{};
}

// An unreadable file and an absent key give the same answer. A key with an empty value counts as
// found, so in the user file it hides the one in the defaults file.
std::optional<std::string> LookUp(const std::string& path, ReadFile& slot, const std::string& section,
                                  const std::string& key) {
  const ProfileFile* file = ReadProfile(path, slot);
  if (!file) return std::nullopt;
  std::optional<std::string> value = file->Get(section, key);
  // Two DEL bytes are what the lookup of a missing key answers, so a value of exactly those is no value.
  if (value == kMissingMarker) return std::nullopt;
  return value;
}

// The reference stays valid while other numbers are loaded, because an unordered_map does not move
// its elements when it grows; clearing the cache ends it.
CacheEntry& LoadedEntry(int number) {
  SettingsState& state = State();
  CacheEntry& entry = state.cache[number];
  if (entry.loaded) return entry;
  std::string section = SettingSection(number);
  std::string key = SettingKey(number);
  std::optional<std::string> value;
  // A number without a table entry has no key, so it skips both files and is cached as an empty
  // text.
  if (!key.empty()) {
    value = LookUp(state.userFile, state.reads[0], section, key);
    if (!value) value = LookUp(state.defaultsFile, state.reads[1], section, key);
  }
  entry.value = value ? *value : SettingDefault(number);
  entry.loaded = true;
  return entry;
}

// With no buffer given, the size passed in is ignored. Longer text is cut to leave room for the
// terminating zero.
const char* CopyOut(std::string_view text, char* buffer, int size) {
  SettingsState& state = State();
  if (!buffer) {
    buffer = state.rotating[state.nextRotating];
    state.nextRotating = (state.nextRotating + 1) % kIniBufferCount;
    size = kIniBufferSize;
  } else if (size < 0) {
    size = kIniBufferSize;
  }
  // Size 0 has no room even for the terminator, so the buffer stays untouched; size 1 gives an
  // empty text.
  if (size <= 0) return buffer;
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return buffer;
}

// atoi: blanks and tabs, an optional sign, then digits; anything else ends the number.
int64_t ParseNumber(const char* text, int64_t low, int64_t high) {
  while (IsBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Holding the number one past high prevents overflow on long digit strings and still reaches
    // low, whose magnitude is high + 1: for a short, "-40000" is held at 32768 and becomes -32768.
    if (value > high + 1) value = high + 1;
  }
  value = negative ? -value : value;
  return std::clamp(value, low, high);
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// A text counts as zero bytes past its end, so of "ab" and "abc" the first sorts lower. Bytes
// compare as unsigned, which puts those above 0x7F after ASCII.
int CompareTexts(std::string_view a, std::string_view b, size_t limit, bool caseless) {
  for (size_t i = 0; i < limit; ++i) {
    int ca = i < a.size() ? static_cast<unsigned char>(caseless ? LowerAscii(a[i]) : a[i]) : 0;
    int cb = i < b.size() ? static_cast<unsigned char>(caseless ? LowerAscii(b[i]) : b[i]) : 0;
    if (ca != cb) return Sign(ca - cb);
    if (ca == 0) return 0;
  }
  return 0;
}

// n < 0 whole texts, n > 0 the first n characters, n = 0 the length of the first text.
int CompareWithRule(std::string_view value, std::string_view text, int n, bool caseless) {
  // With n = 0 this is a prefix test: "Re" against "Reply" compares two characters and gives 0,
  // and an empty value matches whatever the text is.
  size_t limit = n < 0 ? std::max(value.size(), text.size()) + 1 : (n > 0 ? static_cast<size_t>(n) : value.size());
  return CompareTexts(value, text, limit, caseless);
}

int IniCompareWith(int number, const char* text, int n, bool caseless) {
  if (!text) return 1;
  // A local buffer leaves the rotating ones alone, so text may itself be a pointer from
  // GetIniString. At most 4095 characters of the value take part.
  char buffer[kCompareBufferSize];
  const char* value = GetIniString(number, buffer, kCompareBufferSize);
  return CompareWithRule(value, text, n, caseless);
}

// The value as the file holds it: one line, at most 254 characters, quoted when blanks at either end would be lost
// on reading (or when it is itself enclosed in quotes, which reading would remove).
std::string StoredForm(std::string_view value) {
  // The length 3 is given because the set contains a zero byte, at which a plain literal would
  // end. A value of two lines keeps only its first.
  value = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
  if (value.size() > static_cast<size_t>(kIniMaxWrittenValue)) value = value.substr(0, kIniMaxWrittenValue);
  // The length limit is applied before the quotes are added, so a quoted value can take 256
  // characters in the file.
  bool quote = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                  (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
  return quote ? "\"" + std::string(value) + "\"" : std::string(value);
}

}  // namespace

std::string SettingSection(int number) {
  bool inSettings = number < kFirstOwnSection || (number >= kFirstAddedSetting && number <= kLastAddedSetting);
  // Integer division drops the last two digits: 10437 gives 10400, whose entry text is the section
  // name, while 10399 and 12005 both use the entry of kFirstSettingNumber.
  int entry = inSettings ? kFirstSettingNumber : number / kSectionSpan * kSectionSpan;
  return std::string(LoadString(entry));
}

std::string SettingKey(int number) {
  std::string_view text = LoadString(number);
  // Without a line feed, find gives npos and the whole entry is the key.
  return std::string(text.substr(0, text.find('\n')));
}

std::string SettingDefault(int number) {
  std::string_view text = LoadString(number);
  size_t lf = text.find('\n');
  // Without this test npos + 1 would wrap to 0 and the key would come back as the default.
  return lf == std::string_view::npos ? std::string() : std::string(text.substr(lf + 1));
}

// Asks the files in the same order as LoadedEntry; the two must agree, or the source named would
// not be the one the value came from.
SettingSource SourceOfSetting(int number) {
  SettingsState& state = State();
  const std::string section = SettingSection(number);
  const std::string key = SettingKey(number);
  if (key.empty()) return SettingSource::BuiltIn;
  if (LookUp(state.userFile, state.reads[0], section, key)) return SettingSource::User;
  if (LookUp(state.defaultsFile, state.reads[1], section, key)) return SettingSource::Defaults;
  return SettingSource::BuiltIn;
}

std::vector<int> AllSettingNumbers() {
  std::vector<int> numbers;
  // Starts one higher because the entry of kFirstSettingNumber is a section name.
  for (int number = kFirstSettingNumber + 1; number <= kLastSettingNumber; ++number) {
    // From kFirstOwnSection on, each full hundred names a section: 10500 is skipped, while 10300
    // is an ordinary setting.
    if (number % kSectionSpan == 0 && number >= kFirstOwnSection) continue;
    if (HasString(number)) numbers.push_back(number);
  }
  for (int number = kFirstAddedSetting; number <= kLastAddedSetting; ++number)
    if (HasString(number)) numbers.push_back(number);
  return numbers;
}

// The section plays no part, so if two settings share a key the lower number is found.
int FindSettingByKey(std::string_view key) {
  for (int number : AllSettingNumbers())
    if (CompareWithRule(SettingKey(number), key, -1, true) == 0) return number;
  return 0;
}

// For a setting, plainText gives the raw entry, with key, line feed and default together, and
// leaves the cache alone.
const char* GetIniString(int number, char* buffer, int size, bool plainText) {
  if (number < kFirstSettingNumber || plainText) return CopyOut(LoadString(number), buffer, size);
  return CopyOut(LoadedEntry(number).value, buffer, size);
}

std::string GetIniText(int number) {
  if (number < kFirstSettingNumber) return std::string(LoadString(number));
  return LoadedEntry(number).value;
}

int16_t GetIniShort(int number) {
  char buffer[kShortBufferSize];
  // Values out of range are held at the limits instead of wrapping: "70000" gives 32767.
  return static_cast<int16_t>(ParseNumber(GetIniString(number, buffer, kShortBufferSize), INT16_MIN, INT16_MAX));
}

int32_t GetIniLong(int number) {
  char buffer[kLongBufferSize];
  return static_cast<int32_t>(ParseNumber(GetIniString(number, buffer, kLongBufferSize), INT32_MIN, INT32_MAX));
}

bool GetIniRect(int number, int& left, int& top, int& right, int& bottom) {
  char buffer[kIniBufferSize];
  const char* value = GetIniString(number, buffer, kIniBufferSize);
  if (!*value) return false;
  // As "%d,%d,%d,%d" reads it, with numbers beyond int held at its limits.
  int* outputs[] = {&left, &top, &right, &bottom};
  for (int* output : outputs) {
    char* end = nullptr;
    long number = std::strtol(value, &end, 10);
    // No digits were found. "10,,30" sets left to 10, stops here and still returns true, so
    // callers should preset all four outputs.
    if (end == value) break;
    *output = static_cast<int>(std::clamp<long>(number, INT_MIN, INT_MAX));
    if (*end != ',') break;
    value = end + 1;
  }
  return true;
}

bool SetIniString(int number, std::string_view text) {
  if (number < kFirstSettingNumber || SettingKey(number).empty()) return false;
  text = text.substr(0, text.find('\0'));
  // Loading first gives the comparison something to go by: setting what the files or the default
  // already provide leaves nothing to write.
  CacheEntry& entry = LoadedEntry(number);
  if (entry.value != text) {
    entry.value = std::string(text);
    entry.changed = true;
  }
  return true;
}

bool SetIniShort(int number, int16_t value) { return SetIniString(number, std::to_string(value)); }

bool SetIniLong(int number, int32_t value) { return SetIniString(number, std::to_string(value)); }

bool SetIniRect(int number, int left, int top, int right, int bottom) {
  // Four numbers of up to 11 characters, three commas and the terminator need 48 bytes.
  char text[64];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", left, top, right, bottom);
  return SetIniString(number, text);
}

int IniCompare(int number, const char* text, int n) { return IniCompareWith(number, text, n, false); }

int IniCompareNoCase(int number, const char* text, int n) { return IniCompareWith(number, text, n, true); }

int FindStringInRange(int first, int last, const char* text, int n) {
  if (!text) return -1;
  for (int number = first; number <= last; ++number) {
    // A gap in the range is no entry; an empty text would otherwise match everything with n = 0.
    if (!HasString(number)) continue;
    // The result is a distance in numbers, gaps included: with first at 200, a match at 203 gives
    // 3 even when 201 has no entry.
    if (CompareWithRule(LoadString(number), text, n, true) == 0) return number - first;
  }
  return -1;
}

bool FlushSettings() {
  SettingsState& state = State();
  std::vector<int> changed;
  for (const auto& [number, entry] : state.cache)
    if (entry.changed) changed.push_back(number);
  if (changed.empty()) return true;
  if (state.userFile.empty()) return false;
  std::optional<ProfileFile> file;
  struct stat info{};
  if (::stat(state.userFile.c_str(), &info) == 0) {
    // An existing file that cannot be read is never overwritten: what it holds would be lost.
    file = ProfileFile::Load(state.userFile);
    if (!file) return false;
  } else {
    file = ProfileFile::Parse("");
  }
  // The cache has no fixed order; sorting makes keys that are new to a section line up by number,
  // since Set adds them at its end.
  std::sort(changed.begin(), changed.end());
  for (int number : changed) file->Set(SettingSection(number), SettingKey(number), StoredForm(state.cache[number].value));
  // Done before the outcome is known, so later lookups load the file again whether or not Save
  // succeeds.
  ForgetReads();
  if (!file->Save(state.userFile)) return false;
  // The marks are cleared only after a successful Save, so a failed flush is tried again in full
  // by the next one.
  for (int number : changed) state.cache[number].changed = false;
  return true;
}

// Builds the new text in two passes: first one "Settings" section with the lines of both sections
// in file order, then the other lines. With [Old] a=1, [Other] b=2, [Settings] c=3 the result is
// [Settings] a=1 c=3, [Old] a=1, [Other] b=2; the old section stays in place.
bool MigrateSections(const std::string& path, int sectionNumber) {
  std::optional<ProfileFile> file = ProfileFile::Load(path);
  if (!file) return false;
  std::string oldSection(LoadString(sectionNumber));
  std::string settings(LoadString(kFirstSettingNumber));
  // Nothing to collect counts as success and leaves the file untouched, whereas the rewrite below
  // ends each line with CR LF.
  if (oldSection.empty() || !file->SectionHasKeys(oldSection)) return true;
  auto isSection = [](const std::string& line, const std::string& name) {
    auto section = ProfileFile::SectionOfLine(line);
    return section && CompareWithRule(*section, name, -1, true) == 0;
  };
  auto startsSection = [](const std::string& line) { return ProfileFile::SectionOfLine(line).has_value(); };
  const std::vector<std::string> lines = file->LineTexts();
  std::string text = ProfileFile::HeaderLine(settings) + "\r\n";
  bool copying = false;
  for (const auto& line : lines) {
    // These two are tested before the general header check, which would match them as well and
    // stop the copying.
    if (isSection(line, oldSection) || isSection(line, settings)) {
      copying = true;
    } else if (startsSection(line)) {
      copying = false;
    } else if (copying) {
      text += line + "\r\n";
    }
  }
  bool inSettings = false;
  for (const auto& line : lines) {
    if (isSection(line, settings)) {
      inSettings = true;
      continue;
    }
    if (startsSection(line)) inSettings = false;
    if (!inSettings) text += line + "\r\n";
  }
  ForgetReads();
  return ProfileFile::ReplaceFile(path, text);
}

// Cached values keep their change marks, so those set before this call go to the new user file at
// the next flush.
void SetSettingsFiles(const std::string& userFile, const std::string& defaultsFile) {
  State().userFile = userFile;
  State().defaultsFile = defaultsFile;
  ForgetReads();
}

// The reference shows the path of any later SetSettingsFiles call; copy it to keep the present
// one.
const std::string& UserSettingsFile() { return State().userFile; }

const std::string& DefaultsSettingsFile() { return State().defaultsFile; }

// Changes not yet flushed are dropped without being written.
void ResetSettingsForTest() {
  SettingsState& state = State();
  state.cache.clear();
  state.userFile.clear();
  state.defaultsFile.clear();
  state.nextRotating = 0;
  ForgetReads();
}

}  // namespace tessel
