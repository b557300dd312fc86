// SPDX-License-Identifier: MIT
#include "mailbox/BandedPaintStyle.h"

#include <QApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace tessel::ui {
namespace {

// The painter splits fills of 96 pixel lines or more; a piece of 64 stays whole on the painting thread.
constexpr int kPiece = 64;
constexpr int kOverhang = 8;

}  // namespace

BandedPaintStyle::BandedPaintStyle(QStyle* base) : QProxyStyle(base) {}

QStyle* BandedPaintStyle::Instance() {
  // Widgets keep their style until they are gone, so the instance lives as long as the program.
  // The pieces are known to look the same as the whole bar in the program's default style only.
  static QStyle* const instance = []() -> QStyle* {
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) return nullptr;
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    return base ? new BandedPaintStyle(base) : nullptr;
  }();
  return instance;
}

void BandedPaintStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const {
  // The style draws a little past the bar's edges, where the painter's clip may still let it show.
  const QRect area = option->rect.adjusted(-kOverhang, -kOverhang, kOverhang, kOverhang);
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  QPaintEngine* engine = painter->paintEngine();
  QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
  // Only a standing bar gains (a lying one is drawn through a picture of the style's own); only a picture
  // can be read back, and only a plain shift maps the bar onto it pixel for pixel.
  if (control != CC_ScrollBar || !bar || bar->orientation != Qt::Vertical || area.height() < 2 * kPiece ||
      !device || device->devType() != QInternal::Image || painter->deviceTransform().type() > QTransform::TxTranslate)
    return QProxyStyle::drawComplexControl(control, option, painter, widget);
  const QImage& target = *static_cast<QImage*>(device);
  const QTransform toDevice = painter->deviceTransform();
  for (int top = area.top(); top <= area.bottom(); top += kPiece) {
    const QRect piece = QRect(area.left(), top, area.width(), kPiece).intersected(area);
    const QRect onDevice = toDevice.mapRect(piece).intersected(target.rect());
    if (onDevice.isEmpty()) continue;
    // The piece starts as what lies under it, so that it ends as the whole bar would leave it.
    QImage picture = target.copy(onDevice);
    {
      QPainter inPiece(&picture);
      inPiece.setRenderHints(painter->renderHints());
      inPiece.setTransform(toDevice * QTransform::fromTranslate(-onDevice.left(), -onDevice.top()));
      QProxyStyle::drawComplexControl(control, option, &inPiece, widget);
    }
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(toDevice.inverted().map(onDevice.topLeft()), picture);
    painter->restore();
  }
}

}  // namespace tessel::ui
