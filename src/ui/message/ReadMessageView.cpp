// SPDX-License-Identifier: MIT
#include "message/ReadMessageView.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

#include "UiStrings.h"
#include "frame/CoreText.h"
#include "message/SaveAsDialog.h"
#include "frame/MainFrame.h"
#include "frame/OpenWindowList.h"
#include "frame/ScreenFont.h"
#include "frame/WindowRegistry.h"
#include "mailbox/TocView.h"
#include "message/AttachmentOpener.h"
#include "message/PriorityBox.h"
#include "mime/AttachmentFile.h"
#include "send/Reply.h"
#include "send/SaveAsText.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/TocDoc.h"
#include "store/Transfer.h"

namespace tessel::ui {
namespace {

// Shows one stored message in a window, always rendering from the stored bytes kept in text_raw_.
// The constructor reads those bytes, links view and summary to each other, and builds the widgets;
// the toolbar toggles then only change how ShowText renders. A search hit or an attachment line is
// matched between stored and shown text by counting occurrences, since offsets differ between the
// two. Detach cuts the link to the summary, after which summary_ is null, so methods reached later
// test it first. What must be stored on closing has to happen before that.
int LinesUpToLastText(const QString& text) {
  // Splitting keeps the empty pieces after trailing newlines: "a\nb\n\n" gives four pieces, the
  // last two are dropped and the result is 2. Text of blank lines alone gives 0.
  QStringList lines = text.split('\n');
  while (!lines.isEmpty() && lines.back().trimmed().isEmpty()) lines.pop_back();
  return static_cast<int>(lines.size());
}

// The files of the stored text's attachment lines, in order. The file system spells a name in its own
// encoding, which the readable text (read in the part's charset) may not show as such.
QStringList StoredAttachmentPaths(std::string_view stored) {
  QStringList paths;
  std::size_t at = 0;
  while (at < stored.size()) {
    std::size_t end = stored.find('\n', at);
    // A last line without a newline runs to the end of the text; at then becomes size + 1, which
    // ends the loop.
    if (end == std::string_view::npos) end = stored.size();
    std::string_view line = stored.substr(at, end - at);
    // The carriage return of a CRLF line end would otherwise become part of the path.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    QString path = AttachmentPathOfLine(ShownPath(line));
    if (!path.isEmpty()) paths.push_back(path);
    at = end + 1;
  }
  return paths;
}

// Where the body starts in a shown or stored text: after the first empty line.
qsizetype BodyStart(const QString& text) {
  // The optional carriage return covers both line ends: in "A: b\r\n\r\nHi" the match ends at 8,
  // where "Hi" starts.
  static const QRegularExpression emptyLine(QStringLiteral("\n\r?\n"));
  const QRegularExpressionMatch match = emptyLine.match(text);
  return match.hasMatch() ? match.capturedEnd() : 0;
}

// The same search on stored bytes, accepting LF and CRLF. In "A: b\n\nHi" the second line starts
// and ends at 5, so the result is 6. Without an empty line the result is the text's size, so every
// offset counts as header.
std::size_t BodyStart(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return text.size();
    if (end == at || (end == at + 1 && text[at] == '\r')) return end + 1;
    at = end + 1;
  }
  return text.size();
}

}  // namespace

