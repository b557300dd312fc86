// SPDX-License-Identifier: MIT
#include "message/NicknameCompleter.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QLineEdit>
#include <QStringListModel>

#include <algorithm>

#include "frame/CoreText.h"
#include "nicknames/NicknameFile.h"
#include "nicknames/NicknamesDoc.h"

namespace tessel::ui {

NicknameCompleter::NicknameCompleter(QLineEdit* field)
    : QObject(field), field_(field), names_(new QStringListModel(this)), completer_(new QCompleter(this)) {
  // A sorted list lets the completer find the matches by binary search, however many names there are.
  completer_->setModel(names_);
  completer_->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  completer_->setCompletionMode(QCompleter::PopupCompletion);
  completer_->setWidget(field_);
  field_->installEventFilter(this);
  completer_->popup()->installEventFilter(this);
  connect(field_, &QLineEdit::textEdited, this, &NicknameCompleter::Typed);
  // A change the user did not type (Finish Nickname, Insert Recipient) leaves nothing to complete.
  connect(field_, &QLineEdit::textChanged, this, [this] {
    if (!typing_ && !inserting_) completer_->popup()->hide();
  });
  connect(completer_, qOverload<const QString&>(&QCompleter::activated), this, &NicknameCompleter::Insert);
}

bool NicknameCompleter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::FocusIn && !completer_->popup()->isVisible()) LoadNames();
  // What arrives as a key press or from an input method is typing; a command's change comes between them.
  if (watched == field_ || watched == completer_->popup()) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod) typing_ = true;
    if (event->type() == QEvent::KeyRelease || event->type() == QEvent::ShortcutOverride) typing_ = false;
  }
  return false;
}

void NicknameCompleter::LoadNames() {
  QStringList names;
  if (LoadNicknames() && NicknamesDoc()) {
    for (const auto& file : NicknamesDoc()->Files())
      for (const auto& nickname : file->nicknames()) names.push_back(Shown(nickname->name));
  }
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }),
              names.end());
  names_->setStringList(names);
}

void NicknameCompleter::Typed() {
  if (inserting_) return;
  // Only the address under the caret is completed: from after the comma before it up to the caret.
  const QString text = field_->text();
  const int caret = field_->cursorPosition();
  int start = caret > 0 ? static_cast<int>(text.lastIndexOf(QLatin1Char(','), caret - 1)) + 1 : 0;
  while (start < caret && text.at(start).isSpace()) ++start;
  const QString typed = text.mid(start, caret - start);
  if (typed.isEmpty()) {
    completer_->popup()->hide();
    return;
  }
  wordStart_ = start;
  completer_->setCompletionPrefix(typed);
  if (completer_->completionCount() == 0) {
    completer_->popup()->hide();
    return;
  }
  completer_->complete();
}

void NicknameCompleter::Insert(const QString& name) {
  const QString text = field_->text();
  const int caret = std::clamp(field_->cursorPosition(), wordStart_, static_cast<int>(text.size()));
  const QString result = text.left(wordStart_) + name + text.mid(caret);
  field_->setText(result);
  field_->setCursorPosition(wordStart_ + static_cast<int>(name.size()));
  completer_->popup()->hide();
  // The field changed as if typed, so the composition learns of it.
  inserting_ = true;
  emit field_->textEdited(result);
  inserting_ = false;
}

}  // namespace tessel::ui
