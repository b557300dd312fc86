// SPDX-License-Identifier: MIT
#pragma once

#include <QFontMetrics>
#include <QStyledItemDelegate>

namespace tessel::ui {

/// Draws the mailbox list's cells: each text cell as one elided line from the list font's metrics, without
/// the toolkit's per-cell text layout; the priority pictures as the toolkit draws them. Every line has the
/// same height, so nothing is measured per line.
class TocDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  /// `font` is the list's font; `lineHeight` the fixed height of every line.
  TocDelegate(const QFont& font, int lineHeight, QObject* parent);

  /// A new list font and line height (the screen font changed).
  void SetFont(const QFont& font, int lineHeight);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QFont font_;
  QFontMetrics metrics_;
  int lineHeight_;
};

}  // namespace tessel::ui
