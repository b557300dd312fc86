// SPDX-License-Identifier: MIT
#include "mime/AttachmentSyncBatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tessel {
namespace {

thread_local AttachmentSyncBatch* gCurrent = nullptr;
// From this many files on, one sync of the whole file system is cheaper than a sync of each.
constexpr std::size_t kWholeFileSystemFrom = 64;

bool SyncPath(const std::string& path, int flags, bool dataOnly) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  // A file removed since (with the message it belonged to) needs nothing.
  if (fd < 0) return errno == ENOENT;
  const bool synced = (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0;
  return ::close(fd) == 0 && synced;
}

}  // namespace

AttachmentSyncBatch::AttachmentSyncBatch() : outer_(gCurrent) {
  if (!outer_) gCurrent = this;
}

AttachmentSyncBatch::~AttachmentSyncBatch() {
  if (gCurrent == this) {
    Sync();
    gCurrent = nullptr;
  }
}

AttachmentSyncBatch* AttachmentSyncBatch::Current() { return gCurrent; }

bool AttachmentSyncBatch::SyncCurrent() { return !gCurrent || gCurrent->Sync(); }

void AttachmentSyncBatch::Add(std::string path) { paths_.push_back(std::move(path)); }

bool AttachmentSyncBatch::Sync() {
  bool ok = true;
  std::vector<std::string> directories;
  for (const std::string& path : paths_) {
    std::string directory = path.substr(0, path.rfind('/') + 1);
    if (directory.empty()) directory = ".";
    if (std::find(directories.begin(), directories.end(), directory) == directories.end())
      directories.push_back(std::move(directory));
  }
  // Each sync of a file ends with a flush of the disk's cache: many files in one directory are made durable by
  // one sync of their file system, which flushes once.
  if (paths_.size() >= kWholeFileSystemFrom && directories.size() == 1) {
    const int fd = ::open(directories.front().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      const bool synced = ::syncfs(fd) == 0;
      ::close(fd);
      if (synced) {
        paths_.clear();
        return true;
      }
    }
  }
  // The data was sent to the disk as each file closed, so the first sync commits the blocks of them all and the
  // rest mostly find their part done.
  for (const std::string& path : paths_)
    if (!SyncPath(path, O_RDONLY, true)) ok = false;
  // The new names reach the disk with their directories.
  for (const std::string& directory : directories)
    if (!SyncPath(directory, O_RDONLY | O_DIRECTORY, false)) ok = false;
  paths_.clear();
  return ok;
}

}  // namespace tessel
