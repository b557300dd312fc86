// SPDX-License-Identifier: MIT
#include "message/CompMessageView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "UiStrings.h"
#include "frame/CoreText.h"
#include "message/SaveAsDialog.h"
#include "frame/MainFrame.h"
#include "frame/OpenWindowList.h"
#include "frame/ScreenFont.h"
#include "frame/WindowRegistry.h"
#include "message/AttachmentOpener.h"
#include "message/NicknameCompleter.h"
#include "message/ChangeQueueingDialog.h"
#include "message/PriorityBox.h"
#include "send/OptionFlags.h"
#include "send/Queue.h"
#include "send/Reply.h"
#include "store/TocDoc.h"

namespace tessel::ui {
namespace {

// Shows a composition document as an editable window and passes its commands on to the sending,
// storing and attachment code. The constructor copies the document's texts into the widgets and
// then attaches the window to the document. User edits end in Changed, which marks the document
// modified, while loading_ holds that back when code fills the widgets. A close goes through
// closeEvent, which asks about unsaved changes and then calls Discard, unless Close has already
// cut the tie. doc_ is null from then on, so the command methods test it first.
constexpr int kOptionCommands[] = {cmd::ToggleQP, cmd::ToggleTextAsDoc, cmd::ToggleWordWrap, cmd::ToggleTabs,
                                   cmd::ToggleKeepCopies};
// Runs parallel to kOptionCommands. GetToolbar, SetToolbar and the Tab handling in eventFilter use
// the same positions as plain indexes, so a new or moved entry has to be changed in all of them.
constexpr const char* kOptionLabels[] = {"QP", "Att", "Wrap", "Tab", "Keep"};
constexpr int kTabWidth = 8;

// The widgets work with a bare LF, so each CR is dropped here; GetBody puts one back before every
// LF.
QString WithoutCr(std::string_view text) { return ShownHeaderField(text).remove('\r'); }

// The attachment list names files, which keep the file system's spelling; every other field is text.
QString ShownField(HeaderField field, std::string_view text) {
  return field == HeaderField::Attachments ? ShownPath(text).remove('\r') : WithoutCr(text);
}

}  // namespace

CCompMessageView::CCompMessageView(CCompMessageDoc& doc, QWidget* parent) : QWidget(parent), doc_(&doc) {
  // BuildToolBar connects the options to Changed, and their toggled signal also fires for
  // setChecked in code. Without this flag, showing the document would mark it modified.
  loading_ = true;
  BuildToolBar();
  auto* grid = new QGridLayout;
  BuildForm(grid);
  body_ = new QPlainTextEdit(this);
  body_->setFont(ScreenFont());
  // Two filters are needed: key presses arrive at the editor itself, drags and drops at its
  // viewport.
  body_->installEventFilter(this);
  body_->viewport()->installEventFilter(this);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  // The Send/Queue button stays beside the bar, not on it, so a narrow window folds the option buttons
  // into the bar's overflow menu but never hides the button that sends the message.
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, 0, fontMetrics().averageCharWidth(), 0);
  bar->addWidget(toolBar_, 1);
  bar->addWidget(send_);
  layout->addLayout(bar);
  layout->addLayout(grid);
  layout->addWidget(line);
  layout->addWidget(body_, 1);

  // The document's own texts fill the fields before the window becomes their live copy.
  for (int i = 0; i < kNumHeaders; ++i)
    fields_[static_cast<size_t>(i)]->setText(
        ShownField(static_cast<HeaderField>(i), doc.GetHeader(static_cast<HeaderField>(i))));
  body_->setPlainText(WithoutCr(doc.GetBody()));
  if (doc.m_Sum) {
    SetToolbar(ToolbarFromSummary(*doc.m_Sum));
    SetTitle(doc.m_Sum->GetTitle());
  }
  doc.AttachWindow(this);
  loading_ = false;

