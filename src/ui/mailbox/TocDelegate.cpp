// SPDX-License-Identifier: MIT
#include "mailbox/TocDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "mailbox/TocModel.h"

namespace tessel::ui {
namespace {

Qt::Alignment ColumnAlignment(int column) {
  if (column == TocModel::Status) return Qt::AlignHCenter;
  if (column == TocModel::Size) return Qt::AlignRight;
  return Qt::AlignLeft;
}

}  // namespace

TocDelegate::TocDelegate(const QFont& font, int lineHeight, QObject* parent)
    : QStyledItemDelegate(parent), font_(font), metrics_(font), lineHeight_(lineHeight) {}

void TocDelegate::SetFont(const QFont& font, int lineHeight) {
  font_ = font;
  metrics_ = QFontMetrics(font);
  lineHeight_ = lineHeight;
}

QSize TocDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), lineHeight_};
}

void TocDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The pictures have no text, and one cell at most has the focus frame: the toolkit draws those as it
  // always has.
  if (index.column() == TocModel::Priority || (option.state & QStyle::State_HasFocus))
    return QStyledItemDelegate::paint(painter, option, index);

  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  QPalette::ColorGroup group = QPalette::Disabled;
  if (option.state & QStyle::State_Enabled)
    group = (option.state & QStyle::State_Active) ? QPalette::Normal : QPalette::Inactive;
  const bool selected = option.state & QStyle::State_Selected;
  // A selected line is filled from edge to edge, as the style fills it.
  if (selected) painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));

  const QString text = index.data(Qt::DisplayRole).toString();
  if (!text.isEmpty()) {
    // The same margin the toolkit keeps on both sides of a cell's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = option.rect.adjusted(margin, 0, -margin, 0);
    const QString shown = metrics_.elidedText(text, Qt::ElideRight, area.width());
    const Qt::Alignment align = ColumnAlignment(index.column());
    // Centred and right-aligned text lands on the fraction of a pixel where the toolkit would put it. Elided
    // text fits its cell, except a single character, which is never elided; so left-aligned text of more
    // than one character needs no measuring (each measure shapes the text again).
    const qreal width = align == Qt::AlignLeft && shown.size() > 1 ? 0 : QFontMetricsF(font_).horizontalAdvance(shown);
    qreal x = area.left();
    if (align == Qt::AlignRight) x = area.left() + area.width() - width;
    if (align == Qt::AlignHCenter) x = area.left() + (area.width() - width) / 2;
    const int y = area.top() + (area.height() - metrics_.height()) / 2 + metrics_.ascent();
    painter->save();
    painter->setFont(font_);
    painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    if (width > area.width()) painter->setClipRect(area, Qt::IntersectClip);
    painter->drawText(QPointF(x, y), shown);
    painter->restore();
  }
}

}  // namespace tessel::ui
