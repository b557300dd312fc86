// SPDX-License-Identifier: MIT
#include "settings/ProfileFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/AsciiText.h"
#include "settings/WholeFile.h"

namespace tessel {
namespace {

// Editors may put a UTF-8 byte-order mark before the first line; it is kept in the file but belongs to no line.
// Anywhere else the same bytes are text (a value may begin with them).
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A CR can still be at the end here, since Parse takes it off only in front of an LF and a last
// line may have none.
std::string_view TrimEntry(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A key line: the trimmed text before the first "=", which must not be empty; comment lines are no keys.
std::optional<std::pair<std::string_view, std::string_view>> SplitKeyLine(std::string_view line) {
  std::string_view trimmed = TrimEntry(line);
  // A line led by "[" is no key even when its "]" is absent, so "[a=b" is neither a key nor a
  // section.
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return std::nullopt;
  // Only the first "=" separates: "a=b=c" has the key "a" and the value "b=c".
  size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view key = TrimEntry(trimmed.substr(0, equals));
  if (key.empty()) return std::nullopt;
  // Both parts are views into the line, and the value is still untrimmed; UnquoteValue does that.
  return std::make_pair(key, trimmed.substr(equals + 1));
}

// Removes one pair of quotes after trimming, so blanks inside the quotes survive. A lone quote
// character stays, as it needs two to make a pair.
std::string UnquoteValue(std::string_view raw) {
  std::string_view value = TrimEntry(raw);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return std::string(value);
}

}  // namespace

std::optional<ProfileFile> ProfileFile::Load(const std::string& path) {
  if (path.empty()) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info{};
  std::optional<std::string> text;
  // Checks the opened descriptor, so the test and the read concern the same file. ReadAll gets the
  // limit too, because the file may grow after fstat.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= kMaxFileSize)
    text = ReadAll(fd, kMaxFileSize);
  ::close(fd);
  if (!text) return std::nullopt;
  return Parse(*text);
}

// Every line keeps the end it had, LF, CR LF or none, so that Text gives back the same bytes for a
// file nobody changed.
ProfileFile ProfileFile::Parse(std::string_view text) {
  ProfileFile file;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    file.byteOrderMark_ = true;
    text.remove_prefix(kByteOrderMark.size());
  }
  bool first = true;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    Line line;
    if (lf == std::string_view::npos) {
      line.text = std::string(text);
      text = {};
    } else {
      line.text = std::string(text.substr(0, lf));
      line.end = "\n";
      text.remove_prefix(lf + 1);
      if (!line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
        line.end = "\r\n";
      }
    }
    // The first line's end becomes the one for lines that Set adds; a first line without an end
    // leaves the default.
    if (first && !line.end.empty()) file.newline_ = line.end;
    first = false;
    file.lines_.push_back(std::move(line));
  }
  return file;
}

std::optional<std::string> ProfileFile::SectionOfLine(std::string_view line) {
  std::string_view trimmed = TrimEntry(line);
  if (trimmed.size() < 2 || trimmed.front() != '[') return std::nullopt;
  size_t close = trimmed.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Text after the "]" is ignored: "[ Main ] x" names the section "Main".
  return std::string(TrimEntry(trimmed.substr(1, close - 1)));
}

std::string ProfileFile::HeaderLine(std::string_view section) { return "[" + std::string(section) + "]"; }

// Gives the index of the first header with that name, or -1. Keys under a later header of the same
// name are not reached by Get, SectionHasKeys or Set.
int ProfileFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto name = SectionOfLine(lines_[i].text);
    if (name && EqualNoCase(*name, section)) return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::string> ProfileFile::Get(std::string_view section, std::string_view key) const {
  int header = FindSection(section);
  if (header < 0) return std::nullopt;
  for (size_t i = static_cast<size_t>(header) + 1; i < lines_.size(); ++i) {
    if (SectionOfLine(lines_[i].text)) break;
    auto pair = SplitKeyLine(lines_[i].text);
    // The first of several equal keys wins. "key=" yields an empty string, which differs from
    // nullopt for an absent key.
    if (pair && EqualNoCase(pair->first, key)) return UnquoteValue(pair->second);
  }
  return std::nullopt;
}

// Blank lines and comments do not count, but a key with an empty value does.
bool ProfileFile::SectionHasKeys(std::string_view section) const {
  int header = FindSection(section);
  if (header < 0) return false;
  for (size_t i = static_cast<size_t>(header) + 1; i < lines_.size(); ++i) {
    if (SectionOfLine(lines_[i].text)) break;
    if (SplitKeyLine(lines_[i].text)) return true;
  }
  return false;
}

// Replaces the first matching key line in place, keeping its line end, or else adds one. The value
// is written as given, so a caller that needs blanks at its ends must supply the quotes that
// UnquoteValue removes.
void ProfileFile::Set(std::string_view section, std::string_view key, std::string_view rawValue) {
  std::string newLine = std::string(key) + "=" + std::string(rawValue);
  // A last line without a line end must get one before anything follows it.
  auto endLastLine = [this] {
    if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = newline_;
  };
  int header = FindSection(section);
  if (header < 0) {
    // Has to run before the header is added, while back() is still the old last line.
    endLastLine();
    lines_.push_back({HeaderLine(section), newline_});
    lines_.push_back({newLine, newline_});
    return;
  }
  size_t insertAt = static_cast<size_t>(header) + 1;
  for (size_t i = static_cast<size_t>(header) + 1; i < lines_.size(); ++i) {
    if (SectionOfLine(lines_[i].text)) break;
    auto pair = SplitKeyLine(lines_[i].text);
    if (pair && EqualNoCase(pair->first, key)) {
      lines_[i].text = newLine;
      return;
    }
    // Moves past the last line that is not blank, so a new key goes before the blank lines that
    // separate sections. With "[A]", "x=1", "" and "[B]" it lands at index 2, right after "x=1".
    if (!TrimEntry(lines_[i].text).empty()) insertAt = i + 1;
  }
  // Only an insertion at the very end can follow a line without an end, since Parse leaves just
  // the last line that way.
  if (insertAt == lines_.size()) endLastLine();
  std::string end = newline_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{newLine, end});
}

std::vector<std::string> ProfileFile::LineTexts() const {
  std::vector<std::string> texts;
  texts.reserve(lines_.size());
  for (const auto& line : lines_) texts.push_back(line.text);
  return texts;
}

std::string ProfileFile::Text() const {
  std::string text(byteOrderMark_ ? kByteOrderMark : std::string_view());
  for (const auto& line : lines_) {
    text += line.text;
    text += line.end;
  }
  return text;
}

bool ProfileFile::Save(const std::string& path) const { return ReplaceFile(path, Text()); }

// The qualified call reaches the free function, whose name this member hides; its result tests
// true on failure, hence the negation.
bool ProfileFile::ReplaceFile(const std::string& path, std::string_view text) {
  // A settings file the user made readable to others stays so, and a link to it stays a link.
  return !tessel::ReplaceFile(path, text, {.tempPath = {}, .keepMode = true, .followLink = true});
}

}  // namespace tessel
