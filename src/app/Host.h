// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

/// Kinds of child windows, numbered as the open-window list and the window-position settings store them.
enum class WindowKind : int {
  Mailbox = 2,
  ReadMessage = 3,
  Composition = 4,
  Find = 5,
  Mailboxes = 6,
  Signature = 7,
  Nicknames = 8,
  Ph = 9,
  Trace = 12,
  TextFile = 13,
};

/// Standard button numbers; a dialog's own buttons are numbered from 1000.
inline constexpr int kButtonOk = 1;
inline constexpr int kButtonCancel = 2;
inline constexpr int kFirstOwnButton = 1000;

/// One button of a dialog; the label may carry an "&" before its mnemonic letter.
struct DialogButton {
  int id = kButtonOk;
  std::string label;
};

/// A dialog the core wants answered: the warning box or a dialog of choices.
struct DialogRequest {
  int dialogId = 0;            ///< template number; 136 is the warning box
  std::string caption;         ///< window caption, e.g. "Tessel"
  std::string text;            ///< the filled text field
  std::vector<DialogButton> buttons;
  bool warning = false;        ///< exclamation icon and the warning sound
  int64_t autoDismissAt = 0;   ///< clock time at which the dialog acts as if OK was clicked; 0 never
};

/// A password prompt.
struct PasswordRequest {
  std::string caption;
  std::string prompt;
};

/// What the progress window shows; the core keeps this state and hands the whole of it over.
struct ProgressView {
  std::string title;
  std::string message;
  std::string detail;
  std::string counter;          ///< e.g. "12 of 40", empty when none
  int barDone = 0;              ///< thermometer: done out of total; total 0 hides the bar
  int barTotal = 0;
  bool showWindow = true;       ///< false when ShowProgress is off: no window, but the main window stays disabled
  bool barShown = false;        ///< the progress calls' bar is visible; then percent, not barDone/barTotal, is drawn
  int percent = -1;             ///< what the bar shows: 0 to 100 (100 for a total of 0), -1 nothing
};

/// A window the core asks the user interface to show (the In mailbox with a message selected, a composition).
struct WindowRequest {
  WindowKind kind = WindowKind::Mailbox;
  std::string mailboxPath;      ///< mailbox file path, for mailbox and message windows
  int messageIndex = -1;        ///< summary to select or open; -1 none
};

/// Everything the core asks of the user and the platform. The Qt program, tessel-cli and the tests each
/// implement it; the core never talks to a window system in any other way.
class Host {
 public:
  virtual ~Host() = default;

  /// Shows a dialog and returns the number of the button that closed it.
  virtual int ShowDialog(const DialogRequest& request) = 0;
  /// Asks for a password, given as it goes to the servers (TypedPassword); nullopt when the user cancelled.
  virtual std::optional<std::string> AskPassword(const PasswordRequest& request) = 0;
  /// Shows or updates the progress display.
  virtual void ShowProgress(const ProgressView& view) = 0;
  /// Removes the progress display.
  virtual void HideProgress() = 0;
  /// Lets the window system handle waiting events; true when the user asked to stop (Escape or Stop) since the last call.
  virtual bool PumpEvents() = 0;
  /// Plays a wave file, or the built-in new-mail sound when the name is empty; beeps when neither can play.
  virtual void PlaySound(const std::string& waveFile) = 0;
  /// The warning beep.
  virtual void Beep() = 0;
  /// The clock: seconds since 1 January 1970.
  virtual int64_t Now() = 0;
  /// True while the main window is minimized (dialogs then centre on the screen).
  virtual bool IsMainWindowMinimized() = 0;
  /// Shows a window of the user interface; hosts without windows may ignore it.
  virtual void OpenWindow(const WindowRequest& request) = 0;
};

/// The host of this process. There is always one: before SetHost a quiet one answers every dialog with its first button.
Host& CurrentHost();
/// Installs the host; the caller keeps ownership. nullptr restores the quiet host.
void SetHost(Host* host);

}  // namespace tessel
