// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

#include <optional>

class QFontComboBox;
class QLabel;
class QSpinBox;

namespace tessel::ui {

/// A face and a whole point size.
struct FontChoice {
  QString face;
  int points = 0;
};

/// The font chooser of the settings dialog's font buttons: a face, a size from 6 to 72 points and a sample of the
/// program's name; no style choice, since the fonts are always drawn in their normal weight.
class CFontChooser final : public QDialog {
  Q_OBJECT

 public:
  /// Smallest and largest size offered.
  static constexpr int kSmallestPoints = 6;
  static constexpr int kLargestPoints = 72;
  /// The size taken when the stored one is 0 or less.
  static constexpr int kFallbackPoints = 10;

  CFontChooser(QWidget* parent, const FontChoice& start);
  /// The face and size chosen so far.
  FontChoice Choice() const;

  /// Runs the chooser; none when the user cancelled.
  static std::optional<FontChoice> Ask(QWidget* parent, const FontChoice& start);

 private:
  void UpdateSample();

  QFontComboBox* face_ = nullptr;
  QSpinBox* size_ = nullptr;
  QLabel* sample_ = nullptr;
};

}  // namespace tessel::ui
