// SPDX-License-Identifier: MIT
#include "pop/ChangePassword.h"

#include <memory>
#include <string>
#include <string_view>

#include "app/AppStrings.h"
#include "app/Dialogs.h"
#include "app/Progress.h"
#include "file/Log.h"
#include "net/NetConnection.h"
#include "pop/Password.h"
#include "pop/PopStrings.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

constexpr int kEpassPort = 106;
// The success message is news, not a warning: no beep, no exclamation mark.
constexpr int kPasswordChangedDialog = 4581;
constexpr int kEpassLineSize = 256;
// A reply line is "ddd text"; the blank after the code marks the final line of a reply.
constexpr size_t kCodeLength = 3;

bool gCancelled = false;

std::string Text(int id) { return std::string(LoadString(id)); }

// A prompt left without an answer is the user's choice, not a failure to report.
bool Ask(std::string& password, int promptId) {
  if (AskPassword(password, promptId)) return true;
  gCancelled = true;
  return false;
}

bool IsFinal(const std::string& line, char lowest, char highest) {
  return line.size() > kCodeLength && line[0] >= lowest && line[0] <= highest && line[kCodeLength] == ' ';
}

// One exchange with the password service: the connection and whether its greeting was accepted.
class EpassSession {
 public:
  bool Open(const std::string& host) {
    net_ = CreateNetConnection();
    if (!net_) return false;
    if (net_->Open(host, Text(popstr::ServiceEpass), kEpassPort, false) < 0) return false;
    return ReadGreeting();
  }

  /// Sends command + argument; the progress display and the log never see a password.
  bool Command(int commandId, const std::string& argument) {
    std::string word = Text(commandId);
    bool secret = commandId == popstr::EpassPass || commandId == popstr::EpassNewPass;
    ProgressBar(-1, commandId == popstr::EpassQuit ? word + argument : word, -1);
    if (secret) WriteLog(kLogSent, word);
    if (net_->Write(word + argument + "\r\n", !secret) < 0) {
      if (!net_->IsCancelled()) ErrorDialog(popstr::EpassSendError);
      return false;
    }
    return true;
  }

  /// True when the user stopped the exchange.
  bool Cancelled() const { return net_ && net_->IsCancelled(); }

  bool CommandWithReply(int commandId, const std::string& argument) {
    return Command(commandId, argument) && ReadReply(popstr::EpassReplyError);
  }

  // "quit" gets no reply; after a failure of the connection itself it is not even tried.
  ~EpassSession() {
    if (open_ && !net_->IsBroken()) Command(popstr::EpassQuit, {});
    if (net_) net_->Close();
  }

 private:
  bool ReadGreeting() {
    std::string line;
    ReplyLimit limit;
    do {
      if (!ReadLine(line, popstr::EpassConnectError)) return false;
      if (!limit.Take(line.size())) return net_->ReportLongReply(Text(popstr::GreetingName)) >= 0;
    } while (line.empty() || (line[0] != '2' && line[0] != '3'));
    // Once the greeting has begun, the rest of it is read like the reply to a command.
    if (line.size() <= kCodeLength || line[kCodeLength] != ' ') {
      if (!ReadReply(popstr::EpassReplyError)) return false;
    }
    open_ = true;
    return true;
  }

  bool ReadLine(std::string& line, int errorText) {
    int n = net_->GetLine(line, kEpassLineSize);
    if (n <= 0) {
      if (!net_->IsCancelled()) ErrorDialog(errorText);
      return false;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
  }

  bool ReadReply(int errorText) {
    std::string line;
    ReplyLimit limit;
    do {
      if (!ReadLine(line, errorText)) return false;
      if (!limit.Take(line.size())) return net_->ReportLongReply(Text(popstr::GreetingName)) >= 0;
    } while (!IsFinal(line, '2', '5'));
    if (line[0] == '4' || line[0] == '5') {
      size_t text = line.find_first_not_of(' ', kCodeLength);
      ErrorDialog(popstr::EpassRefused, text == std::string::npos ? std::string() : line.substr(text));
      return false;
    }
    return true;
  }

  std::unique_ptr<NetConnection> net_;
  bool open_ = false;
};

bool AskNewPassword(std::string& fresh) {
  std::string verify;
  if (!Ask(fresh, popstr::PromptNew) || !Ask(verify, popstr::PromptVerify)) return false;
  if (fresh != verify) {
    ErrorDialog(popstr::VerifyMismatch);
    return false;
  }
  return true;
}

bool Change(const std::string& account) {
  size_t at = account.find('@');
  std::string current, fresh;
  if (!Ask(current, popstr::PromptCurrent)) return false;
  const std::string& remembered = RememberedPassword();
  if (!remembered.empty() && remembered != current) {
    ErrorDialog(popstr::PasswordMismatch);
    return false;
  }
  if (!AskNewPassword(fresh)) return false;
  EpassSession session;
  if (!session.Open(account.substr(at + 1)) || !session.CommandWithReply(popstr::EpassUser, account.substr(0, at)) ||
      !session.CommandWithReply(popstr::EpassPass, current) || !session.CommandWithReply(popstr::EpassNewPass, fresh)) {
    gCancelled = session.Cancelled();
    return false;
  }
  RememberedPassword() = fresh;
  // A saved password would otherwise log in with the old one at the next start.
  if (GetIniShort(setting::SavePassword) && !GetIniText(setting::SavePasswordText).empty())
    StoreSavedPassword(fresh);
  return true;
}

}  // namespace

int ChangePassword() {
  gCancelled = false;
  std::string account = GetIniText(setting::POPAccount);
  if (account.empty()) {
    ErrorDialog(popstr::NoAccount);
    return 0;
  }
  size_t at = account.find('@');
  if (at == std::string::npos || at + 1 == account.size()) {
    ErrorDialog(popstr::NoMachineName, account);
    return 0;
  }
  bool changed = Change(account);
  ProgressEnd();
  if (changed) {
    RegisterDialogTemplate(
        {kPasswordChangedDialog, Text(str::AppCaption), Text(popstr::PasswordChanged), {{kButtonOk, "OK"}}, false});
    MessageDialog(kPasswordChangedDialog);
  }
  return changed ? 1 : 0;
}

bool ChangePasswordCancelled() { return gCancelled; }

}  // namespace tessel
