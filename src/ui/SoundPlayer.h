// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace tessel::ui {

/// Plays wave files while the program goes on: the toolkit's sound effect in the program, a fake in tests.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  /// Starts playing a wave file; `failed` is called, at once or later, when the file cannot be played.
  virtual void Play(const QString& path, std::function<void()> failed) = 0;
};

/// The player of the program: QSoundEffect, one sound at a time.
std::unique_ptr<SoundPlayer> MakeEffectPlayer();

}  // namespace tessel::ui
