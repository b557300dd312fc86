// SPDX-License-Identifier: MIT
#include "mailbox/TocTable.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>

#include "mailbox/BandedPaintStyle.h"
#include "mailbox/TocModel.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"

namespace tessel::ui {
namespace {

// Turns raw key, mouse and drag events on a message list into signals and leaves the work to
// whoever is connected. The key and double-click handlers either emit and return or hand the event
// to QTableView, so built-in navigation keeps working. The three drag handlers share one test: the
// data must carry the model's mime type and come from another widget, so a list refuses its own
// rows. The test is repeated because Qt delivers enter, move and drop as separate events.
bool FromOtherList(const QDropEvent* event, const QObject* self) {
  return event->mimeData()->hasFormat(QString::fromLatin1(TocModel::kMimeType)) && event->source() != self;
}

}  // namespace

TocTable::TocTable(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setShowGrid(true);
  setWordWrap(false);
  setTabKeyNavigation(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  if (QStyle* banded = BandedPaintStyle::Instance()) verticalScrollBar()->setStyle(banded);
}

void TocTable::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  // Ctrl together with Alt does not count as Alt, because Windows reports AltGr as that pair.
  const bool alt = (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier);
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      emit OpenRequested(mods & Qt::ShiftModifier);
      return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      // Any modifier but the keypad flag sends the key on to QTableView, so Shift+Delete emits
      // nothing here.
      if (mods & ~(Qt::KeypadModifier)) break;
      emit DeleteRequested();
      return;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
      if (alt && GetIniShort(setting::AltArrows)) {
        emit NeighbourRequested(event->key() == Qt::Key_Right || event->key() == Qt::Key_Down);
        return;
      }
      break;
    default:
      break;
  }
  QTableView::keyPressEvent(event);
}

void TocTable::mouseDoubleClickEvent(QMouseEvent* event) {
  if (indexAt(event->position().toPoint()).isValid()) {
    emit OpenRequested(event->modifiers() & Qt::ShiftModifier);
    return;
  }
  QTableView::mouseDoubleClickEvent(event);
}

void TocTable::dragEnterEvent(QDragEnterEvent* event) {
  if (FromOtherList(event, this)) {
    event->acceptProposedAction();
    return;
  }
  event->ignore();
}

void TocTable::dragMoveEvent(QDragMoveEvent* event) {
  if (FromOtherList(event, this)) {
    event->acceptProposedAction();
    return;
  }
  event->ignore();
}

void TocTable::dropEvent(QDropEvent* event) {
  if (!FromOtherList(event, this)) {
    event->ignore();
    return;
  }
  // Either modifier asks for a copy. The choice travels in the signal, since the drop action set
  // below is the same for both.
  const bool copy = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
  QByteArray source = event->mimeData()->data(QString::fromLatin1(TocModel::kMimeType));
  // The transfer takes the summaries itself; the dragging side must not remove any rows.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  emit MessagesDropped(source, copy);
}

}  // namespace tessel::ui
