// SPDX-License-Identifier: MIT
#include "ui/tools/NicknamesWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <algorithm>

#include "nicknames/NicknameExpansion.h"
#include "nicknames/NicknameFile.h"
#include "nicknames/NicknamesDoc.h"
#include "nicknames/NicknamesStrings.h"
#include "settings/AsciiText.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Address.h"
#include "store/Summary.h"
#include "ui/tools/ChildWindows.h"
#include "ui/tools/NicknameNameDialog.h"
#include "ui/tools/QtText.h"
#include "ui/tools/ToolStrings.h"

namespace tessel::ui {
namespace {

// Shows the main nickname file as a sorted list beside two fields with the current nickname's
// addresses and notes. shown_ names the nickname the fields belong to: StoreShown writes changed
// fields back to it, and ShowCaret then loads the current line, so storing has to come before
// loading. List lines hold names instead of pointers, and nicknames are found again by name when
// needed. The free functions collect addresses, check names and make nicknames without needing an
// open window; changes to the recipient list are reported through NicknamesHooks, whose entries
// may be unset.
constexpr int kNameRole = Qt::UserRole;
constexpr int kFullPercent = 100;

// The mark margin's half-width from the font's average character width, so that the mark stays a round dot at
// every font size the older screens had.
int MarkHalfWidth(int averageWidth) {
  // The halving drops the remainder. Widths 10 and 12 give 5 and 6, and both answer 4; width 14
  // gives 7 and stays 7; width 16 gives 8 and answers 7. The result is never below 4.
  int a = averageWidth / 2;
  if (a < 5 || a == 6) return 4;
  return a == 7 ? a : a - 1;
}

QString FieldText(const std::string& crlfText) {
  QString shown = text::FromCore(crlfText);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

std::string CoreText(const QPlainTextEdit& field) {
  QString typed = field.toPlainText();
  typed.replace('\n', QStringLiteral("\r\n"));
  return text::ToCore(typed);
}

// NicknamesDoc() is dereferenced unchecked, so the nicknames must be loaded before this is called.
NicknameFile& MainFile() { return NicknamesDoc()->MainFile(); }

void TellRecipientListChanged() {
  if (NicknamesHooks().recipientListChanged) NicknamesHooks().recipientListChanged();
}

std::string TrimBlanks(std::string text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  // Text of nothing but blanks ends here, so the positions used below are real ones.
  if (start == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

// A nickname's addresses hold no own address unless the user wants them.
std::string WithoutOwnAddresses(const std::string& lines) {
  // A nonzero setting passes the lines through unchanged; otherwise the reduced list is split into
  // address lines again.
  if (GetIniShort(setting::IncludeSelf)) return lines;
  return AddressLinesFromList(RemoveOwnAddresses(lines));
}

}  // namespace

NicknamesWindowHooks& NicknamesHooks() {
  // One instance is shared by all callers and made on the first call; the reference lets a caller
  // set the hooks.
  static NicknamesWindowHooks hooks;
  return hooks;
}

std::string CollectNicknameAddresses(const std::vector<MessageAddresses>& messages, bool replyToAll) {
  std::string lines;
  auto add = [&](const std::string& list) {
    std::string entries = AddressLinesFromList(list);
    // A list without entries returns before the separator is added, so it leaves no blank line.
    if (entries.empty()) return;
    if (!lines.empty() && lines.substr(lines.size() - 2) != "\r\n") lines += "\r\n";
    lines += entries;
  };
  for (const MessageAddresses& message : messages) {
    // An outgoing message gives its recipients and, with replyToAll, its sender; for an incoming
    // one it is the other way round, and its bcc is not read.
    if (message.outgoing) {
      add(message.to);
      add(message.cc);
      add(message.bcc);
      if (replyToAll) add(message.from);
    } else {
      add(message.from);
      if (replyToAll) {
        add(message.to);
        add(message.cc);
      }
    }
  }
  return WithoutOwnAddresses(lines);
}

int NicknameNameProblem(const NicknameFile& file, const std::string& name) {
  // An empty name is no problem here, because the name dialog treats it as no answer. The test
  // also keeps front() and back() below off an empty string.
  if (name.empty()) return 0;
  // A comma would split the name in two once AddToComposition has joined names with ", " in a
  // header.
  if (name.front() == ' ' || name.back() == ' ' || name.find(',') != std::string::npos)
    return nickstr::BadNicknameName;
  if (FindNickname(file, name)) return nickstr::NicknameExists;
  return 0;
}

// One line: the recipient-list mark in the left margin, then the name.
class CNicknamesView::LineDelegate final : public QStyledItemDelegate {
 public:
  explicit LineDelegate(CNicknamesView* view) : QStyledItemDelegate(view), view_(view) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QFontMetrics metrics(option.font);
    int width = view_->MarginWidth() + metrics.horizontalAdvance(index.data().toString());
    return {width, metrics.height() + metrics.leading() + 2};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
    QColor ink = selected ? option.palette.highlightedText().color() : option.palette.text().color();
    painter->setPen(ink);
    // The nickname is looked up at each painting, so a changed mark needs no change to the list
    // item, just a repaint of the viewport.
    const CNickname* nickname = view_->NicknameOf(view_->List()->item(index.row()));
    int margin = view_->MarginWidth();
    if (nickname && nickname->onRecipientList) {
      // One less than the half-width keeps the dot inside the margin: a half-width of 7 gives a
      // radius of 6, a dot 12 wide in a margin of 2 * 7 + 2 = 16.
      int radius = MarkHalfWidth(option.fontMetrics.averageCharWidth()) - 1;
      QPoint centre(option.rect.left() + margin / 2, option.rect.center().y());
      // The brush and antialiasing set for the dot must not carry over to the text and the lines
      // painted next.
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setBrush(ink);
      painter->drawEllipse(centre, radius, radius);
      painter->restore();
    }
    QRect text = option.rect.adjusted(margin, 0, 0, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, index.data().toString());
  }

 private:
  CNicknamesView* view_;
};

CNicknamesView::CNicknamesView(QWidget* parent) : QWidget(parent) {
  // Loading comes first, since the title and the list are both taken from NicknamesDoc().
  LoadNicknames();
  setWindowTitle(text::FromCore(NicknamesDoc()->GetTitle()));
  QFont screen(text::Setting(setting::ScreenFont));
  screen.setStyleHint(QFont::TypeWriter);
  if (int points = GetIniShort(setting::ScreenFontSize); points > 0) screen.setPointSize(points);
  nicknameLabel_ = new QLabel(text::Load(toolstr::NicknameLabel), this);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("nicknames"));
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setFont(screen);
  list_->setItemDelegate(new LineDelegate(this));
  // Mouse events arrive at the viewport and keys at the list itself, so the filter is installed on
  // both.
  list_->viewport()->installEventFilter(this);
  // Without tracking, moves are reported only while a button is held, and the cursor would not
  // change over the margin.
  list_->viewport()->setMouseTracking(true);
  list_->installEventFilter(this);
  nicknameLabel_->setBuddy(list_);
  addressesLabel_ = new QLabel(text::Load(toolstr::AddressesLabel), this);
  addresses_ = new QPlainTextEdit(this);
  addresses_->setObjectName(QStringLiteral("addresses"));
  addressesLabel_->setBuddy(addresses_);
  notesLabel_ = new QLabel(text::Load(toolstr::NotesLabel), this);
  notes_ = new QPlainTextEdit(this);
  notes_->setObjectName(QStringLiteral("notes"));
  notesLabel_->setBuddy(notes_);
  for (QPlainTextEdit* field : {addresses_, notes_}) {
    field->setFont(screen);
    field->setEnabled(false);
  }
  const std::pair<int, int> buttons[] = {{kRename, toolstr::RenameButton}, {kNew, toolstr::NewButton},
                                         {kRemove, toolstr::RemoveButton}, {kTo, toolstr::ToButton},
                                         {kCc, toolstr::CcButton},         {kBcc, toolstr::BccButton}};
  for (auto [id, label] : buttons) {
    auto* button = new QPushButton(text::Load(label), this);
    button->setObjectName(QString::number(id));
    buttons_.emplace_back(id, button);
  }
  Button(kTo)->setDefault(true);
  connect(Button(kRename), &QPushButton::clicked, this, &CNicknamesView::RenameNickname);
  connect(Button(kNew), &QPushButton::clicked, this, &CNicknamesView::NewNickname);
  connect(Button(kRemove), &QPushButton::clicked, this, &CNicknamesView::RemoveNicknames);
  connect(Button(kTo), &QPushButton::clicked, this, [this] { AddToComposition(HeaderField::To); });
  connect(Button(kCc), &QPushButton::clicked, this, [this] { AddToComposition(HeaderField::Cc); });
  connect(Button(kBcc), &QPushButton::clicked, this, [this] { AddToComposition(HeaderField::Bcc); });

  NicknameFile& file = MainFile();
  for (size_t i = 0; i < file.size(); ++i) Insert(file.at(i).name);
  bool any = list_->count() > 0;
  addresses_->setEnabled(any);
  notes_->setEnabled(any);
  // Connected after the list is filled, so that filling does not run it. StoreShown goes first,
  // while shown_ still names the nickname just left; ShowCaret then loads the new one.
  connect(list_, &QListWidget::currentItemChanged, this, [this] {
    StoreShown();
    ShowCaret();
  });
  connect(list_, &QListWidget::itemSelectionChanged, this, &CNicknamesView::UpdateButtons);
  if (any) list_->setCurrentRow(0);
  // An empty list selects nothing and sends no signal, so the buttons get their first state here.
  UpdateButtons();
}

CNicknamesView::~CNicknamesView() = default;

QPushButton* CNicknamesView::Button(int id) const {
  for (auto [number, button] : buttons_)
    if (number == id) return button;
  // Callers use the result unchecked, so an id must be one of those in the constructor's table.
  return nullptr;
}

int CNicknamesView::MarginWidth() const {
  // Painting, the size hint and the mouse tests share this width, so a click counts as on the mark
  // just where the margin is drawn.
  return 2 * MarkHalfWidth(QFontMetrics(list_->font()).averageCharWidth()) + 2;
}

CNickname* CNicknamesView::NicknameOf(const QListWidgetItem* item) const {
  if (!item || !NicknamesDoc()) return nullptr;
  // The result is null when the file no longer has the name. Don't keep the pointer across calls
  // that may rebuild the index, such as ShowCaret.
  return FindNickname(MainFile(), text::ToCore(item->data(kNameRole).toString()));
}

std::vector<CNickname*> CNicknamesView::Selected() const {
  std::vector<CNickname*> chosen;
  // Walking the rows gives the nicknames in list order, whatever order they were selected in.
  for (int row = 0; row < list_->count(); ++row)
    if (list_->item(row)->isSelected())
      if (CNickname* nickname = NicknameOf(list_->item(row))) chosen.push_back(nickname);
  return chosen;
}

std::vector<std::string> CNicknamesView::Names() const {
  std::vector<std::string> names;
  for (int row = 0; row < list_->count(); ++row) names.push_back(text::ToCore(list_->item(row)->text()));
  return names;
}

QListWidgetItem* CNicknamesView::Insert(const std::string& name) {
  QString shown = text::FromCore(name);
  // Binary search for the first line that sorts after the name, which relies on the list being
  // sorted without regard to case. Inserting "bob" into amy, Bob, carl: middle 1 is equal, so low
  // becomes 2; middle 2 is greater, so high becomes 2, and "bob" goes in after "Bob".
  int low = 0, high = list_->count();
  while (low < high) {
    int middle = (low + high) / 2;
    if (list_->item(middle)->text().compare(shown, Qt::CaseInsensitive) <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  auto* item = new QListWidgetItem(shown);
  item->setData(kNameRole, shown);
  list_->insertItem(low, item);
  return item;
}

void CNicknamesView::StoreShown() {
  // An empty shown_ means that the fields belong to no nickname, so there is nowhere to store
  // them.
  if (shown_.empty() || !NicknamesDoc()) return;
  bool addressesChanged = addresses_->document()->isModified();
  bool notesChanged = notes_->document()->isModified();
  // Merely moving through the list must not mark the file as modified.
  if (!addressesChanged && !notesChanged) return;
  NicknameFile& file = MainFile();
  CNickname* nickname = FindNickname(file, shown_);
  if (!nickname) return;
  if (addressesChanged) nickname->SetAddresses(CoreText(*addresses_));
  if (notesChanged) nickname->SetNotes(CoreText(*notes_));
  file.SetModified(true);
  // With the flags cleared, a second call stores nothing until the user types again.
  addresses_->document()->setModified(false);
  notes_->document()->setModified(false);
}

void CNicknamesView::ShowCaret() {
  // Cleared before the fields are refilled and set again at the end if the nickname was found, so
  // text can't be stored under the previous name meanwhile.
  shown_.clear();
  QListWidgetItem* item = list_->currentItem();
  std::string name = item ? text::ToCore(item->data(kNameRole).toString()) : std::string();
  NicknameFile& file = MainFile();
  CNickname* nickname = name.empty() ? nullptr : FindNickname(file, name);
  // Reading the texts may rebuild the index, which makes the nicknames anew: look it up again afterwards.
  if (nickname && LoadNicknameTexts(*nickname, file)) nickname = FindNickname(file, name);
  addresses_->setPlainText(nickname ? FieldText(nickname->addresses) : QString());
  notes_->setPlainText(nickname ? FieldText(nickname->notes) : QString());
  // Text put in by the program is not an edit; left set, the flag would make the next StoreShown
  // write it back.
  addresses_->document()->setModified(false);
  notes_->document()->setModified(false);
  if (nickname) shown_ = name;
}

void CNicknamesView::UpdateButtons() {
  size_t selected = list_->selectedItems().size();
  for (int id : {kTo, kCc, kBcc, kRemove}) Button(id)->setEnabled(selected > 0);
  Button(kRename)->setEnabled(selected == 1);
}

void CNicknamesView::ToggleMarks() {
  bool changed = false;
  // The |= does not short-circuit, so the change is made for each selected nickname even after one
  // has reported true. Each flips its own mark, so a mixed selection stays mixed.
  for (CNickname* nickname : Selected()) changed |= SetOnRecipientList(*nickname, !nickname->onRecipientList);
  list_->viewport()->update();
  if (changed) TellRecipientListChanged();
}

void CNicknamesView::TypeAhead(QChar key) {
  int count = list_->count();
  int start = std::max(list_->currentRow(), 0);
  // The search begins after the current line, wraps round and tries the current line last: with 5
  // lines and row 3 current it tries 4, 0, 1, 2, 3. Pressing the same key again thus moves to the
  // next match. An empty list never enters the loop, so there is no division by zero.
  for (int step = 1; step <= count; ++step) {
    int row = (start + step) % count;
    if (list_->item(row)->text().startsWith(key, Qt::CaseInsensitive)) {
      list_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
      return;
    }
  }
}

void CNicknamesView::NewNickname() {
  StoreShown();
  NicknameFile& file = MainFile();
  auto answer = CNicknameNameDialog::Ask(this, toolstr::NewNicknameCaption, {}, false,
                                         [&file](const std::string& name) { return NicknameNameProblem(file, name); });
  if (!answer) return;
  CNickname& made = AddNickname(file, answer->name);
  // The reference is used before ShowNewNickname, which may load texts and rebuild the index,
  // making the nicknames anew.
  if (answer->onRecipientList && SetOnRecipientList(made, true)) TellRecipientListChanged();
  ShowNewNickname(answer->name);
  addresses_->setFocus();
}

void CNicknamesView::ShowNewNickname(const std::string& name) {
  QListWidgetItem* item = Insert(name);
  // The fields are disabled while the list has been empty from the start, so the first nickname
  // has to enable them.
  addresses_->setEnabled(true);
  notes_->setEnabled(true);
  list_->clearSelection();
  // Making the line current stores the fields of the line left and loads those of the new one,
  // through the handler connected in the constructor.
  list_->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
  UpdateButtons();
}

void CNicknamesView::RenameNickname() {
  std::vector<CNickname*> chosen = Selected();
  if (chosen.size() != 1) return;
  // Typed text is stored while the nickname can still be found under its old name.
  StoreShown();
  NicknameFile& file = MainFile();
  // The name is copied because it is needed after the dialog, where the nickname is looked up
  // again instead of trusting the earlier pointer.
  std::string oldName = chosen.front()->name;
  bool wasOnList = chosen.front()->onRecipientList;
  auto answer = CNicknameNameDialog::Ask(this, toolstr::RenameNicknameCaption, oldName, wasOnList,
                                         [&file](const std::string& name) { return NicknameNameProblem(file, name); });
  if (!answer) return;
  CNickname* nickname = FindNickname(file, oldName);
  if (!nickname) return;
  // A marked nickname leaves the recipient list under its old name and joins it again under the
  // new one, so no entry with the old name stays behind.
  bool listChanged = wasOnList && SetOnRecipientList(*nickname, false);
  file.Rename(*nickname, answer->name);
  if (answer->onRecipientList) listChanged |= SetOnRecipientList(*nickname, true);
  file.SetModified(true);
  // Taking a line out moves the following ones up, so row steps back to visit the line that took
  // its place.
  for (int row = 0; row < list_->count(); ++row)
    if (text::ToCore(list_->item(row)->data(kNameRole).toString()) == oldName) delete list_->takeItem(row--);
  shown_.clear();
  ShowNewNickname(answer->name);
  if (listChanged) TellRecipientListChanged();
}

void CNicknamesView::RemoveNicknames() {
  NicknameFile& file = MainFile();
  bool listChanged = false;
  int removed = 0;
  int lastRemoved = -1;
  shown_.clear();
  // Walk the lines by position from the end: the file's nicknames are found again by name for each line.
  for (int row = list_->count() - 1; row >= 0; --row) {
    QListWidgetItem* item = list_->item(row);
    if (!item->isSelected()) continue;
    if (CNickname* nickname = NicknameOf(item)) {
      // The mark is taken off first, because the nickname must not be used after Remove.
      if (nickname->onRecipientList) listChanged |= SetOnRecipientList(*nickname, false);
      file.Remove(*nickname);
    }
    // The walk runs from the end, so the first line removed has the highest row.
    if (lastRemoved < 0) lastRemoved = row;
    ++removed;
    delete list_->takeItem(row);
  }
  if (removed == 0) return;
  file.SetModified(true);
  // Selects the line that followed a removed block. Rows 3 to 5 of 10 removed: 5 - 3 + 1 = 3, the
  // former row 6. Rows 7 to 9 removed: 7 is cut to the last row, 6. With no line left the result
  // is -1 and nothing is selected.
  int select = std::min(lastRemoved - removed + 1, list_->count() - 1);
  if (select >= 0) list_->setCurrentRow(select, QItemSelectionModel::ClearAndSelect);
  // Called directly because the current line may not have changed, in which case no signal refills
  // the fields.
  ShowCaret();
  UpdateButtons();
  if (listChanged) TellRecipientListChanged();
}

void CNicknamesView::MakeNickname() {
  StoreShown();
  std::string names;
  // The new nickname holds the names of the selected ones, not their addresses.
  for (CNickname* nickname : Selected()) names += nickname->name + "\r\n";
  if (names.empty()) return;
  // No area is needed, since MakeNicknameOf recognises this window in its parent argument.
  MakeNicknameOf(this, WithoutOwnAddresses(names), nullptr);
}

void CNicknamesView::AddToComposition(HeaderField field) {
  std::vector<CNickname*> chosen = Selected();
  if (chosen.empty()) return;
  CCompMessageDoc* doc = NicknamesHooks().compositionBehind ? NicknamesHooks().compositionBehind() : nullptr;
  // A message whose state is past kStatusQueued is not added to; a new composition takes its
  // place.
  if (doc && doc->m_Sum && doc->m_Sum->m_State > kStatusQueued) doc = nullptr;
  bool made = !doc;
  if (made) doc = NewComposition({});
  if (!doc) return;
  // Names, not addresses: they are expanded when the message is sent.
  std::string text = TrimBlanks(doc->GetHeader(field));
  while (!text.empty() && text.back() == ',') text = TrimBlanks(text.substr(0, text.size() - 1));
  // Trailing commas and blanks are gone by now, so "ann, " with bob and carl chosen becomes "ann,
  // bob, carl", and an empty header starts without a comma.
  for (CNickname* nickname : chosen) text += (text.empty() ? "" : ", ") + nickname->name;
  doc->SetHeader(field, text);
  doc->SetModified(true);
  if (NicknamesHooks().showComposition) NicknamesHooks().showComposition(*doc);
}

bool CNicknamesView::Save() {
  StoreShown();
  // StoreShown may have just marked the file modified, so it has to come before this test. With
  // nothing to write the answer is true, which lets the window close.
  return !NicknamesDoc() || !NicknamesDoc()->IsModified() || NicknamesDoc()->Save();
}

void CNicknamesView::closeEvent(QCloseEvent* event) {
  // A file that could not be written keeps the window, so that no edit is lost.
  if (Save()) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool CNicknamesView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport()) {
    if (event->type() == QEvent::MouseMove) {
      auto* move = static_cast<QMouseEvent*>(event);
      // itemAt leaves out the empty space below the last line, where there is no mark to click.
      bool overMargin = move->position().x() < MarginWidth() && list_->itemAt(move->position().toPoint());
      list_->viewport()->setCursor(overMargin ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    if (event->type() == QEvent::MouseButtonPress) {
      auto* press = static_cast<QMouseEvent*>(event);
      if (press->button() == Qt::LeftButton && press->position().x() < MarginWidth() &&
          list_->itemAt(press->position().toPoint())) {
        // The click toggles the marks of the selected lines, not of the line under the mouse.
        // Returning true then keeps the press from the list, so the selection stays as it was.
        ToggleMarks();
        return true;
      }
    }
  }
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    QString typed = key->text();
    // Blanks, control characters and keys held with Ctrl or Alt go on to the list and the
    // shortcuts.
    if (typed.size() == 1 && typed[0].isPrint() && !typed[0].isSpace() &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      TypeAhead(typed[0]);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CNicknamesView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void CNicknamesView::LayOut() {
  const int gap = fontMetrics().averageCharWidth();
  const int labelHeight = nicknameLabel_->sizeHint().height();
  const int buttonHeight = Button(kNew)->sizeHint().height();
  const int width = this->width() - 2 * gap;
  // The clamp to 1 to 99 percent keeps either column from taking the whole width. A window 620
  // wide with a gap of 10 has 600 to share; at 40 percent the list gets 240, the fields start at
  // 260 and are 350 wide.
  const int listWidth = width * std::clamp<int>(GetIniShort(setting::NicknameListWidthPercent), 1, 99) / kFullPercent;
  const int top = gap + labelHeight;
  // Two rows of buttons, each with a gap, are kept free below the list.
  const int listBottom = height() - gap - 2 * (buttonHeight + gap);
  // In a very low window the list keeps the height of one button, and the buttons below may then
  // reach past the window's edge.
  const int listHeight = std::max(listBottom - top, buttonHeight);
  nicknameLabel_->setGeometry(gap, gap, listWidth, labelHeight);
  list_->setGeometry(gap, top, listWidth, listHeight);
  // Rename and New share the row under the list; Remove is centred under them.
  const int rowOne = top + listHeight + gap;
  const int half = listWidth / 2;
  Button(kRename)->setGeometry(gap, rowOne, half - gap / 2, buttonHeight);
  Button(kNew)->setGeometry(gap + half + gap / 2, rowOne, listWidth - half - gap / 2, buttonHeight);
  Button(kRemove)->setGeometry(gap + listWidth / 4, rowOne + buttonHeight + gap, half, buttonHeight);
  // Right of the list: the addresses take their share of the list's height, the notes the rest.
  const int left = 2 * gap + listWidth;
  const int fieldWidth = this->width() - gap - left;
  const int addressesHeight =
      listHeight * std::clamp<int>(GetIniShort(setting::NicknameAddressesHeightPercent), 1, 99) / kFullPercent;
  addressesLabel_->setGeometry(left, gap, fieldWidth, labelHeight);
  // The field gives up a label's height to make room for the notes label. With top 30, label
  // height 20, gap 10 and a share of 200, the addresses end at 210, the label spans 220 to 240 and
  // the notes begin at 240.
  addresses_->setGeometry(left, top, fieldWidth, std::max(addressesHeight - labelHeight, labelHeight));
  const int notesLabelTop = top + addressesHeight;
  notesLabel_->setGeometry(left, notesLabelTop - labelHeight + gap, fieldWidth, labelHeight);
  const int notesTop = notesLabelTop + gap;
  notes_->setGeometry(left, notesTop, fieldWidth, std::max(top + listHeight - notesTop, labelHeight));
  const int third = fieldWidth / 3;
  int x = left;
  for (int id : {kTo, kCc, kBcc}) {
    // Bcc takes what the division left over, so the row ends flush with the fields: a width of 350
    // gives a third of 116, two buttons of 106 and a last one of 350 - 232 = 118.
    int w = id == kBcc ? fieldWidth - 2 * third : third - gap;
    Button(id)->setGeometry(x, rowOne, w, buttonHeight);
    x += third;
  }
}

CNicknamesView* CNicknamesView::Find(const QMdiArea& area) {
  QMdiSubWindow* child = FindChildWindow(area, WindowKind::Nicknames);
  return child ? qobject_cast<CNicknamesView*>(child->widget()) : nullptr;
}

QMdiSubWindow* CNicknamesView::OpenOrActivate(QMdiArea& area) {
  QMdiSubWindow* child = FindChildWindow(area, WindowKind::Nicknames);
  if (!child) {
    // Tested before the window is built, since the constructor uses NicknamesDoc() unchecked.
    if (!LoadNicknames() || !NicknamesDoc()) return nullptr;
    child = AddChildWindow(area, new CNicknamesView, WindowKind::Nicknames);
  }
  ActivateChildWindow(area, *child);
  return child;
}

bool MakeNicknameOf(QWidget* parent, const std::string& addresses, QMdiArea* area) {
  if (!LoadNicknames() || !NicknamesDoc()) return false;
  NicknameFile& file = MainFile();
  auto answer = CNicknameNameDialog::Ask(parent, toolstr::MakeNicknameCaption, {}, false,
                                         [&file](const std::string& name) { return NicknameNameProblem(file, name); });
  if (!answer) return false;
  CNickname& made = AddNickname(file, answer->name);
  // The addresses are set before ShowNewNickname, which fills the fields from the nickname and may
  // leave this reference stale.
  if (!addresses.empty()) made.SetAddresses(addresses);
  file.SetModified(true);
  if (answer->onRecipientList && SetOnRecipientList(made, true)) TellRecipientListChanged();
  CNicknamesView* view = qobject_cast<CNicknamesView*>(parent);
  // A parent that is not the nicknames window may still have one open in the area, and its list
  // must show the new name too.
  if (!view && area) view = CNicknamesView::Find(*area);
  if (view) {
    view->ShowNewNickname(answer->name);
  } else {
    // With a window open, its own Save writes the file when it closes; without one, the file is
    // saved at once.
    NicknamesDoc()->Save();
  }
  return true;
}

}  // namespace tessel::ui

namespace tessel::ui {

void NoteRecipientRemoved(const std::string& name, QMdiArea* area) {
  if (!NicknamesDoc()) return;
  CNickname* nickname = FindNickname(MainFile(), name);
  // The mark is cleared just for an exactly equal name, whatever FindNickname accepts as a match.
  if (!nickname || nickname->name != name) return;
  // The flag is set directly and the recipientListChanged hook is not called. The repaint below is
  // enough, because the line delegate reads the flag as it paints.
  nickname->onRecipientList = false;
  if (CNicknamesView* view = area ? CNicknamesView::Find(*area) : nullptr) view->List()->viewport()->update();
}

}  // namespace tessel::ui