CReadMessageView::CReadMessageView(CSummary& summary, bool showAllHeaders, QWidget* parent)
    : QWidget(parent), summary_(&summary), showAll_(showAllHeaders) {
  // On failure the constructor returns before any widget exists and before the summary points
  // here; loaded_ is set only past this line.
  if (!summary.m_TheToc || !summary.m_TheToc->ReadMessageText(summary, text_raw_)) return;
  loaded_ = true;
  summary.m_MessageDoc = this;
  // Kept so that closeEvent can tell whether the window was moved or resized.
  openedWith_ = summary.m_SavedPos;
  setWindowTitle(ShownTitle(summary));

  toolBar_ = new QToolBar(this);
  toolBar_->addSeparator();
  priority_ = MakePriorityBox(toolBar_);
  // Priorities count from 1 and the box's entries from 0, so priority 1 is entry 0.
  priority_->setCurrentIndex(summary.m_Priority - 1);
  toolBar_->addWidget(priority_);
  toolBar_->addWidget(new QLabel(StringText(str::SubjectLabel) + ' ', toolBar_));
  // The field shows the stored subject decoded; only a subject the user changes is stored again.
  shownSubject_ = summary.Subject().empty() ? QString() : ShownSubject(summary);
  subject_ = new QLineEdit(shownSubject_, toolBar_);
  subject_->setMaxLength(static_cast<int>(kSubjectSize) - 1);
  toolBar_->addWidget(subject_);
  headers_ = new QToolButton(toolBar_);
  headers_->setText(StringText(str::BlahBlahBlah));
  headers_->setToolTip(StringText(str::BlahBlahBlahTip));
  headers_->setCheckable(true);
  headers_->setChecked(showAll_);
  toolBar_->addWidget(headers_);
  whole_ = new QToolButton(toolBar_);
  whole_->setText(StringText(str::WholeText));
  whole_->setToolTip(StringText(str::WholeTextTip));
  whole_->setCheckable(true);
  toolBar_->addWidget(whole_);

  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  // Must follow setReadOnly, which replaces the interaction flags. Keyboard selection gives the
  // read-only text a movable caret, on which opening an attachment by Enter depends.
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setFont(ScreenFont());
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->installEventFilter(this);
  // Mouse events reach the viewport and key presses the text widget itself, so eventFilter has to
  // watch both.
  text_->viewport()->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolBar_);
  layout->addWidget(text_, 1);
  setFocusProxy(text_);
  ShowText();
  // The text field's frame and margins count with the toolbar as the window's own part of its height.
  const int textChrome = 2 * text_->frameWidth() + 2 * static_cast<int>(text_->document()->documentMargin());
  setProperty("toolbarHeight", toolBar_->sizeHint().height() + textChrome);
  setProperty("textLines", LinesUpToLastText(text_->toPlainText()));

  // Connected only after the buttons got their first state, so that setting it does not render the
  // text again.
  connect(headers_, &QToolButton::toggled, this, &CReadMessageView::SetShowAllHeaders);
  connect(whole_, &QToolButton::toggled, this, &CReadMessageView::SetShowWhole);
  connect(subject_, &QLineEdit::editingFinished, this, &CReadMessageView::StoreSubject);
  // The activated signal comes from the user's choice alone, not from setCurrentIndex, so
  // RunCommand can update the box without starting the command again.
  connect(priority_, &QComboBox::activated, this, [this](int index) {
    if (CMainFrame* frame = CMainFrame::Current()) frame->Execute(cmd::PriorityFirst + index, false);
  });
}

CReadMessageView::~CReadMessageView() { Detach(); }

// Clears the summary's pointer only if it still names this view, so another view registered since
// keeps its link. Calling it twice is harmless, and the destructor relies on that after a close.
void CReadMessageView::Detach() {
  if (summary_ && summary_->m_MessageDoc == this) summary_->m_MessageDoc = nullptr;
  summary_ = nullptr;
}

void CReadMessageView::ShowText() {
  text_->setPlainText(ShownMessageText(text_raw_, showWhole_ ? DisplayMode::Whole : DisplayMode::Readable, showAll_));
  // The caret starts at the body, so the view scrolls there.
  QString all = text_->toPlainText();
  qsizetype body = all.indexOf(QStringLiteral("\n\n"));
  QTextCursor cursor = text_->textCursor();
  // Steps over both newlines: in "A: b\n\nHi" they are found at 4 and the caret goes to 6. Without
  // an empty line it goes to the start.
  cursor.setPosition(body < 0 ? 0 : static_cast<int>(body + 2));
  text_->setTextCursor(cursor);
}

// May be called by the button or by code. The flag is set before the button is, because setChecked
// emits toggled and calls this method again; that inner call finds the flag equal and returns, so
// the text is rendered once.
void CReadMessageView::SetShowAllHeaders(bool on) {
  if (on == showAll_) return;
  showAll_ = on;
  if (headers_->isChecked() != on) headers_->setChecked(on);
  ShowText();
}

