// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <string>
#include <vector>

#include "mailbox/BandedPaintStyle.h"

namespace tessel::ui {
namespace {

// The bar drawn at an offset into a picture of the window's colour, as a window's picture holds it.
QImage Drawn(const QStyle& style, const QStyleOptionSlider& option) {
  QImage image(option.rect.size() + QSize(40, 30), QImage::Format_RGB32);
  image.fill(QApplication::palette().window().color());
  QPainter painter(&image);
  painter.translate(25, 10);
  style.drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, nullptr);
  return image;
}

// The scroll bar drawn in pieces must be the one the program's style draws whole, pixel for pixel, in
// every state a user can see it in.
TEST(BandedPaintStyleTest, ALongScrollBarLooksAsTheProgramsStyleDrawsIt) {
  QStyle* banded = BandedPaintStyle::Instance();
  ASSERT_NE(banded, nullptr);
  struct Row {
    std::string name;
    Qt::Orientation orientation;
    QStyle::SubControls active;
    QStyle::State state;
    int value;
  };
  const std::vector<Row> rows = {
      {"vertical at the end", Qt::Vertical, QStyle::SC_None, QStyle::State_Enabled, 100},
      {"vertical at the start", Qt::Vertical, QStyle::SC_None, QStyle::State_Enabled, 0},
      {"vertical, slider under the mouse", Qt::Vertical, QStyle::SC_ScrollBarSlider,
       QStyle::State_Enabled | QStyle::State_MouseOver, 50},
      {"vertical, slider held", Qt::Vertical, QStyle::SC_ScrollBarSlider,
       QStyle::State_Enabled | QStyle::State_Sunken, 50},
      {"vertical, arrow held", Qt::Vertical, QStyle::SC_ScrollBarAddLine,
       QStyle::State_Enabled | QStyle::State_Sunken, 50},
      {"vertical, page held", Qt::Vertical, QStyle::SC_ScrollBarAddPage,
       QStyle::State_Enabled | QStyle::State_Sunken, 50},
      {"vertical, disabled", Qt::Vertical, QStyle::SC_None, QStyle::State_None, 0},
      {"horizontal", Qt::Horizontal, QStyle::SC_None, QStyle::State_Enabled | QStyle::State_Horizontal, 0},
      {"horizontal, slider under the mouse", Qt::Horizontal, QStyle::SC_ScrollBarSlider,
       QStyle::State_Enabled | QStyle::State_Horizontal | QStyle::State_MouseOver, 30},

  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QStyleOptionSlider option;
    option.orientation = row.orientation;
    option.rect = row.orientation == Qt::Vertical ? QRect(0, 0, 14, 583) : QRect(0, 0, 392, 14);
    option.palette = QApplication::palette();
    option.state = row.state;
    option.subControls = QStyle::SC_All;
    option.activeSubControls = row.active;
    option.maximum = 100;
    option.pageStep = 10;
    option.singleStep = 1;
    option.sliderPosition = option.sliderValue = row.value;
    EXPECT_EQ(Drawn(*QApplication::style(), option), Drawn(*banded, option));
  }
}

// A bar inside a window, drawn through the window's own painting into a picture, as it reaches the screen.
TEST(BandedPaintStyleTest, AScrollBarInAWindowLooksTheSame) {
  QStyle* banded = BandedPaintStyle::Instance();
  ASSERT_NE(banded, nullptr);
  QWidget window;
  window.resize(120, 700);
  auto* bar = new QScrollBar(Qt::Vertical, &window);
  bar->setGeometry(37, 21, 14, 583);
  bar->setRange(0, 1000);
  bar->setValue(700);
  const auto drawn = [&window] {
    QImage image(window.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    window.render(&image);
    return image;
  };
  const QImage whole = drawn();
  bar->setStyle(banded);
  EXPECT_EQ(drawn(), whole);
}

}  // namespace
}  // namespace tessel::ui
