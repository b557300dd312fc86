// SPDX-License-Identifier: MIT
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "nicknames/NicknameExpansion.h"

namespace tessel::ui {

/// The text-edit field that has the keyboard focus (a one-line or a multi-line field), as the Edit commands
/// see it. The core sees the text as a composition keeps it (FromTyped: Latin-1 when every character fits, else
/// UTF-8), and its byte offsets are turned into the widget's UTF-16 positions and back.
class EditField final : public TextField {
 public:
  /// The field with the focus, or an invalid one when the focus is not in a text field.
  static EditField Focused();
  explicit EditField(QWidget* widget);

  bool Valid() const { return widget_ != nullptr; }
  QWidget* Widget() const { return widget_; }
  bool Editable() const;
  bool HasSelection() const;
  QString SelectedText() const;
  bool CanUndo() const;
  void Undo();
  void Cut();
  void Copy();
  void Paste();
  void DeleteSelection();
  /// Selects the whole text without scrolling it.
  void SelectAllText();
  /// Replaces the selection with a text of the toolkit's.
  void Replace(const QString& text);
  /// The text of the caret's line before the caret.
  QString TextBeforeCaret() const;

  std::string Text() const override;
  size_t SelectionStart() const override;
  size_t SelectionEnd() const override;
  void SetSelection(size_t start, size_t end) override;
  void ReplaceSelection(std::string_view text) override;

 private:
  QString WholeText() const;
  /// The selection's start or end (the caret without a selection), in UTF-16 units.
  int SelectionPosition(bool end) const;

  QPointer<QWidget> widget_;
};

}  // namespace tessel::ui
