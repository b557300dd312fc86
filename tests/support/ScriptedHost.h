// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Host.h"

namespace tessel::test {

/// A host for tests: answers dialogs from scripts, hands out scripted passwords, records everything shown, runs a
/// clock that only moves when told, and can ask to stop after a number of event pumps.
class ScriptedHost : public Host {
 public:
  /// Installs itself as the current host; the destructor restores the quiet host.
  ScriptedHost();
  ~ScriptedHost() override;
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  /// Queues button numbers for dialogs with this caption (checked before answers by dialog id).
  void AnswerCaption(const std::string& caption, std::vector<int> buttons);
  /// Queues button numbers for dialogs of this template number.
  void AnswerDialog(int dialogId, std::vector<int> buttons);
  /// Queues password answers; nullopt stands for Cancel. Without any, AskPassword cancels.
  void AnswerPasswords(std::vector<std::optional<std::string>> answers);
  /// PumpEvents reports a stop request on the n-th pump from now (1 = the next one); 0 never.
  void StopAfterPumps(int pumps);

  /// Sets the clock.
  void SetNow(int64_t now) { now_ = now; }
  /// Moves the clock forward.
  void Advance(int64_t seconds) { now_ += seconds; }
  /// Moves the clock forward by this much at every PumpEvents, so that time-outs measured on the clock can expire
  /// while code waits (0, the default, keeps the clock still).
  void SetSecondsPerPump(int64_t seconds) { secondsPerPump_ = seconds; }
  void SetMinimized(bool minimized) { minimized_ = minimized; }

  /// A dialog as it was shown, with the button that closed it.
  struct ShownDialog {
    DialogRequest request;
    int button = 0;
    bool autoDismissed = false;  ///< closed by the AutoOK deadline (the clock was moved to it)
  };
  const std::vector<ShownDialog>& Dialogs() const { return dialogs_; }
  /// The texts of all dialogs shown, in order.
  std::vector<std::string> DialogTexts() const;
  const std::vector<PasswordRequest>& PasswordRequests() const { return passwordRequests_; }
  /// Every progress view handed over, in order.
  const std::vector<ProgressView>& ProgressViews() const { return progressViews_; }
  int HideProgressCalls() const { return hideProgressCalls_; }
  /// True between a ShowProgress and the next HideProgress.
  bool ProgressShown() const { return progressShown_; }
  int Pumps() const { return pumps_; }
  /// Sounds played ("" for the built-in new-mail sound).
  const std::vector<std::string>& Sounds() const { return sounds_; }
  int Beeps() const { return beeps_; }
  const std::vector<WindowRequest>& WindowRequests() const { return windowRequests_; }
  /// Forgets everything recorded (the scripts stay).
  void ClearRecords();

  int ShowDialog(const DialogRequest& request) override;
  std::optional<std::string> AskPassword(const PasswordRequest& request) override;
  void ShowProgress(const ProgressView& view) override;
  void HideProgress() override;
  bool PumpEvents() override;
  void PlaySound(const std::string& waveFile) override;
  void Beep() override;
  int64_t Now() override { return now_; }
  bool IsMainWindowMinimized() override { return minimized_; }
  void OpenWindow(const WindowRequest& request) override;

 private:
  std::optional<int> NextAnswer(const DialogRequest& request);

  std::map<std::string, std::deque<int>> captionAnswers_;
  std::map<int, std::deque<int>> dialogAnswers_;
  std::deque<std::optional<std::string>> passwords_;
  int stopAtPump_ = 0;
  int64_t now_ = 1000000000;
  int64_t secondsPerPump_ = 0;
  bool minimized_ = false;

  std::vector<ShownDialog> dialogs_;
  std::vector<PasswordRequest> passwordRequests_;
  std::vector<ProgressView> progressViews_;
  int hideProgressCalls_ = 0;
  bool progressShown_ = false;
  int pumps_ = 0;
  std::vector<std::string> sounds_;
  int beeps_ = 0;
  std::vector<WindowRequest> windowRequests_;
};

}  // namespace tessel::test
