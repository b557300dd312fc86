// SPDX-License-Identifier: MIT
#include "app/FileOps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tessel {
namespace {

// Wraps the file system calls and path edits the program needs, reporting failure through return
// values and showing no messages. Each function works on its own arguments and shares no state.
// The path queries follow symbolic links, so a link is judged by its target.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

FileStamp StampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  constexpr int64_t kNsPerSecond = 1000000000;
  // The change time also moves when only the mode, owner or link count changes, so such a change
  // gives a different stamp too.
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), static_cast<int64_t>(info.st_size),
          static_cast<int64_t>(info.st_ctim.tv_sec) * kNsPerSecond + info.st_ctim.tv_nsec};
}

bool FileAccess(std::string_view path, bool forWrite) {
  if (path.empty()) return false;
  std::string name(path);
  return ::access(name.c_str(), forWrite ? W_OK : F_OK) == 0;
}

int RenameFile(std::string_view from, std::string_view to) {
  // An existing file at the target is replaced.
  return std::rename(std::string(from).c_str(), std::string(to).c_str()) == 0 ? kFileOpOk : kFileOpFailed;
}

int DeleteFile(std::string_view path) {
  if (path.empty()) return kFileOpOk;
  return ::unlink(std::string(path).c_str()) == 0 ? kFileOpOk : kFileOpFailed;
}

std::string& SetExtension(std::string& path, std::string_view ext) {
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  size_t component = path.rfind('/');
  component = component == std::string::npos ? 0 : component + 1;
  // Searching from the last component skips dots in directory names, and the first dot counts:
  // "/a.b/in.old.mbx" with "toc" becomes "/a.b/in.toc".
  size_t dot = path.find('.', component);
  if (dot == std::string::npos) {
    path += '.';
  } else {
    path.erase(dot + 1);
  }
  path += ext;
  return path;
}

std::string& TrimSpaces(std::string& text) {
  size_t end = text.size();
  while (end > 0 && IsSpace(text[end - 1])) --end;
  size_t start = 0;
  while (start < end && IsSpace(text[start])) ++start;
  text = text.substr(start, end - start);
  return text;
}

char* TrimSpaces(char* text) {
  if (!text) return text;
  size_t length = std::strlen(text);
  while (length > 0 && IsSpace(text[length - 1])) text[--length] = '\0';
  size_t start = 0;
  while (start < length && IsSpace(text[start])) ++start;
  // The extra byte moves the terminating NUL along; memmove is needed because the ranges overlap.
  if (start > 0) std::memmove(text, text + start, length - start + 1);
  return text;
}

bool IsDirectory(std::string_view path) {
  struct stat info{};
  return !path.empty() && ::stat(std::string(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool EnsurePrivateDirectory(const std::string& path) {
  if (IsDirectory(path)) return true;
  // Makes the last component only, so the parent must exist. A directory already there keeps its
  // mode.
  return ::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && IsDirectory(path));
}

}  // namespace tessel
