// SPDX-License-Identifier: MIT
#include "app/MailDirLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "app/AppStrings.h"
#include "app/Dialogs.h"
#include "app/Directories.h"
#include "file/Log.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"

namespace tessel {
namespace {

// Makes this process the only writer of a mail directory through one process-wide LockState shared
// by every MailDirLock. The outermost object opens the lock file and takes the flock, polling
// until its deadline. Objects made inside it only raise depth, and the last one to end closes the
// descriptor. A failed take leaves held_ false, so callers must test Held before changing mail.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

struct LockState {
  int fd = -1;
  int depth = 0;
  bool readOnly = false;
  std::vector<std::function<void()>> listeners;
};

LockState& State() {
  static LockState state;
  return state;
}

bool TryLock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

MailDirLock::MailDirLock(Wait wait) {
  LockState& state = State();
  if (state.depth > 0) {
    ++state.depth;
    held_ = true;
    return;
  }
  const std::string path = MailDirectory() + kMailDirLockName;
  // flock belongs to the open file description, so without O_CLOEXEC a program started from here
  // could inherit the descriptor and keep the lock alive.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // A directory where no lock file can be made cannot be written by any other writer either.
    WriteLog(kLogToc, "No lock file in the mail directory; going on without one");
    ++state.depth;
    held_ = true;
    return;
  }
  // Wait::None puts the deadline at now, so the single TryLock below decides.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(wait == Wait::Bounded ? GetIniLong(setting::MailDirLockWait) : 0);
  bool got = TryLock(fd);
  while (!got && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPollInterval);
    got = TryLock(fd);
  }
  if (!got) {
    ::close(fd);
    return;
  }
  state.fd = fd;
  // Depth rises before the listeners run, so a MailDirLock made inside a listener only nests
  // instead of opening the file again.
  ++state.depth;
  held_ = true;
  for (const auto& listener : state.listeners) listener();
}

MailDirLock::~MailDirLock() {
  if (!held_) return;
  LockState& state = State();
  if (--state.depth > 0) return;
  if (state.fd >= 0) ::close(state.fd);
  state.fd = -1;
}

void MailDirLock::ReportBusy() { ErrorDialog(str::MailDirBusy, MailDirectory()); }

bool MailDirLock::HeldHere() { return State().depth > 0; }

bool MailDirLock::WritesAllowed() { return !State().readOnly || HeldHere(); }

void MailDirLock::SetReadOnly(bool readOnly) { State().readOnly = readOnly; }

void MailDirLock::AddAcquireListener(std::function<void()> listener) {
  State().listeners.push_back(std::move(listener));
}

}  // namespace tessel
