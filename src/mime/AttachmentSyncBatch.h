// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace tessel {

/// Attachment files closed on this thread while a batch is open are not synced one by one: their writing to the
/// disk is started as they close, and the batch syncs them all at once (with their directories, once each)
/// before the mailbox that names them is made durable, which costs the file system one commit instead of two
/// per file. A batch ended without Sync syncs what is left.
class AttachmentSyncBatch {
 public:
  /// Opens the batch on this thread (an open one stays and takes the files).
  AttachmentSyncBatch();
  ~AttachmentSyncBatch();
  AttachmentSyncBatch(const AttachmentSyncBatch&) = delete;
  AttachmentSyncBatch& operator=(const AttachmentSyncBatch&) = delete;

  /// Syncs every file closed since the last Sync and their directories; false when one of them failed.
  bool Sync();
  /// Files closed and not yet synced.
  std::size_t Waiting() const { return paths_.size(); }

  /// The batch open on this thread, or nullptr.
  static AttachmentSyncBatch* Current();
  /// Syncs the batch open on this thread, if any; true when there is none.
  static bool SyncCurrent();
  /// Takes the path of a file just closed, its writing started.
  void Add(std::string path);

 private:
  std::vector<std::string> paths_;
  AttachmentSyncBatch* outer_ = nullptr;
};

}  // namespace tessel
