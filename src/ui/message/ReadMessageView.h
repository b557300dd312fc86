// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <string>

#include "frame/ChildWindow.h"
#include "store/Summary.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QToolBar;
class QToolButton;

namespace tessel::ui {

/// The window of a received message: its priority and subject above the message text, which shows the
/// header lines the user wants (the "Blah Blah Blah" button shows them all) and the message as readable
/// text in UTF-8 (the "Whole" button shows every part as stored); an "Attachment Converted:" line opens its
/// file when double-clicked or when Enter is pressed on it.
class CReadMessageView final : public QWidget, public ChildWindow, public MessageDocument {
  Q_OBJECT

 public:
  CReadMessageView(CSummary& summary, bool showAllHeaders, QWidget* parent = nullptr);
  ~CReadMessageView() override;

  /// False when the message text could not be read (no window is then shown).
  bool Loaded() const { return loaded_; }
  QPlainTextEdit* Text() const { return text_; }
  QLineEdit* SubjectField() const { return subject_; }
  QComboBox* PriorityBox() const { return priority_; }
  QToolButton* HeadersButton() const { return headers_; }
  QToolButton* WholeButton() const { return whole_; }
  /// Shows all header lines or only the wanted ones.
  void SetShowAllHeaders(bool on);
  /// Shows every part of the stored text (HTML as written) or the readable text.
  void SetShowWhole(bool on);
  /// Selects what a search found in the stored text (`offset` and `length` in bytes of the text
  /// ReadMessageText gives): the same bytes, as shown, at the same occurrence in the header or the body, with
  /// all headers and the whole text shown when the readable view hides them. False when they are not shown.
  bool SelectStoredMatch(int64_t offset, int64_t length);
  /// How much taller the window must be for its text field to show `lines` lines (negative: shorter).
  int HeightChangeFor(int lines) const;
  /// The file of the attachment line under the caret, or empty when the line names none.
  QString AttachmentPathAtCaret() const;
  /// Opens the file of the attachment line under the caret; false when the line names none.
  bool OpenAttachmentAtCaret();

  WindowKind Kind() const override { return WindowKind::ReadMessage; }
  std::optional<QString> OpenWindowFields() const override;
  CSummary* WindowSummary() const override { return summary_; }
  std::optional<bool> CommandState(int command) override;
  void RunCommand(int command, bool shift) override;

  bool CanCloseFrame() override { return true; }
  void CloseDocument() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowText();
  bool SelectOccurrence(const QString& needle, int occurrence, bool inBody);
  void StoreSubject();
  void Neighbour(bool forward);
  void SaveAs();
  void Detach();

  CSummary* summary_;
  std::string text_raw_;
  bool showAll_;
  bool showWhole_ = false;
  QString shownSubject_;
  bool loaded_ = false;
  StoredRect openedWith_{};
  QToolBar* toolBar_ = nullptr;
  QComboBox* priority_ = nullptr;
  QLineEdit* subject_ = nullptr;
  QToolButton* headers_ = nullptr;
  QToolButton* whole_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
};

}  // namespace tessel::ui
