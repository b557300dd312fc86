// SPDX-License-Identifier: MIT
#include "frame/EditField.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

#include "frame/CoreText.h"

namespace tessel::ui {
namespace {

// Gives the Edit commands one interface over a one-line or a multi-line Qt text field. The
// constructor keeps the widget only when it is one of these two kinds; otherwise, or once the
// widget has been deleted, queries return false, empty or 0 and actions do nothing. Each method
// tries the two casts in turn, and a widget matches at most one of them. The methods near the end
// that take or return byte offsets fetch the whole text and convert between offsets in the core's
// form and UTF-16 positions in the widget.
QLineEdit* Line(QWidget* w) { return qobject_cast<QLineEdit*>(w); }
QPlainTextEdit* Plain(QWidget* w) { return qobject_cast<QPlainTextEdit*>(w); }

bool ClipboardHasText() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  return data && data->hasText();
}

}  // namespace

EditField EditField::Focused() { return EditField(QApplication::focusWidget()); }

EditField::EditField(QWidget* widget) {
  if (Line(widget) || Plain(widget)) widget_ = widget;
}

bool EditField::Editable() const {
  if (QLineEdit* line = Line(widget_)) return !line->isReadOnly();
  if (QPlainTextEdit* plain = Plain(widget_)) return !plain->isReadOnly();
  return false;
}

bool EditField::HasSelection() const {
  if (QLineEdit* line = Line(widget_)) return line->hasSelectedText();
  if (QPlainTextEdit* plain = Plain(widget_)) return plain->textCursor().hasSelection();
  return false;
}

// Qt marks the breaks between paragraphs in a multi-line selection with U+2029. They become '\n'
// here, so callers can test for and wrap ordinary lines.
QString EditField::SelectedText() const {
  if (QLineEdit* line = Line(widget_)) return line->selectedText();
  if (QPlainTextEdit* plain = Plain(widget_))
    return plain->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n');
  return {};
}

bool EditField::CanUndo() const {
  if (QLineEdit* line = Line(widget_)) return line->isUndoAvailable() && !line->isReadOnly();
  if (QPlainTextEdit* plain = Plain(widget_)) return plain->document()->isUndoAvailable() && !plain->isReadOnly();
  return false;
}

void EditField::Undo() {
  if (QLineEdit* line = Line(widget_)) line->undo();
  if (QPlainTextEdit* plain = Plain(widget_)) plain->undo();
}

void EditField::Cut() {
  if (QLineEdit* line = Line(widget_)) line->cut();
  if (QPlainTextEdit* plain = Plain(widget_)) plain->cut();
}

void EditField::Copy() {
  if (QLineEdit* line = Line(widget_)) line->copy();
  if (QPlainTextEdit* plain = Plain(widget_)) plain->copy();
}

void EditField::Paste() {
  if (!ClipboardHasText()) return;
  if (QLineEdit* line = Line(widget_)) line->paste();
  if (QPlainTextEdit* plain = Plain(widget_)) plain->paste();
}

void EditField::DeleteSelection() {
  // QLineEdit::del removes the character after the caret when nothing is selected, while the
  // multi-line branch does nothing then. Callers should check HasSelection first, as the frame
  // does before it enables Clear.
  if (QLineEdit* line = Line(widget_)) line->del();
  if (QPlainTextEdit* plain = Plain(widget_)) plain->textCursor().removeSelectedText();
}

void EditField::SelectAllText() {
  if (QLineEdit* line = Line(widget_)) line->selectAll();
  if (QPlainTextEdit* plain = Plain(widget_)) {
    // Selecting everything moves the caret to the end and can scroll the view there, so the scroll
    // value is put back afterwards.
    int scroll = plain->verticalScrollBar()->value();
    plain->selectAll();
    plain->verticalScrollBar()->setValue(scroll);
  }
}

void EditField::Replace(const QString& text) {
  if (QLineEdit* line = Line(widget_)) line->insert(text);
  if (QPlainTextEdit* plain = Plain(widget_)) plain->insertPlainText(text);
}

QString EditField::TextBeforeCaret() const {
  if (QLineEdit* line = Line(widget_)) return line->text().left(line->cursorPosition());
  if (QPlainTextEdit* plain = Plain(widget_)) {
    QTextCursor cursor = plain->textCursor();
    // A block is a whole paragraph, so text that is only wrapped on the screen counts as one line
    // here.
    return cursor.block().text().left(cursor.positionInBlock());
  }
  return {};
}

QString EditField::WholeText() const {
  if (QLineEdit* line = Line(widget_)) return line->text();
  if (QPlainTextEdit* plain = Plain(widget_)) return plain->toPlainText();
  return {};
}

int EditField::SelectionPosition(bool end) const {
  if (QLineEdit* line = Line(widget_)) {
    // QLineEdit reports -1 as the selection start when nothing is selected, so the caret stands in
    // for both ends. A text cursor already gives its own position in that case.
    if (!line->hasSelectedText()) return line->cursorPosition();
    return end ? line->selectionEnd() : line->selectionStart();
  }
  if (QPlainTextEdit* plain = Plain(widget_))
    return end ? plain->textCursor().selectionEnd() : plain->textCursor().selectionStart();
  return 0;
}

std::string EditField::Text() const { return FromTyped(WholeText()); }

size_t EditField::SelectionStart() const { return TypedOffset(WholeText(), SelectionPosition(false)); }

size_t EditField::SelectionEnd() const { return TypedOffset(WholeText(), SelectionPosition(true)); }

void EditField::SetSelection(size_t start, size_t end) {
  const QString text = WholeText();
  const int from = static_cast<int>(TypedPosition(text, start));
  // The end is never placed before the start, so the length passed on cannot be negative: a start
  // at 5 with an end at 3 gives an empty selection at 5.
  const int to = static_cast<int>(std::max<qsizetype>(TypedPosition(text, end, true), from));
  if (QLineEdit* line = Line(widget_)) line->setSelection(from, to - from);
  if (QPlainTextEdit* plain = Plain(widget_)) {
    QTextCursor cursor = plain->textCursor();
    // The first call moves anchor and caret together; the second keeps the anchor and moves only
    // the caret, which is what creates the selection.
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    plain->setTextCursor(cursor);
  }
}

void EditField::ReplaceSelection(std::string_view text) { Replace(ShownHeaderField(text)); }

}  // namespace tessel::ui
