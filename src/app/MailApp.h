// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/DropFile.h"

namespace tessel {

/// The flags of an automatic mail check.
inline constexpr int kAutomaticCheckFlags = 0x7FF;
/// The Settings command posted at start when no return address is set.
inline constexpr int kSettingsCommand = 32821;
/// Window message numbers that count as user activity.
inline constexpr int kFirstKeyMessage = 256;
inline constexpr int kLastKeyMessage = 264;
inline constexpr int kFirstMouseButtonMessage = 513;
inline constexpr int kLastMouseButtonMessage = 521;

/// A window rectangle: left, top, right, bottom.
struct WindowRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

/// Steps of start-up, the idle pass and stop that belong to other subsystems or to a front end. Each subsystem fills
/// its own members; an unset hook does nothing, and a hook that answers true/false counts as success when unset.
struct AppHooks {
  /// Shows the splash window (not called when NoSplashScreen is set).
  std::function<void()> showSplash;
  /// Closes the splash window.
  std::function<void()> closeSplash;
  /// Creates the display fonts.
  std::function<void()> createFonts;
  /// Registers the window kinds and creates the main window; false ends the program.
  std::function<bool()> createMainWindow;
  /// Brings the folder descriptions of the whole mailbox tree up to date.
  std::function<bool()> refreshMailboxTree;
  /// RebuildDynamicMenus(true); false ends the program.
  std::function<bool()> rebuildMenus;
  /// Moves the main window to the saved rectangle (when there is one) and shows it in MainWindowState.
  std::function<void(std::optional<WindowRect> rect, int showState)> showMainWindow;
  /// UpdateQueueState: works out which queued messages are due.
  std::function<void()> updateQueueState;
  /// Reopens the windows that were open at the last exit.
  std::function<void()> restoreOpenWindows;
  /// GetReturnAddress; when unset the ReturnAddress setting is used.
  std::function<std::string()> returnAddress;
  /// Opens the settings dialog on its first page (the Settings command).
  std::function<void()> openSettings;

  /// CheckMail(flags) with the automatic-check flags.
  std::function<void(int flags)> checkMail;
  /// Shows the time of the next automatic check in the menu.
  std::function<void()> updateCheckMailItem;
  /// Writes back the first open table of contents marked modified; at most one per call.
  std::function<void()> writeOneModifiedToc;
  /// NewComposition with the drop file's texts, marked modified, QueueMessage, UpdateQueueState; true when queued
  /// (only then is the drop file deleted).
  std::function<bool(const DropMessage& message)> queueDropMessage;

  /// Writes the quick-recipient list when it changed.
  std::function<void()> writeRecipientList;
  /// Closes the nicknames document when it is open.
  std::function<void()> closeNicknames;
  /// Closes every mailbox document still open without a window.
  std::function<void()> closeMailboxDocuments;
};

/// The application object: start-up, the idle work (automatic checks, writing back, the drop-file sender) and stop.
class CMailApp {
 public:
  /// The steps of the drop-file sender.
  enum class DropState { DropStart, DropScan, DropRead, DropCheck, DropSend };

  explicit CMailApp(AppHooks hooks = {});
  ~CMailApp();
  CMailApp(const CMailApp&) = delete;
  CMailApp& operator=(const CMailApp&) = delete;

  /// Starts the program with its command line ("[directory] [settings file]"); false ends it at once.
  bool Start(std::string_view commandLine, int showState = kShowNormal);
  /// Start with the directory and the settings file name already separated (a front end's options; either may be
  /// empty), so that a directory may contain blanks.
  bool StartFrom(std::string_view directory, std::string_view iniName, int showState = kShowNormal);
  /// Notes user activity for key and mouse-button messages; called for every window message.
  void NoteMessage(int message);
  /// Notes user activity now.
  void NoteUserActivity();
  /// The background work of one idle pass; always false (no more idle work wanted).
  bool IdlePass();
  /// Runs a change of the mail files that the user asked for under the mail directory's lock (waiting a while for
  /// another program that holds it); false, after telling the user Tessel is busy there, when it stayed held.
  /// The change looks its summaries up itself: taking the lock may read anew lists another program changed.
  bool RunChange(const std::function<void()>& change);
  /// Writes what changed and closes the log; called once when the message loop has ended.
  void Stop();

  /// The show state that means "as the user last left it" (MainWindowState then decides).
  static constexpr int kShowNormal = 1;

  AppHooks& Hooks() { return hooks_; }
  int64_t LastActivity() const { return lastActivity_; }
  int64_t NextCheck() const { return nextCheck_; }
  /// Sets the time of the next automatic check (the settings dialog does when CheckForMailEvery changes).
  void SetNextCheck(int64_t time) { nextCheck_ = time; }
  int32_t IdleThreshold() const { return idleThreshold_; }
  DropState GetDropState() const { return dropState_; }

  /// The process's application object, or nullptr before one was created.
  static CMailApp* Current();

 private:
  bool StartAfterDirectories(int showState);
  void ApplyPolicies();
  void ResetIdleState();
  void DropStep();
  void DropScanStep();
  void DropReadStep();
  void DropSendStep();
  std::optional<std::string> NextDropFile();
  bool OpenDropFile(const std::string& path);
  void CloseDropFile();
  bool DropPathIsTheFileRead() const;
  std::string ReturnAddress() const;

  AppHooks hooks_;
  int64_t lastActivity_ = 0;
  int32_t idleThreshold_ = 10;
  int64_t nextCheck_ = 0;
  DropState dropState_ = DropState::DropStart;
  bool searching_ = false;
  std::vector<std::string> searchNames_;
  size_t searchIndex_ = 0;
  std::string dropPath_;
  int dropHandle_ = -1;
  uint64_t dropDevice_ = 0;
  uint64_t dropInode_ = 0;
  std::optional<std::string> dropText_;
  std::optional<DropMessage> dropMessage_;
};

}  // namespace tessel
