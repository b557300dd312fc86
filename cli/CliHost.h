// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Host.h"

namespace tessel::cli {

/// The host of tessel-cli: dialogs become "[Caption] text" blocks on standard error and take their button from
/// an --answer, a terminal prompt or the first button; progress is quiet; Ctrl-C asks running work to stop.
class CliHost final : public Host {
 public:
  /// err receives the dialog texts; in is read for answers and passwords when it is a terminal (inFd).
  CliHost(std::ostream& err, std::istream& in, int inFd);

  /// Adds "Caption=Button" answers (button text without its "&"); false for an answer without "=".
  bool AddAnswer(const std::string& answer);
  /// With --password-stdin each password asked for is the next line of standard input (none left: cancelled).
  void SetPasswordsFromInput(bool fromInput) { passwordsFromInput_ = fromInput; }

  /// True once a password was needed that could not be asked for: no terminal, and none (or no line left) on
  /// standard input with --password-stdin.
  bool PasswordUnavailable() const { return passwordUnavailable_; }

  /// Installs a SIGINT handler that makes the next PumpEvents report a stop request.
  static void CatchInterrupt();
  /// True once Ctrl-C was pressed.
  static bool Interrupted();

  int ShowDialog(const DialogRequest& request) override;
  std::optional<std::string> AskPassword(const PasswordRequest& request) override;
  void ShowProgress(const ProgressView&) override {}
  void HideProgress() override {}
  bool PumpEvents() override;
  void PlaySound(const std::string&) override {}
  void Beep() override {}
  int64_t Now() override;
  bool IsMainWindowMinimized() override { return false; }
  void OpenWindow(const WindowRequest&) override {}

 private:
  std::optional<int> AnswerFor(const DialogRequest& request) const;
  std::optional<int> Prompt(const DialogRequest& request);
  bool Interactive() const;

  std::ostream& err_;
  std::istream& in_;
  int inFd_;
  std::multimap<std::string, std::string> answers_;  // caption -> button text, without "&"
  bool passwordsFromInput_ = false;
  bool passwordUnavailable_ = false;
};

/// The label of a button as the user reads it: without the "&" that marks its mnemonic ("&&" stays one "&").
std::string ButtonText(const std::string& label);

/// Reads one line from a terminal without showing what is typed; nullopt at end of input.
std::optional<std::string> ReadHiddenLine(int fd, std::istream& in);

}  // namespace tessel::cli
