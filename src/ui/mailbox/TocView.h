// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/ChildWindow.h"
#include "store/TocDoc.h"

class QPushButton;

namespace tessel::ui {

class TocDelegate;
class TocModel;
class TocTable;

/// A mailbox window: the list of a mailbox's summaries over the mailbox's own document, the size button,
/// and the commands that act on the selected messages.
class CTocView final : public QWidget, public ChildWindow, public TocObserver {
  Q_OBJECT

 public:
  explicit CTocView(CTocDoc& toc, QWidget* parent = nullptr);
  ~CTocView() override;

  CTocDoc& Toc() const { return toc_; }
  TocTable* Table() const { return table_; }
  TocModel* Model() const { return model_; }
  QPushButton* SizeButton() const { return sizeButton_; }

  /// The summaries of the selected lines, in list order.
  std::vector<CSummary*> SelectedSummaries() const;
  /// Selects the first message of the unread run at the end of the mailbox and scrolls to the end.
  void SelectFirstNewUnread();
  /// Makes one line the only selected line; -1 clears the selection.
  void SelectLine(int row);
  /// The size button's text and state.
  void RefreshSizeText();
  /// The column widths applied from the table of contents (in average character widths).
  void ApplyColumnWidths();
  /// Shows the lines in another font: their height, their text and the columns' widths follow it.
  void SetListFont(const QFont& font);
  /// Moves (or copies) the selected messages to another mailbox; to the Trash without copying it is Delete.
  void TransferSelected(CTocDoc& target, bool copy);
  /// Opens the neighbour of the first selected message (Alt+arrows).
  void OpenNeighbour(bool forward);
  /// Reply, forward or redirect of every selected message with a recipient added (the recipient menus).
  void AnswerWith(int command, const std::string& recipient);

  WindowKind Kind() const override { return WindowKind::Mailbox; }
  std::optional<QString> OpenWindowFields() const override;
  std::optional<bool> CommandState(int command) override;
  void RunCommand(int command, bool shift) override;

  void SummaryAdded(int index, bool select) override;
  void SummaryRemoved(int index) override;
  void SummariesRemoved(const std::vector<int>& indexes) override;
  void SummaryChanged(int index, int col) override;
  void ListChanged() override;
  void SetRedraw(bool on) override;
  bool IsSelected(int index) const override;
  void SelectOnly(int index) override;

 signals:
  /// The selection changed: the commands' enabling may have changed.
  void SelectionChanged();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void OpenSelected(bool shift);
  void DeleteSelected();
  void Sort(int key, bool descending);
  void Answer(int command, bool shift);
  void SetPriority(int priority);
  void SendImmediately(bool shift);
  void SaveAs();
  void Compact();
  void StoreColumnWidths();
  void DropFrom(const QByteArray& sourcePath, bool copy);
  void ResetKeepingPlace(const std::vector<int>& removed);

  // Whether each line is selected (kSelected), not (0), or only partly, so the selection model must be
  // asked (kAsk); made when first asked after a change, since the store asks line by line.
  static constexpr uint8_t kSelected = 1, kAsk = 2;
  mutable std::vector<uint8_t> selectedLines_;
  mutable bool selectedLinesValid_ = false;

  CTocDoc& toc_;
  TocModel* model_ = nullptr;
  TocTable* table_ = nullptr;
  TocDelegate* delegate_ = nullptr;
  QPushButton* sizeButton_ = nullptr;
  bool attached_ = false;
};

}  // namespace tessel::ui