// Guards against the button's repeated call in the same way as SetShowAllHeaders.
void CReadMessageView::SetShowWhole(bool on) {
  if (on == showWhole_) return;
  showWhole_ = on;
  if (whole_->isChecked() != on) whole_->setChecked(on);
  ShowText();
}

// Runs when editing ends and again on closing. Remembering the new text makes a second call
// without further typing do nothing.
void CReadMessageView::StoreSubject() {
  if (!summary_ || subject_->text() == shownSubject_) return;
  shownSubject_ = subject_->text();
  summary_->SetSubject(FromTyped(shownSubject_));
}

// Takes a range in the stored bytes and selects the same text in the display. It works out which
// occurrence the range is, then looks for that occurrence in what is shown. An empty or
// out-of-range range gives false.
bool CReadMessageView::SelectStoredMatch(int64_t offset, int64_t length) {
  if (offset < 0 || length <= 0 || offset + length > static_cast<int64_t>(text_raw_.size())) return false;
  const std::string_view raw(text_raw_);
  const std::string_view found = raw.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  const std::size_t bodyStart = BodyStart(raw);
  const bool inBody = static_cast<std::size_t>(offset) >= bodyStart;
  // The occurrence is counted in the header or the body alone: hidden headers then do not shift it.
  int occurrence = 0;
  // With "Subject: tea\n\ntea or tea" and offset 21, the search starts at the body, 14, finds one
  // earlier "tea" there and stops at 21, so occurrence is 1. The range itself always matches, so
  // the search cannot run past it. Advancing by one byte counts overlapping matches, as
  // SelectOccurrence does.
  for (std::size_t at = raw.find(found, inBody ? bodyStart : 0); at < static_cast<std::size_t>(offset);
       at = raw.find(found, at + 1))
    ++occurrence;
  const QString needle = ShownHeaderText(found);
  if (SelectOccurrence(needle, occurrence, inBody)) return true;
  // The match may lie in a header or part that the present display leaves out, so everything is
  // shown for a second try. The display stays that way even if this fails too.
  SetShowAllHeaders(true);
  SetShowWhole(true);
  return SelectOccurrence(needle, occurrence, inBody);
}

// Counts from 0: occurrence 1 selects the second match. A header search fails once a match starts
// in the body. The selection changes only on success.
bool CReadMessageView::SelectOccurrence(const QString& needle, int occurrence, bool inBody) {
  const QString shown = text_->toPlainText();
  const qsizetype body = BodyStart(shown);
  qsizetype at = inBody ? body : 0;
  for (int n = 0; n <= occurrence; ++n) {
    at = shown.indexOf(needle, n == 0 ? at : at + 1);
    if (at < 0 || (!inBody && at >= body)) return false;
  }
  QTextCursor cursor = text_->textCursor();
  cursor.setPosition(static_cast<int>(at));
  // The first setPosition drops the old selection and sets the anchor; this one extends from there
  // over the needle.
  cursor.setPosition(static_cast<int>(at + needle.size()), QTextCursor::KeepAnchor);
  text_->setTextCursor(cursor);
  text_->ensureCursorVisible();
  return true;
}

// Gives the pixels to add to the text's height, negative if it is too tall. For 10 lines at a
// spacing of 15, frame 1 and margin 4, 11 * 15 + 2 + 8 = 175 are wanted; a height of 200 gives
// -25.
int CReadMessageView::HeightChangeFor(int lines) const {
  // The text's lines are laid out a little taller than the font's spacing, so one more line's room is given.
  const int wanted = (lines + 1) * QFontMetrics(text_->font()).lineSpacing() + 2 * text_->frameWidth() +
                     2 * static_cast<int>(text_->document()->documentMargin());
  return wanted - text_->height();
}

QString CReadMessageView::AttachmentPathAtCaret() const {
  // A block is a whole line of the text, even where wrapping spreads it over several rows.
  const QTextBlock line = text_->textCursor().block();
  QString path = AttachmentPathOfLine(line.text());
  if (path.isEmpty()) return {};
  // The n-th attachment line shown is the n-th stored, whose bytes name the file as the file system does.
  int ordinal = 0;
  for (QTextBlock block = text_->document()->firstBlock(); block.isValid() && block != line; block = block.next())
    if (!AttachmentPathOfLine(block.text()).isEmpty()) ++ordinal;
  const QStringList stored = StoredAttachmentPaths(text_raw_);
  // If fewer attachment lines are stored than shown, the path as displayed is used.
  return ordinal < stored.size() ? stored[ordinal] : path;
}

