// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include "lookup/Lookup.h"
#include "frame/ChildWindow.h"

class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QPlainTextEdit;
class QPushButton;

namespace tessel::ui {

/// The lookup window: a server and a command, the Ph and Finger buttons, and the answer in a read-only area.
class CLookupView final : public QWidget, public ChildWindow {
  Q_OBJECT

 public:
  explicit CLookupView(QWidget* parent = nullptr);

  /// Opens the Ph window in the client area, or brings the open one to the front.
  static QMdiSubWindow* OpenOrActivate(QMdiArea& area);
  /// The open Ph window of a client area, or null.
  static CLookupView* Find(const QMdiArea& area);

  /// A press of the Ph or the Finger button.
  void RunLookup(LookupKind kind);

  WindowKind Kind() const override { return WindowKind::Ph; }
  /// The answer shown, as one text.
  QString Output() const;

  QLineEdit* Server() const { return server_; }
  QLineEdit* Command() const { return command_; }
  QPushButton* PhButton() const { return ph_; }
  QPushButton* FingerButton() const { return finger_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  /// A window whose lookup is still running stays open: the answer is still being written into it.
  void closeEvent(QCloseEvent* event) override;

 private:
  void MakeDefault(QPushButton* button);
  void LayOut();

  QLabel* serverLabel_ = nullptr;
  QLineEdit* server_ = nullptr;
  QLabel* commandLabel_ = nullptr;
  QLineEdit* command_ = nullptr;
  QPlainTextEdit* output_ = nullptr;
  QPushButton* ph_ = nullptr;
  QPushButton* finger_ = nullptr;
  bool busy_ = false;
};

}  // namespace tessel::ui
