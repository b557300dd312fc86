// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractTableModel>
#include <QFont>

namespace tessel {
class CTocDoc;
class CSummary;
}

namespace tessel::ui {

/// A mailbox's list as the table shows it: every answer is read from the mailbox's summaries when asked, so
/// no line is copied. The mailbox window tells it of the store's changes.
class TocModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  /// Columns left to right; the attachment and label columns are always collapsed.
  enum Column { Status = 0, Priority, Attachment, Label, Who, Date, Size, Subject, kColumns };
  /// Drag data: the source mailbox's file path.
  static constexpr const char* kMimeType = "application/x-tessel-messages";

  TocModel(CTocDoc& toc, QObject* parent);

  CTocDoc& Toc() const { return toc_; }
  /// The summary of a row, or null.
  CSummary* SummaryAt(int row) const;
  void SetFont(const QFont& font) { font_ = font; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction; }
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }

  /// The store's notices, made the model's signals. They come after the change, so rows are announced
  /// as already there (or gone).
  void Added(int row);
  void Removed(int row);
  /// The lines `first` to `last` went in one change.
  void Removed(int first, int last);
  void Changed(int row, int column);
  void Reset();

  /// The status mark: a letter, or a filled circle for unread and sendable messages.
  static QString StatusMark(int status);
  /// The size column: kilobytes plus one, as "%2d".
  static QString SizeText(int32_t length);

 private:
  CTocDoc& toc_;
  QFont font_;
};

}  // namespace tessel::ui
