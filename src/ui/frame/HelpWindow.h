// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include "frame/ChildWindow.h"

class QLineEdit;
class QPlainTextEdit;

namespace tessel::ui {

/// The help window: the program's own guide (its README) as read-only text, with a search field.
class HelpWindow final : public QWidget, public ChildWindow {
  Q_OBJECT

 public:
  explicit HelpWindow(QWidget* parent = nullptr);

  /// Puts the focus into the search field.
  void FocusSearch();
  QPlainTextEdit* Text() const { return text_; }

  WindowKind Kind() const override { return WindowKind::TextFile; }
  std::optional<QString> OpenWindowFields() const override { return std::nullopt; }

  /// The guide's file: beside the program, else in the source tree it was built from.
  static QString GuidePath();

 private:
  QPlainTextEdit* text_ = nullptr;
  QLineEdit* search_ = nullptr;
};

}  // namespace tessel::ui
