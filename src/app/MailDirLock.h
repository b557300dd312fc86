// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

namespace tessel {

/// The lock file every process that changes mail holds, in the mail directory.
inline constexpr const char* kMailDirLockName = "Tessel.lck";

/// One writer per mail directory: an advisory lock (flock) on "Tessel.lck" in the mail directory, held while mail
/// files are changed. The lock is the process's: a nested holder in the same process only counts, and the lock is
/// let go when the outermost holder ends. The kernel drops it when the process dies, so a stale lock never blocks.
class MailDirLock {
 public:
  /// How long a second writer waits for the first.
  enum class Wait { None, Bounded };

  /// Takes the lock of the current mail directory; with Wait::Bounded it waits up to `MailDirLockWait` seconds.
  explicit MailDirLock(Wait wait = Wait::Bounded);
  ~MailDirLock();
  MailDirLock(const MailDirLock&) = delete;
  MailDirLock& operator=(const MailDirLock&) = delete;

  /// True when this process now holds the lock.
  bool Held() const { return held_; }
  /// Tells the user that another program is changing the mail of this directory; for a failed interactive take.
  static void ReportBusy();

  /// True while some holder in this process keeps the lock.
  static bool HeldHere();
  /// True when this process may write mail files: it holds the lock, or it never asked to be kept from writing.
  static bool WritesAllowed();
  /// A reader beside a busy writer: tables of contents it finds out of step are rebuilt in memory only, without
  /// questions, and nothing is written.
  static void SetReadOnly(bool readOnly);
  /// Adds a step run each time this process takes the lock afresh (another program may have changed the files
  /// since this one last held it).
  static void AddAcquireListener(std::function<void()> listener);

 private:
  bool held_ = false;
};

}  // namespace tessel
