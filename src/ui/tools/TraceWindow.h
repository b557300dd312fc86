// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextEdit>

#include <string_view>
#include "frame/ChildWindow.h"

class QMdiArea;
class QMdiSubWindow;

namespace tessel::ui {

/// The trace window: a read-only text of the escaped lines the log passes on while a connection is watched, never
/// longer than the line limit `NumberofTraceLines` read when it opened. At most one exists.
class CTraceWindow final : public QPlainTextEdit, public ChildWindow {
  Q_OBJECT

 public:
  explicit CTraceWindow(QWidget* parent = nullptr);

  /// Adds a line: the text escaped as the log escapes it; the first line goes when the limit is passed.
  void AppendTrace(std::string_view text);
  /// The line limit.
  int LineLimit() const { return limit_; }

  WindowKind Kind() const override { return WindowKind::Trace; }

  /// Opens the trace window in the client area, or brings the open one to the front.
  static QMdiSubWindow* OpenOrActivate(QMdiArea& area);
  /// The open trace window, or null.
  static CTraceWindow* Find(const QMdiArea& area);
  /// Lets the log open and fill the trace window of this client area.
  static void InstallTraceHooks(QMdiArea& area);

 private:
  int limit_;
};

}  // namespace tessel::ui
