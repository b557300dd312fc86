// SPDX-License-Identifier: MIT
#include "nicknames/SafeWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessel {
namespace {

// Swaps in new file contents by way of a temporary file, and reads whole files into a string. A
// replacement is written, synced and closed before the rename, so the target path names either the
// old content or the complete new one. Once the temporary file is open, each failure path removes
// it again.
constexpr mode_t kUserOnly = 0600;

std::string Cause() { return std::strerror(errno); }

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than asked, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> ReplaceFileContents(const std::string& path, const std::string& tempPath,
                                               std::string_view bytes) {
  int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kUserOnly);
  if (fd < 0) return Cause();
  // An older temporary file may carry wider permissions; the new copy holds personal data.
  ::fchmod(fd, kUserOnly);
  if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
    // Taken before close and unlink, which may overwrite errno.
    std::string cause = Cause();
    ::close(fd);
    ::unlink(tempPath.c_str());
    return cause;
  }
  // Both paths must lie on one file system, since rename fails across two.
  if (::close(fd) != 0 || ::rename(tempPath.c_str(), path.c_str()) != 0) {
    std::string cause = Cause();
    ::unlink(tempPath.c_str());
    return cause;
  }
  return std::nullopt;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace tessel
