// SPDX-License-Identifier: MIT
#include "find/FindWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVariant>

#include "find/FindWindowStrings.h"
#include "frame/MainFrame.h"
#include "mime/Charset.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/TocDoc.h"
#include "ui/frame/CoreText.h"
#include "ui/tools/ChildWindows.h"

namespace tessel::ui {
namespace {

// Runs the one Find window: it gathers the search text and options, hands them to doc_, and shows
// where the match lies with some text around it. Find starts a search from a place in an open
// window, and the Next commands carry it on; both pass their result to Show, which fills the
// labels, announces a match and refreshes the buttons. Editing the text or an option sets edited_,
// which bars the Next commands until Find runs again. g_instance is set by the constructor and
// cleared by the destructor.
FindWindow* g_instance = nullptr;

// Characters of context shown on each side of a match.
constexpr int64_t kContext = 40;

QString Text(int id) {
  const std::string_view text = LoadString(id);
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString Latin1(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

// True for bytes of the form 10xxxxxx: 0xA9 & 0xC0 is 0x80, while the lead byte 0xC3 gives 0xC0.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The matched text with a little of what surrounds it on its line, the match in bold. Text in UTF-8 is shown in
// UTF-8 with context of whole characters; any other in Latin-1.
QString Context(std::string_view text, int64_t offset, int64_t length) {
  if (offset < 0 || offset + length > static_cast<int64_t>(text.size())) return {};
  const auto at = [&](int64_t i) { return text[static_cast<std::size_t>(i)]; };
  // Both walks stop at the line's edge or after kContext bytes. On a long line, a match at 100 of
  // length 5 shows bytes 60 up to, not including, 145.
  int64_t start = offset;
  while (start > 0 && offset - start < kContext && at(start - 1) != '\n') --start;
  int64_t end = offset + length;
  while (end < static_cast<int64_t>(text.size()) && end - offset - length < kContext && at(end) != '\r' &&
         at(end) != '\n')
    ++end;
  // The context is cut by bytes: in UTF-8 it must not show part of a character at either end.
  int64_t first = start, last = end;
  while (first < offset && IsContinuation(at(first))) ++first;
  while (last < static_cast<int64_t>(text.size()) && last > offset + length && IsContinuation(at(last))) --last;
  // Only the trimmed piece is tested, so bad bytes elsewhere in the message do not matter. When it
  // is not UTF-8 the trimming is dropped too, since each Latin-1 byte is a whole character.
  // Trimming stops at the match itself. For example, a cut between 0xC3 and 0xA9 at the end moves
  // last back onto 0xC3, which leaves out both bytes.
  const bool utf8 = IsValidUtf8(text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first)));
  if (utf8) start = first, end = last;
  auto part = [&](int64_t from, int64_t to) {
    const std::string_view piece = text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    // Each part is escaped on its own because the label shows rich text: markup in a message stays
    // plain text, and the bold tags are the only ones added.
    return (utf8 ? ShownHeaderField(piece) : Latin1(piece)).toHtmlEscaped();
  };
  return part(start, offset) + "<b>" + part(offset, offset + length) + "</b>" + part(offset + length, end);
}

// Reads the matched text again from the mailbox, as a match holds only a position. The offset
// counts within the field that matched, so each case must pass that same field's text. Fields
// without a case show their name instead, and a mailbox that cannot be opened or an index past its
// end gives an empty string.
QString MatchContext(const FindMatch& match) {
  CTocDoc* toc = OpenToc(match.mailboxPath, {}, false, true);
  if (!toc || match.index >= toc->NumSums()) return {};
  const CSummary& summary = *toc->GetSummary(match.index);
  switch (match.field) {
    case FindField::Text: {
      std::string text;
      // The limit is tested first, so a match ending beyond kMaxMessageText costs no read.
      if (match.offset + match.length > kMaxMessageText || !toc->ReadMessageText(summary, text)) return {};
      return Context(text, match.offset, match.length);
    }
    case FindField::SummaryWho:
      return Context(summary.Who(), match.offset, match.length);
    case FindField::SummaryDate:
      return Context(summary.DateText(), match.offset, match.length);
    case FindField::SummarySubject:
      return Context(summary.Subject(), match.offset, match.length);
    default:
      return Latin1(FindFieldName(match.field)).toHtmlEscaped();
  }
}

QPushButton* Button(int textId, int commandId, QWidget* parent) {
  auto* button = new QPushButton(Text(textId), parent);
  button->setProperty("tesselCommand", commandId);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

FindWindow* FindWindow::Instance() { return g_instance; }

FindWindow* FindWindow::OpenOrActivate(CMailApp& app, QMdiArea& area) {
  (void)app;
  // A second request reuses the open window, with its text, options and last match intact.
  if (g_instance) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(g_instance->parentWidget())) area.setActiveSubWindow(sub);
    g_instance->text_->setFocus();
    return g_instance;
  }
  auto* window = new FindWindow(area);
  // A fixed-size window: it can be moved, minimized and closed, not resized or maximized.
  QMdiSubWindow* sub = area.addSubWindow(window, Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                     Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // Closing deletes the subwindow and the FindWindow inside it, whose destructor clears
  // g_instance, so the next request builds a new one.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowTitle(Text(findstr::Caption));
  LeaveKeysToCommands(*sub);
  int left = 0, top = 0, right = 0, bottom = 0;
  GetIniRect(setting::FindWindowPosition, left, top, right, bottom);
  // The stored values are edges, not sizes. The minimums keep an empty or reversed rectangle
  // usable: all zeros give 100 by 60. The size is fixed only afterwards, because setFixedSize
  // takes what this line has set.
  sub->setGeometry(left, top, std::max(right - left, 100), std::max(bottom - top, 60));
  sub->setFixedSize(sub->size());
  PullIntoClientArea(area, *sub);
  sub->installEventFilter(window);
  sub->show();
  window->text_->setFocus();
  return window;
}

FindWindow::FindWindow(QMdiArea& area, QWidget* parent) : QWidget(parent), area_(area) {
  g_instance = this;
  setWindowTitle(Text(findstr::Caption));
  auto* label = new QLabel(Text(findstr::SearchLabel), this);
  text_ = new QLineEdit(this);
  text_->setMaxLength(static_cast<int>(kFindTextLimit));
  label->setBuddy(text_);
  find_ = Button(findstr::FindButton, kFindCommand, this);
  find_->setDefault(true);
  next_ = Button(findstr::NextButton, kFindNextCommand, this);
  nextMessage_ = Button(findstr::NextMessageButton, kFindNextMessageCommand, this);
  nextMailbox_ = Button(findstr::NextMailboxButton, kFindNextMailboxCommand, this);
  matchCase_ = new QCheckBox(Text(findstr::MatchCase), this);
  summariesOnly_ = new QCheckBox(Text(findstr::SummariesOnly), this);
  where_ = new QLabel(this);
  context_ = new QLabel(this);
  context_->setTextFormat(Qt::RichText);
  for (QLabel* l : {where_, context_}) l->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 6, 6, 6);
  grid->setVerticalSpacing(4);
  grid->addWidget(label, 0, 0);
  grid->addWidget(text_, 0, 1, 1, 3);
  grid->addWidget(find_, 0, 4);
  grid->addWidget(matchCase_, 1, 0, 1, 2);
  grid->addWidget(next_, 1, 2);
  grid->addWidget(nextMessage_, 1, 3);
  grid->addWidget(nextMailbox_, 1, 4);
  grid->addWidget(summariesOnly_, 2, 0, 1, 2);
  grid->addWidget(where_, 2, 2, 1, 3);
  grid->addWidget(context_, 3, 0, 1, 5);
  grid->setColumnStretch(1, 1);

