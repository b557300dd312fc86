// SPDX-License-Identifier: MIT
#include "mailbox/PriorityIcons.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

#include <array>

namespace tessel::ui {
namespace {

// Paints the arrow pictures for priorities 1 to 5 and keeps them in a static array, so each is
// drawn on its first request and reused afterwards.
constexpr int kIconSize = 16;

QIcon Draw(int priority) {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  // The blank picture still makes a non-null icon, so the cache keeps it too.
  if (priority == 3) return QIcon(pixmap);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool up = priority < 3;
  const int arrows = (priority == 1 || priority == 5) ? 2 : 1;
  painter.setPen(Qt::NoPen);
  painter.setBrush(up ? QColor(200, 30, 30) : QColor(40, 90, 200));
  for (int i = 0; i < arrows; ++i) {
    // Each arrow is 6 high: a pair spans 1 to 7 and 8 to 14, a single one 4 to 10, so both fit the
    // 16 pixels.
    double top = arrows == 1 ? 4 : 1 + i * 7;
    QPolygonF arrow;
    if (up) {
      arrow << QPointF(8, top) << QPointF(14, top + 6) << QPointF(2, top + 6);
    } else {
      arrow << QPointF(2, top) << QPointF(14, top) << QPointF(8, top + 6);
    }
    painter.drawPolygon(arrow);
  }
  return QIcon(pixmap);
}

}  // namespace

QIcon PriorityIcon(int priority) {
  static std::array<QIcon, 5> icons;
  if (priority < 1 || priority > 5) return {};
  QIcon& icon = icons[static_cast<size_t>(priority - 1)];
  if (icon.isNull()) icon = Draw(priority);
  return icon;
}

}  // namespace tessel::ui
