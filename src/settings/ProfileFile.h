// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

/// An INI-format settings file held as its lines. Section and key names match without regard to case; a value is
/// the text after "=" without surrounding blanks and without enclosing double quotes. Lines the reader does not
/// understand (comments, junk) are kept as they were and written back unchanged.
class ProfileFile {
 public:
  /// Largest file that is read; a bigger one is treated as unreadable and never rewritten.
  static constexpr size_t kMaxFileSize = 16 * 1024 * 1024;

  /// Reads a file; nullopt when it cannot be read (missing, unreadable or too big).
  static std::optional<ProfileFile> Load(const std::string& path);
  /// Parses text already in memory.
  static ProfileFile Parse(std::string_view text);

  /// The value of key in section; nullopt when the key is absent (an empty value is a value).
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  /// True when that section holds at least one key line.
  bool SectionHasKeys(std::string_view section) const;
  /// Writes key=value in place when the key exists, else at the end of its section (creating the section at the end
  /// of the file). The value is written as given: quoting is the caller's business.
  void Set(std::string_view section, std::string_view key, std::string_view rawValue);

  /// The lines without their line ends, in file order.
  std::vector<std::string> LineTexts() const;
  /// The file's text with the line ends it was read with (CR LF for new lines of a new file).
  std::string Text() const;
  /// Replaces the file safely (see ReplaceFile), keeping its permissions; a created file gets 0600.
  bool Save(const std::string& path) const;

  /// The header line of a section: the name in square brackets.
  static std::string HeaderLine(std::string_view section);
  /// The section name of a header line, or nullopt when the line is no header.
  static std::optional<std::string> SectionOfLine(std::string_view line);
  /// Writes text to path safely (see tessel::ReplaceFile), keeping the permissions of the file it replaces.
  static bool ReplaceFile(const std::string& path, std::string_view text);

 private:
  struct Line {
    std::string text;  ///< without its line end
    std::string end;   ///< "\r\n", "\n" or "" for a last line without one
  };
  int FindSection(std::string_view section) const;
  std::vector<Line> lines_;
  std::string newline_ = "\r\n";
  bool byteOrderMark_ = false;  ///< the file began with a UTF-8 byte-order mark, written back before the first line
};

}  // namespace tessel
