// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <array>

#include "frame/ChildWindow.h"
#include "send/CompMessageDoc.h"

class QAction;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolBar;

namespace tessel::ui {

/// The window of an outgoing message: the toolbar with priority, signature, encoding, the five option buttons
/// and the Send/Queue button; the six header fields; the body. The document is the core's composition, which
/// reads its texts from these fields while the window is open.
class CCompMessageView final : public QWidget, public ChildWindow, public CompositionWindow {
  Q_OBJECT

 public:
  explicit CCompMessageView(CCompMessageDoc& doc, QWidget* parent = nullptr);
  ~CCompMessageView() override;

  CCompMessageDoc* Document() const { return doc_; }
  QLineEdit* Field(HeaderField field) const { return fields_[static_cast<size_t>(field)]; }
  QPlainTextEdit* Body() const { return body_; }
  QPushButton* SendButton() const { return send_; }
  QAction* OptionButton(int command) const;

  WindowKind Kind() const override { return WindowKind::Composition; }
  std::optional<QString> OpenWindowFields() const override;
  bool CanClose() override;
  CSummary* WindowSummary() const override { return doc_ ? doc_->m_Sum : nullptr; }
  bool IsDocumentModified() const override { return doc_ && doc_->IsModified(); }
  bool SaveDocument() override;
  std::optional<bool> CommandState(int command) override;
  void RunCommand(int command, bool shift) override;

  std::string GetHeader(HeaderField field) const override;
  void SetHeader(HeaderField field, std::string_view text) override;
  std::string GetBody() const override;
  void SetBody(std::string_view text) override;
  ToolbarState GetToolbar() const override;
  void SetToolbar(const ToolbarState& state) override;
  void SetTitle(std::string_view title) override;
  void Close() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildToolBar();
  void BuildForm(QGridLayout* grid);
  void Changed();
  void PressSend(bool shift);
  void ChangeQueueing();
  void AttachFile();
  void OpenAttachments();
  void SelectAttachmentAtCaret();
  /// Yes saves, No drops the changes, Cancel keeps the window: false for Cancel or a failed save.
  bool AskToSave();
  void Discard();

  CCompMessageDoc* doc_;
  QToolBar* toolBar_ = nullptr;
  QComboBox* priority_ = nullptr;
  QComboBox* signature_ = nullptr;
  QComboBox* encoding_ = nullptr;
  std::array<QAction*, 5> options_{};
  QPushButton* send_ = nullptr;
  std::array<QLineEdit*, kNumHeaders> fields_{};
  QPlainTextEdit* body_ = nullptr;
  bool loading_ = false;
  bool closingQuietly_ = false;
  bool answered_ = false;
};

}  // namespace tessel::ui
