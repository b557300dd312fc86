// SPDX-License-Identifier: MIT
#include "app/MailApp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "app/AppStrings.h"
#include "app/Directories.h"
#include "app/FileOps.h"
#include "app/Host.h"
#include "app/MailDirLock.h"
#include "file/Log.h"
#include "settings/AsciiText.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "settings/WholeFile.h"

namespace tessel {
namespace {

// Build-time policies held in the string table.
constexpr int kPolicyNoSavedPassword = 1;
constexpr int kPolicyMinimumCheckInterval = 2;
// The thresholds are in seconds and must be exceeded: with 10, a step runs from the 11th idle
// second on.
constexpr int32_t kStartThreshold = 10;
constexpr int32_t kBusyThreshold = 2;
// Stands in idleThreshold_ while a drop step runs. Cast to uint32_t it is the largest value, which
// no idle time exceeds, so a nested IdlePass cannot start a second step.
constexpr int32_t kRunningMarker = -1;
constexpr int64_t kSecondsPerMinute = 60;
constexpr uint32_t kWriteBackIdle = 2;
constexpr size_t kMaxDropFileSize = 4 * 1024 * 1024;

CMailApp* g_current = nullptr;

bool HasDropExtension(const std::string& name) {
  return HasExtensionNoCase(name, LoadString(str::DropExtension));
}

// No other account may send mail as the user: the drop directory must be the user's and closed to other writers.
bool DropDirectoryIsPrivate(const std::string& dir) {
  struct stat info{};
  // stat follows a symbolic link, so a linked drop directory is judged by the owner and mode of
  // its target.
  return ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::vector<std::string> ListDropFiles(const std::string& dir) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(dir.c_str());
  if (!stream) return names;
  while (const dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (HasDropExtension(name)) names.push_back(name);
  }
  ::closedir(stream);
  // readdir gives no fixed order; sorting makes files go out in byte order of their names.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

CMailApp::CMailApp(AppHooks hooks) : hooks_(std::move(hooks)) { g_current = this; }

CMailApp::~CMailApp() {
  CloseDropFile();
  // A newer object may have taken over the pointer, which must then stay.
  if (g_current == this) g_current = nullptr;
}

CMailApp* CMailApp::Current() { return g_current; }

std::string CMailApp::ReturnAddress() const {
  // An installed hook decides alone: when it returns an empty address, the setting is not
  // consulted.
  return hooks_.returnAddress ? hooks_.returnAddress() : GetIniText(setting::ReturnAddress);
}

void CMailApp::ResetIdleState() {
  // With a last activity of 0 the idle time comes out huge, so the first IdlePass can already take
  // a drop step; nextCheck_ 0 likewise makes the first mail check due at once.
  lastActivity_ = 0;
  idleThreshold_ = kStartThreshold;
  nextCheck_ = 0;
  dropState_ = DropState::DropStart;
  searching_ = false;
  searchNames_.clear();
  CloseDropFile();
}

void CMailApp::ApplyPolicies() {
  if (GetIniShort(kPolicyNoSavedPassword) != 0) SetIniShort(setting::SavePassword, 0);
  int16_t every = GetIniShort(setting::CheckForMailEvery);
  // The policy only lengthens the interval: with a minimum of 15, 5 becomes 15 and 30 stays. 0
  // means no automatic checks and is left at 0.
  if (every != 0) SetIniShort(setting::CheckForMailEvery, std::max(every, GetIniShort(kPolicyMinimumCheckInterval)));
  // Only one attachment encoding stays on.
  if (GetIniShort(setting::SendUuencode)) {
    // Uuencode is tested first and BinHex second, so when several are on, uuencode wins over
    // BinHex and BinHex over MIME.
    SetIniShort(setting::SendMIME, 0);
    SetIniShort(setting::SendBinHex, 0);
  } else if (GetIniShort(setting::SendBinHex)) {
    SetIniShort(setting::SendMIME, 0);
    SetIniShort(setting::SendUuencode, 0);
  }
}

bool CMailApp::Start(std::string_view commandLine, int showState) {
  return InitDirectories(commandLine) && StartAfterDirectories(showState);
}

bool CMailApp::StartFrom(std::string_view directory, std::string_view iniName, int showState) {
  return InitDirectoriesFrom(directory, iniName) && StartAfterDirectories(showState);
}

// Runs only after the directories are chosen, since the settings it reads and the drop directory
// depend on them. Hooks that are not set are skipped; only a failing main window or menu hook
// stops the start.
bool CMailApp::StartAfterDirectories(int showState) {
  if (!GetIniShort(setting::NoSplashScreen) && hooks_.showSplash) hooks_.showSplash();
  if (hooks_.createFonts) hooks_.createFonts();
  OpenLog();
  ResetIdleState();
  // The result can be ignored: without a usable directory, NextDropFile finds nothing.
  EnsurePrivateDirectory(DropDirectory());
  ApplyPolicies();
  if (hooks_.createMainWindow && !hooks_.createMainWindow()) return false;
  if (hooks_.refreshMailboxTree) hooks_.refreshMailboxTree();
  if (hooks_.rebuildMenus && !hooks_.rebuildMenus()) return false;
  if (hooks_.showMainWindow) {
    std::optional<WindowRect> rect;
    WindowRect saved;
    if (GetIniRect(setting::MainWindowPosition, saved.left, saved.top, saved.right, saved.bottom)) rect = saved;
    // The stored window state applies only to a normal start; any other showState from the caller
    // wins.
    hooks_.showMainWindow(rect, showState == kShowNormal ? GetIniShort(setting::MainWindowState) : showState);
  }
  if (hooks_.updateQueueState) hooks_.updateQueueState();
  if (hooks_.restoreOpenWindows) hooks_.restoreOpenWindows();
  if (hooks_.closeSplash) hooks_.closeSplash();
  if (ReturnAddress().empty()) {
    SetIniShort(setting::LastSettingsCategory, 0);
    if (hooks_.openSettings) hooks_.openSettings();
  }
  return true;
}

void CMailApp::NoteMessage(int message) {
  if ((message >= kFirstKeyMessage && message <= kLastKeyMessage) ||
      (message >= kFirstMouseButtonMessage && message <= kLastMouseButtonMessage))
    NoteUserActivity();
}

void CMailApp::NoteUserActivity() { lastActivity_ = CurrentHost().Now(); }

bool CMailApp::IdlePass() {
  Host& host = CurrentHost();
  int64_t now = host.Now();
  // If the clock is set back, the negative difference wraps to a large number and counts as a long
  // idle time: -1 becomes 4294967295.
  uint32_t idle = static_cast<uint32_t>(now - lastActivity_);

  int64_t every = GetIniShort(setting::CheckForMailEvery);
  // The first check waits for nothing; later ones need both the interval to be over and the user
  // to have been idle for longer than IdleTime.
  bool due = nextCheck_ == 0 || (now >= nextCheck_ && idle > static_cast<uint32_t>(GetIniLong(setting::IdleTime)));
  if (every != 0 && due && !GetIniShort(setting::Offline)) {
    // Set before the check runs, so that an IdlePass nested inside it does not find another check
    // due.
    nextCheck_ = now + kSecondsPerMinute * every;
    // While another program changes the mail here, the timer's check quietly tries again a minute later.
    MailDirLock lock(MailDirLock::Wait::None);
    if (!lock.Held()) nextCheck_ = now + kSecondsPerMinute;
    else if (hooks_.checkMail) hooks_.checkMail(kAutomaticCheckFlags);
    // A check that outlasted its interval is followed by the next one a minute after it ended.
    int64_t after = host.Now();
    // With every at 10 and now at 1000, the next check is at 1600. If this one ends at 1580, 1600
    // is less than a minute away and becomes 1640.
    if (nextCheck_ <= after + kSecondsPerMinute) nextCheck_ = after + kSecondsPerMinute;
    if (hooks_.updateCheckMailItem) hooks_.updateCheckMailItem();
  }

  if (idle > kWriteBackIdle && hooks_.writeOneModifiedToc) {
    // Without the lock nothing is written in this pass, and the next idle pass tries again.
    MailDirLock lock(MailDirLock::Wait::None);
    if (lock.Held()) hooks_.writeOneModifiedToc();
  }

  // A threshold of 0, which AutoSendInterval can set, turns the drop steps off until
  // ResetIdleState.
  if (idleThreshold_ != 0 && idle > static_cast<uint32_t>(idleThreshold_)) {
    int32_t remembered = idleThreshold_;
    idleThreshold_ = kRunningMarker;
    DropStep();
    // DropStart chooses no threshold, so the old one returns; the other states set their own,
    // which must be kept.
    if (idleThreshold_ == kRunningMarker) idleThreshold_ = remembered;
  }
  return false;
}

// Takes one step per call, so a long queue does not hold up the idle pass. A file goes through
// DropScan, DropRead, DropCheck and DropSend, and a failure on the way leads back to DropScan.
void CMailApp::DropStep() {
  switch (dropState_) {
    case DropState::DropStart:
      dropState_ = DropState::DropScan;
      break;
    case DropState::DropScan:
      DropScanStep();
      break;
    case DropState::DropRead:
      DropReadStep();
      break;
    case DropState::DropCheck:
      dropState_ = dropText_ && !dropText_->empty() ? DropState::DropSend : DropState::DropScan;
      idleThreshold_ = kBusyThreshold;
      break;
    case DropState::DropSend:
      DropSendStep();
      break;
  }
}

// Hands out one name per call from a list read once. Files that arrive meanwhile wait for the next
// list, which is read on the call after the one that reports the end.
std::optional<std::string> CMailApp::NextDropFile() {
  if (ReturnAddress().empty()) return std::nullopt;
  std::string dir = DropDirectory();
  if (!searching_) {
    if (!DropDirectoryIsPrivate(dir)) return std::nullopt;
    searchNames_ = ListDropFiles(dir);
    searchIndex_ = 0;
    searching_ = true;
  }
  if (searchIndex_ >= searchNames_.size()) {
    searching_ = false;
    return std::nullopt;
  }
  return dir + searchNames_[searchIndex_++];
}

bool CMailApp::OpenDropFile(const std::string& path) {
  CloseDropFile();
  // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps a FIFO from
  // blocking the open before fstat can reject it.
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info{};
  // Only the user's own regular files are sent; a writer that still holds a lock on the file is not finished.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      static_cast<size_t>(info.st_size) > kMaxDropFileSize || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // From here the object owns the descriptor, and with it the lock, until CloseDropFile.
  dropHandle_ = fd;
  dropPath_ = path;
  dropDevice_ = info.st_dev;
  dropInode_ = info.st_ino;
  return true;
}

// A new drop file written under the same name after this one was read must not be deleted unsent.
bool CMailApp::DropPathIsTheFileRead() const {
  struct stat info{};
  // lstat does not follow links, so a link now standing at the path is not mistaken for the file
  // that was read.
  return ::lstat(dropPath_.c_str(), &info) == 0 && info.st_dev == dropDevice_ && info.st_ino == dropInode_;
}

// Also releases the lock, and may be called repeatedly. The path, device and inode stay, because
// DropSendStep compares them after closing.
void CMailApp::CloseDropFile() {
  if (dropHandle_ >= 0) ::close(dropHandle_);
  dropHandle_ = -1;
}

void CMailApp::DropScanStep() {
  std::optional<std::string> path = NextDropFile();
  if (path && OpenDropFile(*path)) {
    dropState_ = DropState::DropRead;
    idleThreshold_ = kBusyThreshold;
    return;
  }
  // Reached at the end of the list and also when a file cannot be opened. In the second case the
  // list is kept, and the next name is tried after the interval.
  dropState_ = DropState::DropScan;
  idleThreshold_ = static_cast<int32_t>(GetIniLong(setting::AutoSendInterval));
  // Starts the interval now. It also restarts the idle time that the mail check and the table of
  // contents writing wait for.
  lastActivity_ = CurrentHost().Now();
}

void CMailApp::DropReadStep() {
  dropText_.reset();
  dropMessage_.reset();
  std::optional<std::string> text;
  if (dropHandle_ >= 0) text = ReadAll(dropHandle_, kMaxDropFileSize);
  if (text) dropMessage_ = ParseDropFile(*text);
  if (dropMessage_) {
    dropText_ = std::move(*text);
  } else {
    // A file that cannot be read or parsed stays on disk, so a later list offers it again.
    CloseDropFile();
  }
  dropState_ = dropMessage_ ? DropState::DropCheck : DropState::DropScan;
  idleThreshold_ = kBusyThreshold;
}

void CMailApp::DropSendStep() {
  if (dropText_ && !dropText_->empty() && dropMessage_) {
    // Without a hook nothing counts as queued, and the file is kept for a later scan.
    bool queued = hooks_.queueDropMessage && hooks_.queueDropMessage(*dropMessage_);
    CloseDropFile();
    if (queued && DropPathIsTheFileRead()) DeleteFile(dropPath_);
  }
  CloseDropFile();
  dropText_.reset();
  dropMessage_.reset();
  dropState_ = DropState::DropScan;
  idleThreshold_ = kBusyThreshold;
}

// The lock is held for the whole of change; when it cannot be had, change is not run and the user
// is told.
bool CMailApp::RunChange(const std::function<void()>& change) {
  MailDirLock lock;
  if (!lock.Held()) {
    MailDirLock::ReportBusy();
    return false;
  }
  change();
  return true;
}

void CMailApp::Stop() {
  // A reader kept from writing stays so: what it holds in memory may be older than what the writer left.
  std::optional<MailDirLock> lock;
  // Lives until Stop returns, so the hooks and FlushSettings below all run within its scope.
  if (MailDirLock::WritesAllowed()) lock.emplace();
  if (hooks_.writeRecipientList) hooks_.writeRecipientList();
  if (hooks_.closeNicknames) hooks_.closeNicknames();
  if (hooks_.closeMailboxDocuments) hooks_.closeMailboxDocuments();
  // Comes after the closing hooks, so that settings they change are still written.
  FlushSettings();
  CloseLog();
  CloseDropFile();
}

}  // namespace tessel
