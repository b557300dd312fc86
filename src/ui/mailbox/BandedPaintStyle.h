// SPDX-License-Identifier: MIT
#pragma once

#include <QProxyStyle>

namespace tessel::ui {

/// The program's own style, except that a tall scroll bar is drawn a piece of a few dozen pixel lines at a
/// time, each piece into a small picture of what lies under it, then copied back. The raster painter hands
/// every fill of about a hundred pixel lines or more to its thread pool in parts and waits for them; for a
/// scroll bar's few plain fills the wake-ups cost more than the fills.
class BandedPaintStyle final : public QProxyStyle {
  Q_OBJECT

 public:
  /// The one instance for the program's lifetime, or null when the program's style cannot be made twice
  /// (a style of no known name); the scroll bars then keep the program's style.
  static QStyle* Instance();

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override;

 private:
  explicit BandedPaintStyle(QStyle* base);
};

}  // namespace tessel::ui