  // textEdited fires for typing but not for setText, so SetHeader leaves the modified flag alone.
  // The body's textChanged fires for both, which is why SetBody raises loading_.
  for (QLineEdit* field : fields_) connect(field, &QLineEdit::textEdited, this, &CCompMessageView::Changed);
  connect(body_, &QPlainTextEdit::textChanged, this, &CCompMessageView::Changed);
  setProperty("toolbarHeight", toolBar_->sizeHint().height() + grid->sizeHint().height());
  // A message without a recipient starts in the To field; one that has a recipient, such as a
  // reply, starts in the body.
  setFocusProxy(Field(HeaderField::To)->text().isEmpty() ? static_cast<QWidget*>(Field(HeaderField::To))
                                                         : static_cast<QWidget*>(body_));
}

CCompMessageView::~CCompMessageView() {
  // Detaches only if the document still names this window, so a window attached later keeps its
  // place. After Close or Discard doc_ is null and the document is not touched.
  if (doc_ && doc_->Window() == this) doc_->AttachWindow(nullptr);
}

void CCompMessageView::BuildToolBar() {
  toolBar_ = new QToolBar(this);
  toolBar_->addSeparator();
  priority_ = MakePriorityBox(toolBar_);
  toolBar_->addWidget(priority_);
  toolBar_->addSeparator();
  signature_ = new QComboBox(toolBar_);
  // The signature and encoding boxes carry their values as item data, so their order can change
  // freely. The priority box is read by position instead.
  signature_->addItem(StringText(str::SignatureNone), kSignatureNone);
  signature_->addItem(StringText(str::SignatureItem), kSignaturePrimary);
  toolBar_->addWidget(signature_);
  toolBar_->addSeparator();
  encoding_ = new QComboBox(toolBar_);
  encoding_->addItem(StringText(str::EncodingMime), kEncodingMime);
  encoding_->addItem(StringText(str::EncodingBinHex), kEncodingBinHex);
  toolBar_->addWidget(encoding_);
  toolBar_->addSeparator();
  for (size_t i = 0; i < options_.size(); ++i) {
    QAction* option = toolBar_->addAction(QString::fromLatin1(kOptionLabels[i]));
    option->setCheckable(true);
    option->setData(kOptionCommands[i]);
    QString prompt = StringText(kOptionCommands[i]);
    // The string has two parts divided by a line break: the first goes to the status bar, the rest
    // to the tool tip.
    option->setStatusTip(prompt.section('\n', 0, 0));
    option->setToolTip(prompt.section('\n', 1));
    connect(option, &QAction::toggled, this, &CCompMessageView::Changed);
    options_[i] = option;
  }
  send_ = new QPushButton(Shown(SendQueueCaption()), this);
  send_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Queue")) * 2);
  // The clicked signal does not carry the keyboard state, so Shift is read at the moment of the
  // click.
  connect(send_, &QPushButton::clicked, this, [this] { PressSend(CMainFrame::ShiftHeld()); });
  for (QComboBox* box : {priority_, signature_, encoding_})
    connect(box, &QComboBox::activated, this, &CCompMessageView::Changed);
}

