// SPDX-License-Identifier: MIT
#pragma once

#include <QTableView>

namespace tessel::ui {

/// The message list of a mailbox window: one fixed-height line per summary, multiple selection, the
/// list's keys, and messages dragged in from another mailbox's list.
class TocTable final : public QTableView {
  Q_OBJECT

 public:
  explicit TocTable(QWidget* parent);

 signals:
  /// Enter, Space or a double-click: open the selected messages.
  void OpenRequested(bool shift);
  /// Delete or Backspace.
  void DeleteRequested();
  /// Alt+arrows: the next (true) or previous message.
  void NeighbourRequested(bool forward);
  /// Messages of the mailbox with this file were dropped here; `copy` with Shift or Ctrl held.
  void MessagesDropped(const QByteArray& sourcePath, bool copy);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

}  // namespace tessel::ui
