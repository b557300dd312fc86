// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

namespace tessel {
class CSummary;
}

class QLineEdit;
class QRadioButton;

namespace tessel::ui {

/// "Change Queueing": when a composition is sent. OK applies the choice; a time the queue refuses keeps the
/// dialog open.
class ChangeQueueingDialog final : public QDialog {
  Q_OBJECT

 public:
  ChangeQueueingDialog(CSummary& summary, QWidget* parent);

  void accept() override;

 private:
  CSummary& summary_;
  QRadioButton* choices_[4] = {};
  QLineEdit* time_ = nullptr;
  QLineEdit* date_ = nullptr;
};

}  // namespace tessel::ui