// Row, label text and slot in fields_ all come from the same index, so the label strings must
// follow the order of HeaderField. From and Attachments cannot be typed into; code still sets them
// through SetHeader.
void CCompMessageView::BuildForm(QGridLayout* grid) {
  for (int i = 0; i < kNumHeaders; ++i) {
    auto* field = new QLineEdit(this);
    auto* label = new QLabel(StringText(str::FirstFieldLabel + i), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(field);
    grid->addWidget(label, i, 0);
    grid->addWidget(field, i, 1);
    fields_[static_cast<size_t>(i)] = field;
  }
  grid->setVerticalSpacing(1);
  Field(HeaderField::From)->setReadOnly(true);
  Field(HeaderField::Attachments)->setReadOnly(true);
  for (HeaderField recipients : {HeaderField::To, HeaderField::Cc, HeaderField::Bcc})
    new NicknameCompleter(Field(recipients));
  Field(HeaderField::Attachments)->installEventFilter(this);
}

// Finds the option by the command number stored in its action; null for a command that is not
// among the options.
QAction* CCompMessageView::OptionButton(int command) const {
  for (QAction* option : options_)
    if (option->data().toInt() == command) return option;
  return nullptr;
}

void CCompMessageView::Changed() {
  if (loading_ || !doc_) return;
  doc_->SetModified(true);
}

// The reverse of ShownField: attachments go back through the path conversion, so that file names
// keep the file system's spelling, and other fields through the text conversion.
std::string CCompMessageView::GetHeader(HeaderField field) const {
  const QString text = Field(field)->text();
  return field == HeaderField::Attachments ? FromPath(text) : FromTyped(text);
}

void CCompMessageView::SetHeader(HeaderField field, std::string_view text) { Field(field)->setText(ShownField(field, text)); }

std::string CCompMessageView::GetBody() const {
  std::string body = FromTyped(body_->toPlainText());
  std::string out;
  // Leaves room for one added CR per 32 bytes: a body of 3200 bytes reserves 3300. With shorter
  // lines the string simply grows.
  out.reserve(body.size() + body.size() / 32);
  for (char c : body) {
    // "a\nb" becomes "a\r\nb". The editor's text has LF alone because WithoutCr removed the CRs on
    // the way in.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void CCompMessageView::SetBody(std::string_view text) {
  // The old value is put back rather than false, so a call made during a longer load does not end
  // that load's protection.
  const bool wasLoading = loading_;
  loading_ = true;
  body_->setPlainText(WithoutCr(text));
  loading_ = wasLoading;
}

ToolbarState CCompMessageView::GetToolbar() const {
  ToolbarState state;
  state.priorityIndex = priority_->currentIndex();
  state.signature = static_cast<uint16_t>(signature_->currentData().toUInt());
  state.encoding = static_cast<uint16_t>(encoding_->currentData().toUInt());
  state.useQP = options_[0]->isChecked();
  state.textAsDoc = options_[1]->isChecked();
  state.wordWrap = options_[2]->isChecked();
  state.tabsInBody = options_[3]->isChecked();
  state.keepCopies = options_[4]->isChecked();
  return state;
}

void CCompMessageView::SetToolbar(const ToolbarState& state) {
  const bool wasLoading = loading_;
  loading_ = true;
  priority_->setCurrentIndex(state.priorityIndex);
  signature_->setCurrentIndex(signature_->findData(state.signature));
  encoding_->setCurrentIndex(encoding_->findData(state.encoding));
  options_[0]->setChecked(state.useQP);
  options_[1]->setChecked(state.textAsDoc);
  options_[2]->setChecked(state.wordWrap);
  options_[3]->setChecked(state.tabsInBody);
  options_[4]->setChecked(state.keepCopies);
  loading_ = wasLoading;
}

// The title passed in is used only when there is no document or summary to build one from.
void CCompMessageView::SetTitle(std::string_view title) {
  // The summary's fields are decoded whole before they are cut for the title.
  setWindowTitle(doc_ && doc_->m_Sum ? ShownTitle(*doc_->m_Sum) : ShownHeaderText(title));
}

void CCompMessageView::Close() {
  // The document is going away or was dealt with: close without asking.
  if (doc_ && doc_->Window() == this) doc_->AttachWindow(nullptr);
  // With doc_ null and closingQuietly_ set, closeEvent neither asks nor discards. Both must be set
  // before the close call below.
  doc_ = nullptr;
  closingQuietly_ = true;
  // Inside the MDI area the frame is the window to close; closing just this widget would leave an
  // empty frame behind.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    frame->close();
  } else {
    close();
  }
}

// Describes the window as mailbox file, mailbox title and position, each after a comma, for
// example ",Out.mbx,Out,4". Gives nothing when the message has no summary or is not listed in a
// mailbox.
std::optional<QString> CCompMessageView::OpenWindowFields() const {
  CSummary* summary = WindowSummary();
  if (!summary || !summary->m_TheToc) return std::nullopt;
  const CTocDoc& toc = *summary->m_TheToc;
  int index = toc.IndexOf(summary);
  if (index < 0) return std::nullopt;
  return QStringLiteral(",%1,%2,%3")
      .arg(Shown(RelativeToMailDirectory(toc.MBFilename())), Shown(toc.GetTitle()))
      .arg(index);
}

// True means the close may go on. Cancel gives false, and Yes gives the result of the save, so a
// failed save keeps the window open. No clears the modified flag, so the same changes are not
// asked about again.
bool CCompMessageView::AskToSave() {
  if (!doc_ || !doc_->IsModified()) return true;
  QString title = windowTitle();
  auto answer = QMessageBox::question(this, StringText(str::ProgramName),
                                      StringText(str::SaveChangesQuestion).arg(title),
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
  if (answer == QMessageBox::Cancel) return false;
  if (answer == QMessageBox::Yes) return doc_->OnSaveDocument();
  doc_->SetModified(false);
  return true;
}

bool CCompMessageView::CanClose() {
  if (!AskToSave()) return false;
  // Remembered so that closeEvent does not put the same question a second time.
  answered_ = true;
  return true;
}

bool CCompMessageView::SaveDocument() { return doc_ && doc_->OnSaveDocument(); }

void CCompMessageView::Discard() {
  CCompMessageDoc* doc = doc_;
  // Cleared before anything else, so a nested call during the closing finds no document and
  // returns at once.
  doc_ = nullptr;
  if (!doc) return;
  // The summary and the saved state are read first, because doc must not be used once it has been
  // closed below.
  CSummary* summary = doc->m_Sum;
  const bool neverStored = !doc->SavedOnce();
  doc->AttachWindow(nullptr);
  // Texts typed since the last save are dropped; a message that was never stored leaves Out again.
  CloseCompMessageDoc(doc);
  if (neverStored && summary && summary->m_TheToc) summary->m_TheToc->DeleteSummary(summary);
}

void CCompMessageView::closeEvent(QCloseEvent* event) {
  if (!closingQuietly_ && doc_) {
    if (!answered_ && !AskToSave()) {
      event->ignore();
      return;
    }
    Discard();
  }
  event->accept();
}

// An empty result means this window has no answer for the command, either because there is no
// document with a summary or because the command is not listed here.
std::optional<bool> CCompMessageView::CommandState(int command) {
  if (!doc_ || !doc_->m_Sum) return std::nullopt;
  const CSummary& summary = *doc_->m_Sum;
  if (command >= cmd::PriorityFirst && command <= cmd::PriorityLast) return true;
  switch (command) {
    case cmd::SendImmediately:
    case cmd::AttachFile:
    case cmd::Delete:
    case cmd::SaveAs:
    case cmd::Forward:
    case cmd::SendAgain:
      return true;
    case cmd::ChangeQueueing: return summary.m_State < kStatusSent;
    case cmd::Save: return doc_->IsModified();
    case cmd::Reply:
    case cmd::Redirect:
      return summary.m_State < kFirstOutgoingStatus;
    case cmd::OpenAttachment:
      // Opening needs the focus in the Attachments field and at least one name in it.
      return QApplication::focusWidget() == Field(HeaderField::Attachments) &&
             !Field(HeaderField::Attachments)->text().isEmpty();
    case cmd::MakeNickname:
    case cmd::Print:
      return WindowRegistry::Instance().CommandEnabled(command);
    default: return std::nullopt;
  }
}

void CCompMessageView::RunCommand(int command, bool shift) {
  if (!doc_ || !doc_->m_Sum) return;
  if (command >= cmd::PriorityFirst && command <= cmd::PriorityLast) {
    doc_->m_Sum->SetPriority(static_cast<int16_t>(command - cmd::PriorityFirst + 1));
    priority_->setCurrentIndex(doc_->m_Sum->m_Priority - 1);
    // Needed because setCurrentIndex does not emit activated, so the box does not report the
    // change itself.
    Changed();
    return;
  }
  switch (command) {
    case cmd::SendImmediately: PressSend(shift); return;
    case cmd::ChangeQueueing: ChangeQueueing(); return;
    case cmd::AttachFile: AttachFile(); return;
    case cmd::OpenAttachment: OpenAttachments(); return;
    case cmd::Delete: {
      CCompMessageDoc* doc = doc_;
      DeleteComposition(*doc);
      return;
    }
    case cmd::Save: doc_->OnSaveDocument(); return;
    case cmd::SaveAs: {
      QString path = AskSaveAsPath(this, Field(HeaderField::Subject)->text());
      if (!path.isEmpty()) SaveCompositionAsText(*doc_, FromPath(path));
      return;
    }
    case cmd::Forward: CreateAnswer(command, {}, *doc_->m_Sum, shift); return;
    case cmd::SendAgain: SendAgain(*doc_->m_Sum, true); return;
    default: WindowRegistry::Instance().RunCommand(command, shift); return;
  }
}

// The queue may answer that the user should pick a time first, which opens the dialog.
// ChangeQueueing tests doc_ again, as sending can close the window and clear it.
void CCompMessageView::PressSend(bool shift) {
  if (!doc_) return;
  SendQueueResult result = PressSendQueue(*doc_, shift);
  if (result == SendQueueResult::OpenChangeQueueing) ChangeQueueing();
}

void CCompMessageView::ChangeQueueing() {
  if (!doc_ || !doc_->m_Sum) return;
  ChangeQueueingDialog dialog(*doc_->m_Sum, this);
  dialog.exec();
}

void CCompMessageView::AttachFile() {
  QString path = QFileDialog::getOpenFileName(this, StringText(str::AttachFileTitle), QString(),
                                              StringText(str::AllFilesFilter));
  // The file dialog runs its own event loop, so the composition may have been closed in the
  // meantime; doc_ is tested after it, not before.
  if (path.isEmpty() || !doc_) return;
  // The qualifier is needed: inside the class the plain name means this method, which hides the
  // core's function.
  tessel::AttachFile(*doc_, FromPath(path));
  doc_->SetModified(true);
}

// Selects the entry around the caret together with its ";" and one following blank. In "/a/x;
// /b/y;" caret 2 selects positions 0 to 5, "/a/x; ", and caret 8 selects " /b/y;" with the blank
// before it.
void CCompMessageView::SelectAttachmentAtCaret() {
  QLineEdit* field = Field(HeaderField::Attachments);
  const QString text = field->text();
  if (text.isEmpty()) return;
  int caret = field->cursorPosition();
  // Caret 0 is handled apart because lastIndexOf takes a start of -1 as the last character and
  // would search the whole text.
  qsizetype start = caret > 0 ? text.lastIndexOf(';', caret - 1) + 1 : 0;
  qsizetype end = text.indexOf(';', caret);
  end = end < 0 ? text.size() : end + 1;
  if (end < text.size() && text[end] == ' ') {
    ++end;
  } else if (start > 0 && text[start] == ' ') {
    // the blank after the previous ";" belongs to this entry when none follows it
  }
  field->setSelection(static_cast<int>(start), static_cast<int>(end - start));
}

void CCompMessageView::OpenAttachments() {
  QLineEdit* field = Field(HeaderField::Attachments);
  // With nothing selected all the files are opened. Blanks around an entry are trimmed, the empty
  // part after a last ";" is skipped, and a file that fails to open does not stop the others.
  QString selected = field->hasSelectedText() ? field->selectedText() : field->text();
  for (QString path : selected.split(';', Qt::SkipEmptyParts)) {
    path = path.trimmed();
    if (!path.isEmpty()) OpenWithAssociatedProgram(path);
  }
}

bool CCompMessageView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Field(HeaderField::Attachments)) {
    if (event->type() == QEvent::MouseButtonRelease) {
      // The filter sees the event before the field does, so the selection waits until the field
      // has handled the release itself.
      QTimer::singleShot(0, this, &CCompMessageView::SelectAttachmentAtCaret);
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      if (!Field(HeaderField::Attachments)->text().isEmpty()) OpenAttachments();
      // Swallowed so that the field does not select a word. The entry chosen by the first click's
      // release is still selected and is what gets opened.
      return true;
    }
    return false;
  }
  // Files dropped from the file manager are not attached (Attach File does that); text may still be dropped.
  if (watched == body_->viewport() && (event->type() == QEvent::DragEnter || event->type() == QEvent::Drop)) {
    // Drag-enter events derive from QDropEvent, so the one cast serves both event types.
    auto* drop = static_cast<QDropEvent*>(event);
    if (drop->mimeData()->hasUrls()) {
      drop->ignore();
      return true;
    }
    return false;
  }
  if (watched == body_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && options_[3]->isChecked()) {
      const int column = body_->textCursor().positionInBlock();
      // Fills up to the next multiple of 8 with blanks: column 10 gets 8 - 2 = 6 of them, column 8
      // gets a full 8. With the option off or a modifier held, the editor handles Tab itself.
      body_->insertPlainText(QString(kTabWidth - column % kTabWidth, ' '));
      return true;
    }
  }
  return false;
}

}  // namespace tessel::ui
