// SPDX-License-Identifier: MIT
#include "Splash.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>

#include "UiStrings.h"
#include "settings/StringTable.h"

namespace tessel::ui {
namespace {

// Draws the splash picture in code and holds it on screen in a QSplashScreen until the main window
// takes over. Show runs the event loop once so that the picture appears while start-up work keeps
// the loop waiting; Close before Show does nothing.
constexpr int kWidth = 360;
constexpr int kHeight = 160;
constexpr int kTitlePointSize = 28;
constexpr int kBorder = 2;

QString Text(int id) {
  std::string_view text = LoadString(id);
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QPixmap SplashPicture() {
  QPixmap picture(kWidth, kHeight);
  picture.fill(QColor(0x1f, 0x3a, 0x5f));
  QPainter painter(&picture);
  painter.setPen(QPen(QColor(0xf0, 0xc0, 0x40), kBorder));
  painter.drawRect(picture.rect().adjusted(kBorder, kBorder, -kBorder, -kBorder));
  QFont title = painter.font();
  title.setPointSize(kTitlePointSize);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(Qt::white);
  // The title is centred in the top 120 of 160 pixels, the version line in the lower 80, so their
  // middles lie near 60 and 120.
  painter.drawText(picture.rect().adjusted(0, 0, 0, -kHeight / 4), Qt::AlignCenter, Text(str::ProgramName));
  QFont small = painter.font();
  // Integer division: 28 / 3 gives 9 points.
  small.setPointSize(small.pointSize() / 3);
  small.setBold(false);
  painter.setFont(small);
  painter.drawText(picture.rect().adjusted(0, kHeight / 2, 0, 0), Qt::AlignCenter,
                   Text(str::VersionLine).arg(QCoreApplication::applicationVersion()));
  return picture;
}

}  // namespace

Splash::Splash() = default;
Splash::~Splash() = default;

void Splash::Show() {
  screen_ = std::make_unique<QSplashScreen>(SplashPicture());
  screen_->show();
  QCoreApplication::processEvents();
}

void Splash::Close(QWidget* window) {
  if (!screen_) return;
  if (window) {
    // finish() waits for the window to appear, so the splash can be destroyed right after it.
    screen_->finish(window);
  } else {
    screen_->close();
  }
  screen_.reset();
}

}  // namespace tessel::ui
