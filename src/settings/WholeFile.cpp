// SPDX-License-Identifier: MIT
#include "settings/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tessel {
namespace {

// Replaces and reads whole files. ReplaceFile fills and syncs a temporary file and then renames it
// over the target, so the old content stays in place until the new one is complete. It returns
// nullopt for success and the error text otherwise, while for the reading functions nullopt means
// failure.
constexpr mode_t kUserOnly = 0600;
constexpr mode_t kPermissionBits = 07777;
constexpr std::size_t kReadChunk = 65536;

std::string Cause() { return std::strerror(errno); }

// write may take fewer bytes than offered, so the loop goes on with the rest; a call interrupted
// by a signal is repeated.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // Keeping the slash makes "/a" give "/" instead of an empty name.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The rename is only sure to survive a crash once the directory that holds the name is on the disk too.
void SyncDirectory(const std::string& path) {
  int fd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Renaming over a symbolic link would replace the link, so its target is used. A link that cannot
// be resolved is returned as given.
std::string LinkTarget(const std::string& path) {
  char resolved[PATH_MAX];
  struct stat info{};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::realpath(path.c_str(), resolved))
    return resolved;
  return path;
}

}  // namespace

std::optional<std::string> ReplaceFile(const std::string& path, std::string_view bytes,
                                       const ReplaceOptions& options) {
  if (path.empty()) return std::strerror(ENOENT);
  const std::string target = options.followLink ? LinkTarget(path) : path;
  mode_t mode = kUserOnly;
  struct stat info{};
  if (options.keepMode && ::stat(target.c_str(), &info) == 0) mode = info.st_mode & kPermissionBits;
  // The default name lies beside the target because rename cannot cross file systems; a tempPath
  // from the caller has to meet that too.
  std::string temp = options.tempPath.empty() ? target + ".XXXXXX" : options.tempPath;
  int fd = options.tempPath.empty() ? ::mkstemp(temp.data())
                                    : ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kUserOnly);
  if (fd < 0) return Cause();
  // An older temporary file may carry wider permissions than the new copy may have.
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // Taken at once, since close and unlink may change errno.
  std::string cause = ok ? std::string() : Cause();
  if (::close(fd) != 0 && ok) {
    ok = false;
    cause = Cause();
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    cause = Cause();
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return cause;
  }
  SyncDirectory(target);
  return std::nullopt;
}

std::optional<std::string> ReadAll(int fd, std::size_t limit) {
  std::string content;
  char chunk[kReadChunk];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return content;
    content.append(chunk, static_cast<size_t>(n));
    // Checked after each chunk, so content of exactly limit bytes passes and at most one chunk
    // beyond it is ever held.
    if (content.size() > limit) return std::nullopt;
  }
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> content = ReadAll(fd);
  ::close(fd);
  return content;
}

}  // namespace tessel
