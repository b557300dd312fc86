// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "SoundPlayer.h"
#include "app/Host.h"

class QWidget;

namespace tessel::ui {

class CProgressWindow;

/// The host of the windowed program: message boxes with the dialog's own buttons and the AutoOK deadline, a
/// password prompt in password mode, a small progress window with a Stop button, the event pump with Escape
/// detection, the system beep and the real clock.
class QtHost final : public QObject, public Host {
  Q_OBJECT

 public:
  QtHost();
  ~QtHost() override;

  /// The main window dialogs centre on; may be null before it exists.
  void SetMainWindow(QWidget* window) { mainWindow_ = window; }
  /// Who opens the windows the core asks for (the main window, once it exists).
  void SetWindowOpener(std::function<void(const WindowRequest&)> opener) { windowOpener_ = std::move(opener); }
  /// Replaces the sound player (tests).
  void SetSoundPlayer(std::unique_ptr<SoundPlayer> player) { player_ = std::move(player); }
  /// Replaces the system beep (tests).
  void SetBeeper(std::function<void()> beeper) { beeper_ = std::move(beeper); }

  int ShowDialog(const DialogRequest& request) override;
  std::optional<std::string> AskPassword(const PasswordRequest& request) override;
  void ShowProgress(const ProgressView& view) override;
  void HideProgress() override;
  bool PumpEvents() override;
  void PlaySound(const std::string& waveFile) override;
  void Beep() override;
  int64_t Now() override;
  bool IsMainWindowMinimized() override;
  void OpenWindow(const WindowRequest& request) override;

  /// The progress window while one was made; null before the first long work.
  CProgressWindow* ProgressWindow() const { return progress_; }

 protected:
  /// Notes Escape while long work runs.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateProgressWindow();
  QString BuiltInSound();
  void PlayBuiltInSound();

  QPointer<QWidget> mainWindow_;
  CProgressWindow* progress_ = nullptr;
  bool stopRequested_ = false;
  std::function<void(const WindowRequest&)> windowOpener_;
  std::unique_ptr<SoundPlayer> player_ = MakeEffectPlayer();
  std::function<void()> beeper_;
  QString builtInSound_;
};

}  // namespace tessel::ui
