// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "app/Host.h"

namespace tessel {

/// The warning box: caption "Tessel", exclamation icon, the text, an OK button.
inline constexpr int kWarningDialog = 136;
/// The text field of every dialog template; its format is filled with the arguments.
inline constexpr int kDialogTextField = 1000;
/// Longest text a dialog's text field holds.
inline constexpr int kDialogTextLimit = 1023;

/// A dialog template other subsystems register by number: its caption, text format and buttons.
struct DialogTemplate {
  int dialogId = 0;
  std::string caption;
  std::string format;  ///< printf-style format of the text field
  std::vector<DialogButton> buttons;
  bool warning = false;
};

/// Registers (or replaces) a dialog template for MessageDialog.
void RegisterDialogTemplate(DialogTemplate dialog);

/// Shows a prepared request: sets the automatic dismissal deadline when due, logs the text and the button at
/// level 8, and returns the button that closed it.
int ShowLoggedDialog(DialogRequest request);

/// Tells the dialogs that a mail check is running (they then dismiss themselves when AutoOK is set).
void SetMailCheckRunning(bool running);
/// Tells the dialogs that a network connection exists.
void SetConnectionOpen(bool open);
/// True while a mail check runs or a network connection exists.
bool NetworkWorkActive();

/// Sets SetMailCheckRunning for the life of the object.
class ScopedMailCheck {
 public:
  ScopedMailCheck() { SetMailCheckRunning(true); }
  ~ScopedMailCheck() { SetMailCheckRunning(false); }
  ScopedMailCheck(const ScopedMailCheck&) = delete;
  ScopedMailCheck& operator=(const ScopedMailCheck&) = delete;
};

/// printf into a string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace detail {
int ErrorDialogF(int stringId, ...);
int MessageDialogF(int dialogId, ...);
std::string FormatStringF(int stringId, ...);
// Without arguments the text is shown as it stands: a "%" in it is no format.
int ErrorDialogText(int stringId);
int MessageDialogText(int dialogId);
std::string StringText(int stringId);

// std::string arguments are passed as their C text; everything else must already suit printf.
template <class T>
auto PrintfArg(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value.c_str();
  } else {
    static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<std::decay_t<T>> || std::is_array_v<T>,
                  "printf-style arguments are numbers, C texts or std::string");
    return value;
  }
}
}  // namespace detail

/// Beeps, formats the string-table text stringId with printf-style arguments (at most 1023 characters) and shows it
/// in the warning box; returns the button that closed it (1 for OK).
template <class... Args>
int ErrorDialog(int stringId, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return detail::ErrorDialogText(stringId);
  } else {
    return detail::ErrorDialogF(stringId, detail::PrintfArg(args)...);
  }
}

/// Shows the registered dialog template dialogId with its format filled by printf-style arguments; returns the
/// number of the button that closed it.
template <class... Args>
int MessageDialog(int dialogId, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return detail::MessageDialogText(dialogId);
  } else {
    return detail::MessageDialogF(dialogId, detail::PrintfArg(args)...);
  }
}

/// The string-table text stringId filled with printf-style arguments.
template <class... Args>
std::string FormatString(int stringId, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return detail::StringText(stringId);
  } else {
    return detail::FormatStringF(stringId, detail::PrintfArg(args)...);
  }
}

}  // namespace tessel
