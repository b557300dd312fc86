// SPDX-License-Identifier: MIT
#include "SoundPlayer.h"

#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace tessel::ui {
namespace {

class EffectPlayer final : public SoundPlayer {
 public:
  ~EffectPlayer() override { delete effect_; }

  void Play(const QString& path, std::function<void()> failed) override {
    // The last sound gives way; it may be the one whose failure asked for this sound, so it goes later.
    if (effect_) effect_->deleteLater();
    effect_ = new QSoundEffect();
    QSoundEffect* effect = effect_;
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect, failed] {
      if (effect->status() == QSoundEffect::Error && failed) failed();
      if (effect->status() == QSoundEffect::Ready) effect->play();
    });
    effect->setSource(QUrl::fromLocalFile(path));
    if (effect->status() == QSoundEffect::Ready) effect->play();
  }

 private:
  QPointer<QSoundEffect> effect_;
};

}  // namespace

std::unique_ptr<SoundPlayer> MakeEffectPlayer() { return std::make_unique<EffectPlayer>(); }

}  // namespace tessel::ui
