// SPDX-License-Identifier: MIT
#include "ActivityFilter.h"

#include <QEvent>

#include "app/MailApp.h"

namespace tessel::ui {

// Sorts events into two kinds, keys and mouse buttons, and notes a matching message number with
// the application. Every event still travels on to its receiver, since the base class filter
// returns false.
bool ActivityFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
      app_.NoteMessage(kFirstKeyMessage);
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      app_.NoteMessage(kFirstMouseButtonMessage);
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tessel::ui
