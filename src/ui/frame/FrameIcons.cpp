// SPDX-License-Identifier: MIT
#include "frame/FrameIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QApplication>

#include "frame/Commands.h"

namespace tessel::ui {
namespace {

// Paints the toolbar pictures and the main window's icon in code, on a transparent square of 32 by
// 32 pixels. The envelope helper serves both public functions, and the arrow helper serves the
// reply, forward and redirect pictures. All coordinates are pixels in that square, so another icon
// size would need every shape changed. Later shapes cover earlier ones, which makes the order of
// the drawing calls matter.
constexpr int kIconSize = 32;

// The flap's tip lies at 55 percent of the height: an envelope with its top at 8 and a height of
// 18 has it at 17.9. The brush is switched off first, because a painter fills even an open path.
// It stays off for the caller.
void DrawEnvelope(QPainter& p, const QRectF& r, const QColor& paper) {
  p.setPen(QPen(QColor(60, 60, 60), 1.5));
  p.setBrush(paper);
  p.drawRect(r);
  QPainterPath flap;
  flap.moveTo(r.topLeft());
  flap.lineTo(r.center().x(), r.top() + r.height() * 0.55);
  flap.lineTo(r.topRight());
  p.setBrush(Qt::NoBrush);
  p.drawPath(flap);
}

// The right arrow is the left one mirrored about x = 16, so each pair of x values adds up to 32,
// as 26 and 6 do. The brush is not set here: the curve stays an outline because DrawEnvelope ran
// before and left no brush.
void DrawArrow(QPainter& p, bool left, const QColor& color) {
  p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath path;
  if (left) {
    path.moveTo(26, 24);
    path.cubicTo(26, 14, 18, 10, 8, 10);
    path.moveTo(13, 5);
    path.lineTo(8, 10);
    path.lineTo(13, 15);
  } else {
    path.moveTo(6, 24);
    path.cubicTo(6, 14, 14, 10, 24, 10);
    path.moveTo(19, 5);
    path.lineTo(24, 10);
    path.lineTo(19, 15);
  }
  p.drawPath(path);
}

}  // namespace

QIcon ToolbarIcon(int command) {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (command) {
    case cmd::Delete: {
      p.setPen(QPen(QColor(70, 70, 70), 1.5));
      p.setBrush(QColor(190, 190, 200));
      p.drawRect(QRectF(9, 9, 14, 19));
      p.drawRect(QRectF(6, 5, 20, 4));
      for (int x : {13, 16, 19}) p.drawLine(x, 12, x, 25);
      break;
    }
    case cmd::NewMessage:
      DrawEnvelope(p, QRectF(3, 8, 26, 18), QColor(255, 250, 220));
      p.setPen(QPen(QColor(0, 130, 0), 3));
      p.drawLine(24, 2, 24, 12);
      p.drawLine(19, 7, 29, 7);
      break;
    case cmd::Reply:
      DrawEnvelope(p, QRectF(3, 14, 22, 15), QColor(230, 240, 255));
      DrawArrow(p, true, QColor(0, 90, 200));
      break;
    case cmd::Forward:
      DrawEnvelope(p, QRectF(7, 14, 22, 15), QColor(230, 240, 255));
      DrawArrow(p, false, QColor(0, 140, 60));
      break;
    case cmd::Redirect:
      DrawEnvelope(p, QRectF(7, 14, 22, 15), QColor(230, 240, 255));
      DrawArrow(p, false, QColor(200, 90, 0));
      break;
    case cmd::Nicknames:
      p.setPen(QPen(QColor(60, 60, 60), 1.5));
      p.setBrush(QColor(200, 60, 60));
      p.drawRoundedRect(QRectF(6, 3, 20, 26), 2, 2);
      p.setBrush(QColor(255, 255, 255));
      p.drawRect(QRectF(10, 8, 12, 6));
      break;
    case cmd::Print:
      p.setPen(QPen(QColor(60, 60, 60), 1.5));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(9, 3, 14, 10));
      p.setBrush(QColor(150, 150, 160));
      p.drawRoundedRect(QRectF(3, 12, 26, 11), 2, 2);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(9, 20, 14, 9));
      break;
    // Any other command gets a fully transparent icon, not a null one.
    default:
      break;
  }
  return QIcon(pixmap);
}

QIcon MainWindowIcon(bool newMail, bool queued) {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  DrawEnvelope(p, QRectF(2, 7, 28, 19), newMail ? QColor(255, 236, 140) : QColor(235, 235, 235));
  if (newMail) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 30, 30));
    p.drawEllipse(QRectF(20, 1, 11, 11));
  }
  // The mark sits along the bottom edge, mostly under the envelope, which ends at y = 26. The
  // new-mail dot is in the top right corner, so both can be seen together.
  if (queued) {
    p.setPen(QPen(QColor(0, 100, 200), 2.5));
    p.drawLine(4, 29, 16, 29);
    p.drawLine(12, 25, 16, 29);
  }
  return QIcon(pixmap);
}

}  // namespace tessel::ui
