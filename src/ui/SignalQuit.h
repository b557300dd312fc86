// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace tessel::ui {

/// Turns SIGINT and SIGTERM into closing the main window, so that a program stopped from outside still writes
/// its mailboxes and settings on the way out.
class SignalQuit final : public QObject {
 public:
  /// window is closed when a signal arrives; the handlers stay installed for the life of the object.
  explicit SignalQuit(QWidget* window);
  ~SignalQuit() override;

 private:
  QWidget* window_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tessel::ui
