// SPDX-License-Identifier: MIT
#include "support/ScriptedHost.h"

namespace tessel::test {

// Stands in for the user and the desktop during a test. The Answer methods fill queues that
// ShowDialog and AskPassword consume from the front, while the other overrides mostly add to
// records and counters that the test reads back. Construction installs the object as the current
// host, so it must exist before the code under test asks for one.
ScriptedHost::ScriptedHost() { SetHost(this); }

ScriptedHost::~ScriptedHost() {
  // A host installed later stays in place.
  if (&CurrentHost() == this) SetHost(nullptr);
}

void ScriptedHost::AnswerCaption(const std::string& caption, std::vector<int> buttons) {
  auto& queue = captionAnswers_[caption];
  queue.insert(queue.end(), buttons.begin(), buttons.end());
}

void ScriptedHost::AnswerDialog(int dialogId, std::vector<int> buttons) {
  auto& queue = dialogAnswers_[dialogId];
  queue.insert(queue.end(), buttons.begin(), buttons.end());
}

void ScriptedHost::AnswerPasswords(std::vector<std::optional<std::string>> answers) {
  passwords_.insert(passwords_.end(), answers.begin(), answers.end());
}

// The target is an absolute pump count: after 3 pumps, an argument of 2 stores 5. Zero or less
// cancels a pending stop.
void ScriptedHost::StopAfterPumps(int pumps) { stopAtPump_ = pumps > 0 ? pumps_ + pumps : 0; }

std::vector<std::string> ScriptedHost::DialogTexts() const {
  std::vector<std::string> texts;
  for (const auto& dialog : dialogs_) texts.push_back(dialog.request.text);
  return texts;
}

// The pump count stays, because stopAtPump_ is measured against it; the clock and progressShown_
// stay too.
void ScriptedHost::ClearRecords() {
  dialogs_.clear();
  passwordRequests_.clear();
  progressViews_.clear();
  hideProgressCalls_ = 0;
  sounds_.clear();
  beeps_ = 0;
  windowRequests_.clear();
}

std::optional<int> ScriptedHost::NextAnswer(const DialogRequest& request) {
  // Looking up an unknown caption or id creates an empty queue, which the loop passes over.
  for (auto* queue : {&captionAnswers_[request.caption], &dialogAnswers_[request.dialogId]}) {
    if (!queue->empty()) {
      int button = queue->front();
      queue->pop_front();
      return button;
    }
  }
  return std::nullopt;
}

int ScriptedHost::ShowDialog(const DialogRequest& request) {
  ShownDialog shown{request, 0, false};
  if (auto answer = NextAnswer(request)) {
    shown.button = *answer;
  } else if (request.autoDismissAt != 0) {
    // Nobody answers: the first timer tick after the deadline acts as OK.
    if (now_ <= request.autoDismissAt) now_ = request.autoDismissAt + 1;
    // A deadline of 100 turns a clock of 100 into 101 but leaves 105 alone.
    shown.button = kButtonOk;
    shown.autoDismissed = true;
  } else {
    // Without a script or a deadline the first listed button closes the dialog.
    shown.button = request.buttons.empty() ? kButtonOk : request.buttons.front().id;
  }
  dialogs_.push_back(shown);
  return shown.button;
}

std::optional<std::string> ScriptedHost::AskPassword(const PasswordRequest& request) {
  passwordRequests_.push_back(request);
  if (passwords_.empty()) return std::nullopt;
  auto answer = passwords_.front();
  passwords_.pop_front();
  return answer;
}

void ScriptedHost::ShowProgress(const ProgressView& view) {
  progressViews_.push_back(view);
  progressShown_ = true;
}

void ScriptedHost::HideProgress() {
  ++hideProgressCalls_;
  progressShown_ = false;
}

bool ScriptedHost::PumpEvents() {
  ++pumps_;
  now_ += secondsPerPump_;
  if (stopAtPump_ != 0 && pumps_ >= stopAtPump_) {
    // Clearing the target makes the stop happen once; later pumps go on.
    stopAtPump_ = 0;
    return true;
  }
  return false;
}

void ScriptedHost::PlaySound(const std::string& waveFile) { sounds_.push_back(waveFile); }

void ScriptedHost::Beep() { ++beeps_; }

void ScriptedHost::OpenWindow(const WindowRequest& request) { windowRequests_.push_back(request); }

}  // namespace tessel::test
