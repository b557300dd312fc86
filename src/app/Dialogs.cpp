// SPDX-License-Identifier: MIT
#include "app/Dialogs.h"

#include <cstdarg>
#include <cstdio>
#include <map>

#include "app/AppStrings.h"
#include "file/Log.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Turns numbered dialogs and printf-style arguments into requests that the current Host shows, and
// logs both the text and the closing button. The variadic functions format through FormatV, while
// the Text variants take the string as it stands; both build a request from a template and end in
// ShowLoggedDialog. Templates and the two network flags share one process-wide state, so templates
// must be registered before their number is shown, or the warning box stands in.
struct DialogState {
  std::map<int, DialogTemplate> templates;
  bool mailCheckRunning = false;
  bool connectionOpen = false;
};

// Built on first call, so code that registers templates during static initialization finds a
// constructed map.
DialogState& State() {
  static DialogState state;
  return state;
}

// Output is cut to kDialogTextLimit: a 2000-character result comes back as its first 1023, since
// vsnprintf keeps the last byte for the NUL.
std::string FormatV(const char* format, va_list args) {
  char text[kDialogTextLimit + 1];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

DialogTemplate WarningBox() {
  DialogTemplate box;
  box.dialogId = kWarningDialog;
  box.caption = std::string(LoadString(str::AppCaption));
  box.format = "%s";
  box.buttons = {DialogButton{kButtonOk, "OK"}};
  box.warning = true;
  return box;
}

// Registered templates win, even for kWarningDialog itself; the built-in box is made once, so its
// caption stays as first loaded.
const DialogTemplate& FindTemplate(int dialogId) {
  static const DialogTemplate warning = WarningBox();
  auto& templates = State().templates;
  auto it = templates.find(dialogId);
  if (it != templates.end()) return it->second;
  return warning;
}

DialogRequest RequestFor(const DialogTemplate& dialog, std::string text) {
  DialogRequest request;
  request.dialogId = dialog.dialogId;
  request.caption = dialog.caption;
  request.text = std::move(text);
  request.buttons = dialog.buttons;
  request.warning = dialog.warning;
  return request;
}

}  // namespace

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

void RegisterDialogTemplate(DialogTemplate dialog) {
  int id = dialog.dialogId;
  State().templates[id] = std::move(dialog);
}

void SetMailCheckRunning(bool running) { State().mailCheckRunning = running; }

void SetConnectionOpen(bool open) { State().connectionOpen = open; }

bool NetworkWorkActive() { return State().mailCheckRunning || State().connectionOpen; }

int ShowLoggedDialog(DialogRequest request) {
  // Texts that did not pass through FormatV, such as plain string-table texts, get their limit
  // here.
  if (request.text.size() > static_cast<size_t>(kDialogTextLimit)) request.text.resize(kDialogTextLimit);
  Host& host = CurrentHost();
  // Without network work or with AutoOK at 0, the request keeps the deadline its caller gave it.
  if (NetworkWorkActive() && GetIniShort(setting::AutoOK) != 0)
    request.autoDismissAt = host.Now() + GetIniLong(setting::AutoOKTimeout);
  WriteLog(kLogDialog, request.text);
  int button = host.ShowDialog(request);
  WriteLog(kLogDialog, FormatString(str::DialogDismissed, button));
  return button;
}

namespace detail {

int MessageDialogText(int dialogId) {
  const DialogTemplate& dialog = FindTemplate(dialogId);
  DialogRequest request = RequestFor(dialog, dialog.format);
  // The fallback template carries kWarningDialog, so the number asked for is put back for the
  // host.
  request.dialogId = dialogId;
  return ShowLoggedDialog(std::move(request));
}

int ErrorDialogText(int stringId) {
  CurrentHost().Beep();
  return ShowLoggedDialog(RequestFor(FindTemplate(kWarningDialog), std::string(LoadString(stringId))));
}

std::string StringText(int stringId) { return std::string(LoadString(stringId)); }

int MessageDialogF(int dialogId, ...) {
  const DialogTemplate& dialog = FindTemplate(dialogId);
  va_list args;
  va_start(args, dialogId);
  std::string text = FormatV(dialog.format.c_str(), args);
  va_end(args);
  DialogRequest request = RequestFor(dialog, std::move(text));
  request.dialogId = dialogId;
  return ShowLoggedDialog(std::move(request));
}

int ErrorDialogF(int stringId, ...) {
  // The format must outlive the FormatV call, so it is held in a local.
  CRString format(stringId);
  va_list args;
  va_start(args, stringId);
  std::string text = FormatV(format.c_str(), args);
  va_end(args);
  CurrentHost().Beep();
  return ShowLoggedDialog(RequestFor(FindTemplate(kWarningDialog), std::move(text)));
}

std::string FormatStringF(int stringId, ...) {
  CRString format(stringId);
  va_list args;
  va_start(args, stringId);
  std::string text = FormatV(format.c_str(), args);
  va_end(args);
  return text;
}

}  // namespace detail
}  // namespace tessel
