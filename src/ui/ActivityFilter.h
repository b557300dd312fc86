// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace tessel {
class CMailApp;
}

namespace tessel::ui {

/// Hands every key and mouse-button event of the program to the application object, which counts them as user
/// activity for the idle work.
class ActivityFilter final : public QObject {
  Q_OBJECT

 public:
  explicit ActivityFilter(CMailApp& app) : app_(app) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CMailApp& app_;
};

}  // namespace tessel::ui
