// SPDX-License-Identifier: MIT
#pragma once

// Helpers for driving windows in the tests: answering the next modal dialog, grabbing a window.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <string>

namespace tessel::ui::test {

/// Runs `answer` on the next modal dialog that opens (one not answered before), from inside its event loop.
inline void WhenDialog(std::function<void(QDialog&)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->property("tesselAnswered").toBool()) return;
    dialog->setProperty("tesselAnswered", true);
    timer->stop();
    timer->deleteLater();
    answer(*dialog);
  });
  timer->start();
}

/// The child widget with this text (a button's or a check box's), or null.
template <class W>
W* ChildWithText(QWidget& parent, const QString& text) {
  for (W* w : parent.findChildren<W*>())
    if (w->text() == text) return w;
  return nullptr;
}

/// With TESSEL_SCREENSHOT_DIR set, saves a picture of the widget there as NAME.png.
inline void Screenshot(QWidget& widget, const std::string& name) {
  const char* dir = std::getenv("TESSEL_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  QDir().mkpath(dir);
  widget.grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

}  // namespace tessel::ui::test
