// SPDX-License-Identifier: MIT
#include "frame/HelpWindow.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "UiStrings.h"
#include "app/Directories.h"
#include "frame/CoreText.h"
#include "frame/ScreenFont.h"

namespace tessel::ui {

// Shows the program's guide as read-only text with a search row above it. GuidePath prefers the
// README beside the program, then a path fixed at build time if there is one, and returns an empty
// string when neither file exists. The constructor reads the guide once, and shows a message in
// its place when it cannot be opened.
QString HelpWindow::GuidePath() {
  QString beside = Shown(ProgramDirectory()) + QStringLiteral("README.md");
  if (QFile::exists(beside)) return beside;
#ifdef TESSEL_README_PATH
  if (QFile::exists(QStringLiteral(TESSEL_README_PATH))) return QStringLiteral(TESSEL_README_PATH);
#endif
  return {};
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent), text_(new QPlainTextEdit(this)), search_(new QLineEdit(this)) {
  setWindowTitle(StringText(str::HelpCaption));
  text_->setReadOnly(true);
  text_->setFont(ScreenFont());
  QFile guide(GuidePath());
  if (!guide.fileName().isEmpty() && guide.open(QIODevice::ReadOnly)) {
    text_->setPlainText(QString::fromUtf8(guide.readAll()));
  } else {
    text_->setPlainText(StringText(str::HelpMissing));
  }
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(new QLabel(StringText(str::SearchLabel), this));
  searchRow->addWidget(search_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(searchRow);
  layout->addWidget(text_, 1);
  connect(search_, &QLineEdit::returnPressed, this, [this] {
    // The search starts at the caret, so pressing Return again steps to the next match. After the
    // last match it goes on from the top; when nothing matches at all, the caret is left at the
    // start.
    if (!text_->find(search_->text())) {
      QTextCursor start = text_->textCursor();
      start.movePosition(QTextCursor::Start);
      text_->setTextCursor(start);
      text_->find(search_->text());
    }
  });
  QFontMetrics metrics(text_->font());
  resize(metrics.averageCharWidth() * 110, metrics.lineSpacing() * 32);
  // Focus given to the window as a whole lands in the text, so the keys scroll it at once.
  setFocusProxy(text_);
}

void HelpWindow::FocusSearch() { search_->setFocus(); }

}  // namespace tessel::ui