// True means the caret was on an attachment line, even if the user declined to open it; the Enter
// key is then used up.
bool CReadMessageView::OpenAttachmentAtCaret() {
  const QString path = AttachmentPathAtCaret();
  if (path.isEmpty()) return false;
  // A sender can write an attachment line into a message's text: a file outside the attachment directory
  // (another file of the user's, or an attachment saved under an earlier setting) opens only when the user
  // says so.
  const QFileInfo file(path);
  // Canonical paths resolve links and "..", so the comparison is between real places. A missing
  // directory gives an empty string, and any existing file then brings the question.
  const QString directory = QDir(ShownPath(AttachmentDirectory())).canonicalPath();
  // The added slash keeps a sibling such as "/att2/x" from counting as inside "/att".
  if (file.exists() && (directory.isEmpty() || !file.canonicalFilePath().startsWith(directory + '/')) &&
      QMessageBox::question(this, StringText(str::ProgramName), StringText(str::OpenOutsideAttachments).arg(path),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return true;
  OpenWithAssociatedProgram(path);
  return true;
}

// Gives the mailbox path, the title and the message's index, with a leading comma: index 4 ends
// the text with ",4". There is no value once the view is detached or the summary is not in its
// table.
std::optional<QString> CReadMessageView::OpenWindowFields() const {
  if (!summary_ || !summary_->m_TheToc) return std::nullopt;
  const CTocDoc& toc = *summary_->m_TheToc;
  int index = toc.IndexOf(summary_);
  if (index < 0) return std::nullopt;
  return QStringLiteral(",%1,%2,%3")
      .arg(Shown(RelativeToMailDirectory(toc.MBFilename())), Shown(toc.GetTitle()))
      .arg(index);
}

std::optional<bool> CReadMessageView::CommandState(int command) {
  if (!summary_) return std::nullopt;
  if (command >= cmd::PriorityFirst && command <= cmd::PriorityLast) return true;
  switch (command) {
    case cmd::Delete:
    case cmd::Forward:
    case cmd::SendAgain:
    case cmd::SaveAs:
    case cmd::PreviousMessage:
    case cmd::NextMessage:
      return true;
    case cmd::Reply:
    case cmd::Redirect:
      // Messages in an outgoing state cannot be replied to or redirected from here.
      return summary_->m_State < kFirstOutgoingStatus;
    case cmd::MakeNickname:
    case cmd::Print:
      return WindowRegistry::Instance().CommandEnabled(command);
    case cmd::Save:
      return false;
    default:
      return std::nullopt;
  }
}

void CReadMessageView::RunCommand(int command, bool shift) {
  if (!summary_) return;
  if (command >= cmd::PriorityFirst && command <= cmd::PriorityLast) {
    summary_->SetPriority(static_cast<int16_t>(command - cmd::PriorityFirst + 1));
    // Read back from the summary, so the box shows the priority it actually holds.
    priority_->setCurrentIndex(summary_->m_Priority - 1);
    return;
  }
  switch (command) {
    case cmd::Delete:
      // Without a trash table nothing is deleted.
      if (CTocDoc* trash = GetTrashToc()) TransferMessages(trash, summary_, true, false, true, summary_->m_TheToc);
      return;
    case cmd::Reply:
    case cmd::Forward:
    case cmd::Redirect:
      CreateAnswer(command, {}, *summary_, shift);
      return;
    case cmd::SendAgain: SendAgain(*summary_, true); return;
    case cmd::SaveAs: SaveAs(); return;
    case cmd::PreviousMessage: Neighbour(false); return;
    case cmd::NextMessage: Neighbour(true); return;
    default: WindowRegistry::Instance().RunCommand(command, shift); return;
  }
}

// Uses summary_ unchecked; RunCommand has tested it. An empty path from the dialog saves nothing.
void CReadMessageView::SaveAs() {
  QString path = AskSaveAsPath(this, ShownSubject(*summary_));
  if (!path.isEmpty()) SaveMessagesAsText({summary_}, FromPath(path));
}

// Opens the message before or after this one in its table and closes this window. Beyond either
// end it only closes, so a caller that wants to stay open must check first, as the Space key does.
void CReadMessageView::Neighbour(bool forward) {
  CTocDoc* toc = summary_ ? summary_->m_TheToc : nullptr;
  CMainFrame* frame = CMainFrame::Current();
  if (!toc || !frame) return;
  int index = toc->IndexOf(summary_) + (forward ? 1 : -1);
  if (index < 0 || index >= toc->NumSums()) {
    CloseDocument();
    return;
  }
  CSummary* next = toc->GetSummary(index);
  frame->OpenMessageWindow(next);
  // Moves the selection along in the mailbox window, if one is open.
  if (CTocView* view = frame->FindMailboxWindow(toc)) view->SelectLine(index);
  CloseDocument();
}

void CReadMessageView::CloseDocument() {
  // With the link cut first, the closeEvent that follows finds no summary and stores nothing.
  Detach();
  // Inside the main frame the surrounding subwindow is what has to close; a view standing alone
  // closes itself.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    frame->close();
  } else {
    close();
  }
}

bool CReadMessageView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && watched == text_->viewport()) {
    // Delayed until the text has handled the double click and moved its caret to the clicked line.
    // With this as context, the call is dropped if the view is gone by then.
    QTimer::singleShot(0, this, [this] { OpenAttachmentAtCaret(); });
    return false;
  }
  if (event->type() != QEvent::KeyPress || watched != text_) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const Qt::KeyboardModifiers mods = key->modifiers();
  const bool ctrl = mods & Qt::ControlModifier;
  const bool alt = mods & Qt::AltModifier;
  // Ctrl rules out both settings. Plain arrows also need Shift up, which leaves extending a
  // selection by keyboard to the text; Alt+Shift+Left still counts under AltArrows.
  const bool arrows = !ctrl && ((alt && GetIniShort(setting::AltArrows)) ||
                                (!alt && !(mods & Qt::ShiftModifier) && GetIniShort(setting::PlainArrows)));
  switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      // Returning false passes the key on, so it moves the caret as usual.
      if (!arrows) return false;
      Neighbour(false);
      return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
      if (!arrows) return false;
      Neighbour(true);
      return true;
    case Qt::Key_Space: {
      QScrollBar* bar = text_->verticalScrollBar();
      // A text that fits its window has a maximum of 0, so Space goes on to the next message at
      // once.
      if (bar->value() >= bar->maximum()) {
        CTocDoc* toc = summary_ ? summary_->m_TheToc : nullptr;
        // On the last page of the last message nothing happens.
        if (toc && toc->IndexOf(summary_) + 1 < toc->NumSums()) Neighbour(true);
      } else {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
      }
      return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return OpenAttachmentAtCaret();
    default:
      return false;
  }
}

void CReadMessageView::closeEvent(QCloseEvent* event) {
  if (summary_ && summary_->m_TheToc) {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
      // A minimized or maximized window stores its normal place, not its present one.
      QRect r = frame->isMinimized() || frame->isMaximized() ? frame->normalGeometry() : frame->geometry();
      // QRect's right and bottom are the last pixels inside, hence the + 1: left 10 and width 300
      // give right() 309, stored as 310.
      StoredRect now{static_cast<int16_t>(r.left()), static_cast<int16_t>(r.top()),
                     static_cast<int16_t>(r.right() + 1), static_cast<int16_t>(r.bottom() + 1)};
      // An unmoved window does not mark the table as modified.
      if (now != openedWith_) {
        summary_->m_SavedPos = now;
        summary_->m_TheToc->SetModifiedFlag();
      }
    }
    // The subject typed last counts even when the field still has the focus.
    StoreSubject();
  }
  // Comes after the storing above, which needs summary_.
  Detach();
  event->accept();
}

}  // namespace tessel::ui
