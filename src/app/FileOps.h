// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessel {

/// Results of RenameFile and DeleteFile.
inline constexpr int kFileOpOk = 0;
inline constexpr int kFileOpFailed = -1;

/// True when the path exists (forWrite false) or exists and may be written (forWrite true); false for an empty path.
bool FileAccess(std::string_view path, bool forWrite);
/// Renames without any message: 0 or -1 (errno tells why).
int RenameFile(std::string_view from, std::string_view to);
/// Deletes without any message: 0 or -1; 0 also for an empty path.
int DeleteFile(std::string_view path);
/// Replaces the part after the first "." of the last path component with ext (a leading "." of ext is ignored),
/// or appends "." and ext when the component has none; returns path.
std::string& SetExtension(std::string& path, std::string_view ext);
/// Removes leading and trailing blanks (space, tab, CR, LF, vertical tab, form feed) in place; returns text.
std::string& TrimSpaces(std::string& text);
/// TrimSpaces for a NUL-terminated buffer, in place; returns text.
char* TrimSpaces(char* text);

/// What tells one version of a file from another: its identity, size and change time (size -1: missing).
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;
  int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};
/// The stamp of a file as it is now.
FileStamp StampOf(const std::string& path);

/// True when path names a directory.
bool IsDirectory(std::string_view path);
/// Creates a directory readable by the user only (0700) when it is missing; true when it exists afterwards.
bool EnsurePrivateDirectory(const std::string& path);

}  // namespace tessel