  connect(text_, &QLineEdit::textChanged, this, &FindWindow::OptionsEdited);
  connect(text_, &QLineEdit::returnPressed, this, &FindWindow::Find);
  connect(matchCase_, &QCheckBox::toggled, this, &FindWindow::OptionsEdited);
  connect(summariesOnly_, &QCheckBox::toggled, this, &FindWindow::OptionsEdited);
  connect(find_, &QPushButton::clicked, this, &FindWindow::Find);
  connect(next_, &QPushButton::clicked, this, &FindWindow::Next);
  connect(nextMessage_, &QPushButton::clicked, this, &FindWindow::NextMessage);
  connect(nextMailbox_, &QPushButton::clicked, this, &FindWindow::NextMailbox);
  UpdateButtons();
}

FindWindow::~FindWindow() {
  if (g_instance == this) g_instance = nullptr;
}

bool FindWindow::eventFilter(QObject* watched, QEvent* event) {
  // The window's place is kept for the next time it opens.
  if (event->type() == QEvent::Close && watched == parentWidget()) {
    const QRect r = parentWidget()->geometry();
    // The right edge is stored as left plus width, since QRect::right() is one less. Left 10 and
    // width 300 store 310, and opening again gives 300; with right() the window would shrink by a
    // pixel each time.
    SetIniRect(setting::FindWindowPosition, r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
  }
  return QWidget::eventFilter(watched, event);
}

// doc_ goes on with the options of the last Find, so after an edit the Next commands would search
// for something other than what the window shows.
bool FindWindow::CanContinue() const { return !edited_ && doc_.CanContinue(); }

FindOptions FindWindow::CurrentOptions() const {
  // In UTF-8: the search finds the text in Latin-1 too when every character fits.
  return {text_->text().toUtf8().toStdString(), matchCase_->isChecked(), summariesOnly_->isChecked()};
}

void FindWindow::OptionsEdited() {
  edited_ = true;
  UpdateButtons();
}

void FindWindow::UpdateButtons() {
  const bool steps = CanContinue();
  for (QPushButton* b : {next_, nextMessage_, nextMailbox_}) b->setEnabled(steps);
  find_->setEnabled(!text_->text().isEmpty());
  // Sent on every call, even when the value has not changed.
  emit StepsChanged(steps);
}

std::optional<FindPlace> FindWindow::StackingOrderStart() const {
  // Topmost first; the Find window itself gives no place.
  const QList<QMdiSubWindow*> windows = area_.subWindowList(QMdiArea::StackingOrder);
  // Qt lists the topmost window last, hence the reverse walk. Windows without a mailbox path are
  // passed over, and a missing or negative message index becomes 0.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    QWidget* widget = (*it)->widget();
    if (!widget || widget == this) continue;
    const QVariant path = widget->property("tesselMailboxPath");
    if (!path.isValid()) continue;
    FindPlace place;
    place.mailboxPath = path.toString().toStdString();
    place.index = std::max(widget->property("tesselMessageIndex").toInt(), 0);
    return place;
  }
  return std::nullopt;
}

void FindWindow::Find() {
  // Return in the text field comes here even while the Find button is disabled.
  if (text_->text().isEmpty()) return;
  // Cleared before Show, whose UpdateButtons call would otherwise leave the Next buttons disabled
  // after a match.
  edited_ = false;
  // A startPlace_ function replaces the stacking order entirely: if it returns nothing, the search
  // gets a default FindPlace and no window is looked at.
  std::optional<FindPlace> start = startPlace_ ? startPlace_() : StackingOrderStart();
  Show(doc_.Find(CurrentOptions(), start.value_or(FindPlace{})));
}

void FindWindow::Next() {
  if (CanContinue()) Show(doc_.Next());
}

void FindWindow::NextMessage() {
  if (CanContinue()) Show(doc_.NextMessage());
}

void FindWindow::NextMailbox() {
  if (CanContinue()) Show(doc_.NextMailbox());
}

void FindWindow::FindAgain() {
  // Asks only whether the options were edited, not doc_.CanContinue(), so it may search while the
  // Next buttons are disabled.
  if (!edited_) Show(doc_.FindAgain());
}

void FindWindow::EnterSelection(const QString& text) {
  text_->setText(text.left(static_cast<int>(kFindTextLimit)));
  // Called outright because setText sends no textChanged when the text is the same; a selection
  // equal to the old text must still count as an edit.
  OptionsEdited();
}

// Found fills both labels and any other result clears them, except Stopped, which leaves the
// previous match on show. Message numbers are shown from 1, so index 0 reads as 1. If the mailbox
// cannot be opened the title stays empty, but the match is still announced.
void FindWindow::Show(FindResult result) {
  if (result == FindResult::Found) {
    const FindMatch& match = doc_.LastMatch();
    std::string title;
    if (CTocDoc* toc = OpenToc(match.mailboxPath, {}, false, true); toc && match.index < toc->NumSums())
      title = toc->GetSummary(match.index)->GetTitle();
    where_->setText(
        Text(findstr::FoundIn).arg(ShownMailboxName(match.mailboxName)).arg(match.index + 1).arg(ShownHeaderText(title)));
    context_->setText(MatchContext(match));
    emit MatchFound(match);
  } else if (result != FindResult::Stopped) {
    where_->clear();
    context_->clear();
  }
  UpdateButtons();
}

}  // namespace tessel::ui
