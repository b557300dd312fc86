// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

#include "app/Host.h"

class QLabel;
class QPushButton;

namespace tessel::ui {

/// The progress window of long work: the first line (the message or the counter), the second line (the detail),
/// a bar that shows only once a total is known, and a Stop button. Stop and Escape ask the work to stop; the work
/// sees it at its next test for an interruption.
class CProgressWindow final : public QDialog {
  Q_OBJECT

 public:
  explicit CProgressWindow(QWidget* parent = nullptr);
  ~CProgressWindow() override;

  /// Shows what the progress state holds.
  void Show(const ProgressView& view);
  /// Closes the window, keeping its place when the user moved it.
  void Close();
  /// The percentage the bar shows, -1 while it is hidden.
  int ShownPercent() const;
  /// The Stop button.
  QPushButton* StopButton() const { return stop_; }

 signals:
  /// The user pressed Stop or Escape.
  void stopRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  class Bar;

  QLabel* message_ = nullptr;
  QLabel* detail_ = nullptr;
  Bar* bar_ = nullptr;
  QPushButton* stop_ = nullptr;
  bool placed_ = false;
  bool moved_ = false;
};

}  // namespace tessel::ui
