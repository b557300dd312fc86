// SPDX-License-Identifier: MIT
#include "mailboxes/MailboxesWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/Directories.h"
#include "app/Host.h"
#include "frame/CoreText.h"
#include "mailboxes/MailboxesStrings.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/MailboxOps.h"
#include "store/StoreStrings.h"
#include "ui/tools/ChildWindows.h"

namespace tessel::ui {
namespace {

// Shows two panes over one mailbox tree and turns presses of their buttons into calls to the
// store. A pane keeps the path of its folder, and ShowFolder rebuilds its folder box and list from
// the tree. The operation methods do not touch the lists after a change: the tree listener
// registered in the constructor calls Refresh, which shows both folders anew. That rebuild deletes
// the list items, so names are copied out of them before a store call. g_instance holds the
// current window between the constructor and the destructor and lets OpenOrActivate find it again.
MailboxesWindow* g_instance = nullptr;

// Longest name a line shows.
constexpr int kShownNameLimit = 64;
// Item data: the entry's name, whether it is a folder, and its path.
constexpr int kNameRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;

QString Text(int id) { return Shown(LoadString(id)); }
// Names and paths stay in the items as the core's bytes: a name or file name of an older mail directory is
// Latin-1, and must still name its entry when it comes back.
QByteArray CoreBytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }
// Turns item data back into the exact bytes that CoreBytes stored, with no decoding on the way, so
// the result can be compared with names and paths in the tree.
std::string FromCoreBytes(const QVariant& data) { return data.toByteArray().toStdString(); }
// For display only: every '&' is taken out, so a shown name "A&B" becomes "AB" and no longer
// identifies its entry. Store calls take their name from kNameRole instead.
QString WithoutMarks(const std::string& name) {
  QString shown = ShownMailboxName(name);
  shown.remove('&');
  return shown;
}

// The folders from the top down to the folder of the path (the top folder first); only the top when it is gone.
std::vector<const MailboxNode*> ChainTo(const std::string& folder) {
  std::vector<const MailboxNode*> chain{&MailboxTree()};
  // Each round goes one level down, to the child folder whose path begins the wanted path. For
  // "a/b/" the chain grows from the top to "a/" and then "a/b/". Folder paths end with "/", which
  // keeps "a/" from matching "ab/".
  while (chain.back()->path != folder) {
    const MailboxNode* next = nullptr;
    for (const auto& child : chain.back()->children)
      if (child.kind == EntryKind::Folder && folder.compare(0, child.path.size(), child.path) == 0) next = &child;
    // No child leads further towards the path, so the steps found so far are dropped and the
    // caller gets the top folder alone. The result therefore has at least one element.
    if (!next) return {&MailboxTree()};
    chain.push_back(next);
  }
  return chain;
}

// A one-field naming dialog that stays open until `accept` takes the name.
bool RunNameDialog(QDialog& dialog, QLineEdit& field, QPushButton& ok,
                   const std::function<bool(const std::string&)>& accept) {
  // The lambda holds references to the caller's objects, which is sound because exec() below does
  // not return until the dialog is closed. When accept returns false nothing happens here, and the
  // typed text stays for another try.
  QObject::connect(&ok, &QPushButton::clicked, &dialog, [&] {
    if (accept(FromTypedMailboxName(field.text()))) dialog.accept();
  });
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace

MailboxesWindow* MailboxesWindow::Instance() { return g_instance; }

// Activates the existing window or builds a new one inside an MDI frame. The frame deletes itself
// on close and its child with it, so the destructor clears g_instance and the next call builds a
// fresh window.
MailboxesWindow* MailboxesWindow::OpenOrActivate(CMailApp& app, QMdiArea& area) {
  (void)app;
  if (g_instance) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(g_instance->parentWidget())) area.setActiveSubWindow(sub);
    return g_instance;
  }
  auto* window = new MailboxesWindow;
  QMdiSubWindow* sub = area.addSubWindow(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowTitle(Text(mbxstr::Caption));
  LeaveKeysToCommands(*sub);
  int left = 0, top = 0, right = 0, bottom = 0;
  GetIniRect(setting::MailboxesWindowPosition, left, top, right, bottom);
  // The setting holds edges, not a size, so width and height are differences with a lower bound.
  // Edges 10, 20, 110, 400 give a width of 200 instead of 100, and a height of 380. If all four
  // stay 0, the window opens at 200 by 150.
  sub->setGeometry(left, top, std::max(right - left, 200), std::max(bottom - top, 150));
  // The close event goes to the frame first, so the window has to watch the frame to store its
  // position.
  sub->installEventFilter(window);
  sub->show();
  window->left_.list->setFocus();
  return window;
}

// Both panes are fully built, move buttons included, before the first ShowFolder, because that
// call ends in UpdateButtons, which looks at both panes.
MailboxesWindow::MailboxesWindow(QWidget* parent) : QWidget(parent) {
  g_instance = this;
  setWindowTitle(Text(mbxstr::Caption));
  BuildPane(left_, mbxstr::LeftRename, mbxstr::LeftNew, mbxstr::LeftRemove);
  BuildPane(right_, mbxstr::RightRename, mbxstr::RightNew, mbxstr::RightRemove);
  left_.move = new QPushButton(Text(mbxstr::MoveRight), this);
  right_.move = new QPushButton(Text(mbxstr::MoveLeft), this);
  left_.move->setProperty("tesselCommand", 1001);
  right_.move->setProperty("tesselCommand", 1003);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 6, 6, 6);
  auto column = [](Pane& pane) {
    auto* box = new QVBoxLayout;
    box->addWidget(pane.path);
    box->addWidget(pane.list, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {pane.rename, pane.add, pane.remove}) buttons->addWidget(b);
    box->addLayout(buttons);
    return box;
  };
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  middle->addWidget(left_.move);
  middle->addWidget(right_.move);
  middle->addStretch(1);
  grid->addLayout(column(left_), 0, 0);
  grid->addLayout(middle, 0, 1);
  grid->addLayout(column(right_), 0, 2);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);

  for (Pane* pane : {&left_, &right_}) {
    connect(pane->list, &QListWidget::itemSelectionChanged, this, &MailboxesWindow::UpdateButtons);
    connect(pane->list, &QListWidget::itemActivated, this, [this, pane] { Activate(*pane); });
    // The activated signal comes from a choice by the user and not from changes made in code, so
    // ShowFolder can refill this box without calling back here.
    connect(pane->path, &QComboBox::activated, this, [this, pane](int n) {
      // Line n is the folder n levels up.
      std::vector<const MailboxNode*> chain = ChainTo(pane->folder);
      const int up = std::min<int>(n, static_cast<int>(chain.size()) - 1);
      ShowFolder(*pane, chain[chain.size() - 1 - static_cast<std::size_t>(up)]->path);
    });
    connect(pane->rename, &QPushButton::clicked, this, [this, pane] { RenameSelected(*pane); });
    connect(pane->remove, &QPushButton::clicked, this, [this, pane] { RemoveSelected(*pane); });
    connect(pane->add, &QPushButton::clicked, this, [this, pane] { NewMailboxDialog(this, pane->folder, false); });
    connect(pane->move, &QPushButton::clicked, this, [this, pane] { MoveSelected(*pane); });
    ShowFolder(*pane, MailboxTree().path);
  }
  // Registered last, when both panes already show a folder. The panes are refreshed before the
  // signal goes out, so receivers find the window up to date.
  listener_ = AddMailboxTreeListener([this] {
    Refresh();
    emit MailboxTreeChanged();
  });
}

// The listener captures this and must be removed before the object goes.
MailboxesWindow::~MailboxesWindow() {
  RemoveMailboxTreeListener(listener_);
  // The constructor is public and overwrites g_instance, so an older window must not clear the
  // pointer to a newer one.
  if (g_instance == this) g_instance = nullptr;
}

void MailboxesWindow::BuildPane(Pane& pane, int renameText, int newText, int removeText) {
  pane.path = new QComboBox(this);
  pane.list = new QListWidget(this);
  pane.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  pane.list->installEventFilter(this);
  pane.rename = new QPushButton(Text(renameText), this);
  pane.add = new QPushButton(Text(newText), this);
  pane.remove = new QPushButton(Text(removeText), this);
  for (QPushButton* b : {pane.rename, pane.add, pane.remove}) b->setAutoDefault(false);
}

bool MailboxesWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && watched == parentWidget()) {
    const QRect r = parentWidget()->geometry();
    // Right and bottom are stored as left plus width and top plus height, since QRect::right() is
    // one less. Left 10 and width 300 store 310, and OpenOrActivate gets 300 back.
    SetIniRect(setting::MailboxesWindowPosition, r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
  }
  if (event->type() == QEvent::KeyPress && (watched == left_.list || watched == right_.list)) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Takes one printable ASCII character without Ctrl or Alt. Enter gives a control character
    // below 32, so it still reaches the list and activates the line.
    if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() <= 126 &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
      return TypeToFind(*static_cast<QListWidget*>(watched), text[0]);
  }
  return QWidget::eventFilter(watched, event);
}

// The next line after the caret (from the top after the last) whose name starts with the character.
bool MailboxesWindow::TypeToFind(QListWidget& list, QChar c) {
  const int count = list.count();
  for (int step = 1; step <= count; ++step) {
    const int row = (list.currentRow() + step) % count;
    const QString name = list.item(row)->text();
    if (!name.isEmpty() && name[0].toLower() == c.toLower()) {
      list.setCurrentRow(row);
      break;
    }
  }
  // The key counts as handled even without a match, which keeps the list's own keyboard search
  // from running as well.
  return true;
}

// Fills the pane from the tree for the given folder, or for the top when that folder is gone;
// pane.folder takes the path really shown. Refresh passes pane.folder itself as the argument, so
// the chain is found before the assignment.
void MailboxesWindow::ShowFolder(Pane& pane, const std::string& folder) {
  const std::vector<const MailboxNode*> chain = ChainTo(folder);
  const MailboxNode& shown = *chain.back();
  pane.folder = shown.path;
  pane.path->clear();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    pane.path->addItem(*it == chain.front() ? Text(storestr::TopLevel) : WithoutMarks((*it)->name));
  pane.path->setCurrentIndex(0);
  pane.path->setMaxVisibleItems(pane.path->count() + 3);

  pane.list->clear();
  const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
  pane.list->setIconSize(QSize(iconSize, iconSize));
  // Mailbox lines get a transparent icon of the same size, so their names line up with those of
  // the folders.
  QPixmap blank(iconSize, iconSize);
  blank.fill(Qt::transparent);
  for (const auto& child : shown.children) {
    if (child.kind != EntryKind::Mailbox && child.kind != EntryKind::Folder) continue;
    const bool folderLine = child.kind == EntryKind::Folder;
    auto* item = new QListWidgetItem(folderLine ? style()->standardIcon(QStyle::SP_DirIcon) : QIcon(blank),
                                     WithoutMarks(child.name).left(kShownNameLimit), pane.list);
    // The shown text is cut to the limit and has lost its marks; the item data keeps the full name
    // for the store.
    item->setData(kNameRole, CoreBytes(child.name));
    item->setData(kFolderRole, folderLine);
    item->setData(kPathRole, CoreBytes(child.path));
  }
  // Making the first line current also selects it, so after a refresh the earlier selection is
  // gone and the first entry is the one the buttons act on.
  if (pane.list->count() > 0) pane.list->setCurrentRow(0);
  UpdateButtons();
}

void MailboxesWindow::Refresh() {
  for (Pane* pane : {&left_, &right_})
    ShowFolder(*pane, FindFolderByPath(pane->folder) ? pane->folder : MailboxTree().path);
}

// Runs over both panes whichever one changed, because a move button depends on both folders: it is
// disabled while they are the same, and also when the selection is empty or contains a folder.
void MailboxesWindow::UpdateButtons() {
  for (Pane* pane : {&left_, &right_}) {
    if (!pane->list || !pane->rename) continue;
    const QList<QListWidgetItem*> selected = pane->list->selectedItems();
    pane->rename->setEnabled(selected.size() == 1);
    pane->remove->setEnabled(!selected.isEmpty());
    bool anyFolder = false;
    for (QListWidgetItem* item : selected) anyFolder = anyFolder || item->data(kFolderRole).toBool();
    if (pane->move) pane->move->setEnabled(left_.folder != right_.folder && !selected.isEmpty() && !anyFolder);
  }
}

// Goes through the rows rather than selectedItems(), which gives the names in list order. The
// strings are copies and outlast the items.
std::vector<std::string> MailboxesWindow::SelectedNames(const Pane& pane) const {
  std::vector<std::string> names;
  for (int row = 0; row < pane.list->count(); ++row)
    if (pane.list->item(row)->isSelected()) names.push_back(FromCoreBytes(pane.list->item(row)->data(kNameRole)));
  return names;
}

void MailboxesWindow::RenameSelected(Pane& pane) {
  // The folder is copied too, since a refresh during the loop may assign pane.folder again.
  const std::string folder = pane.folder;
  for (const std::string& name : SelectedNames(pane)) {
    QDialog dialog(this);
    dialog.setWindowTitle(Text(mbxstr::RenameCaption));
    auto* label = new QLabel(Text(mbxstr::RenameText).replace("%s", WithoutMarks(name)), &dialog);
    auto* field = new QLineEdit(ShownMailboxName(name), &dialog);
    field->setMaxLength(static_cast<int>(kMailboxNameLimit));
    field->selectAll();
    auto* rename = new QPushButton(Text(mbxstr::RenameButton), &dialog);
    auto* cancel = new QPushButton(Text(mbxstr::RenameCancel), &dialog);
    rename->setDefault(true);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    auto* box = new QVBoxLayout(&dialog);
    box->addWidget(label);
    box->addWidget(field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(rename);
    buttons->addWidget(cancel);
    box->addLayout(buttons);
    // Tells a failed rename from a good one, as both close the dialog. A refusal keeps it open; a
    // failure or a cancel ends the loop, and the remaining names are left alone.
    bool failed = false;
    const bool accepted = RunNameDialog(dialog, *field, *rename, [&](const std::string& typed) {
      // The name left as it was shown keeps its bytes (a Latin-1 name of an older mail directory stays one).
      const std::string newName = typed == FromTypedMailboxName(ShownMailboxName(name)) ? name : typed;
      // The field counts characters, but a character beyond ASCII takes two to four of the bytes a stored name
      // is limited to: a name too long is refused at once, while the user can still shorten it.
      if (!MailboxNameFits(newName)) return false;
      const MailboxOpResult result = RenameMailbox(folder, name, newName);
      failed = result == MailboxOpResult::Failed;
      return result != MailboxOpResult::Refused;
    });
    if (!accepted || failed) return;
  }
}

void MailboxesWindow::RemoveSelected(Pane& pane) { RemoveMailboxes(pane.folder, SelectedNames(pane)); }

// Both folder paths are copied before the first move, because each move can refresh the panes. A
// failure stops the loop, while a refused mailbox is passed over and the next one is tried.
void MailboxesWindow::MoveSelected(Pane& pane) {
  const std::string from = pane.folder;
  const std::string to = Other(pane).folder;
  for (const std::string& name : SelectedNames(pane))
    if (MoveMailbox(from, name, to) == MailboxOpResult::Failed) return;
}

// Works on the whole selection, not just the line that was activated. A folder is entered when it
// is the sole selected line; in a larger selection folders are passed over and the mailboxes are
// opened.
void MailboxesWindow::Activate(Pane& pane) {
  const QList<QListWidgetItem*> selected = pane.list->selectedItems();
  for (QListWidgetItem* item : selected) {
    const std::string path = FromCoreBytes(item->data(kPathRole));
    if (item->data(kFolderRole).toBool()) {
      if (selected.size() == 1) {
        ShowFolder(pane, path);
        // ShowFolder has cleared the list, so the pointers in selected are no longer valid and the
        // loop must end here.
        return;
      }
      continue;
    }
    CurrentHost().OpenWindow({WindowKind::Mailbox, path, -1});
    emit OpenMailboxRequested(ShownPath(path));
  }
}

std::string MailboxesWindow::NewMailboxDialog(QWidget* parent, const std::string& folderPath, bool transferForm) {
  const MailboxNode* folder = FindFolderByPath(folderPath);
  const bool top = !folder || folder == &MailboxTree();
  QDialog dialog(parent);
  dialog.setWindowTitle(Text(mbxstr::NewCaption));
  auto* where = new QLabel(
      top ? Text(mbxstr::NewInTopLevel) : Text(mbxstr::NewInFolder).replace("%s", WithoutMarks(folder->name)), &dialog);
  auto* label = new QLabel(Text(mbxstr::NewName), &dialog);
  auto* field = new QLineEdit(&dialog);
  field->setMaxLength(static_cast<int>(kMailboxNameLimit));
  label->setBuddy(field);
  auto* makeFolder = new QCheckBox(Text(mbxstr::MakeFolder), &dialog);
  QCheckBox* dontTransfer = transferForm ? new QCheckBox(Text(mbxstr::DontTransfer), &dialog) : nullptr;
  if (dontTransfer) {
    // A folder is no target for a transfer, so ticking Make Folder also ticks this box and locks
    // it. Unticking Make Folder unlocks the box but leaves it ticked.
    QObject::connect(makeFolder, &QCheckBox::toggled, dontTransfer, [dontTransfer](bool on) {
      if (on) dontTransfer->setChecked(true);
      dontTransfer->setEnabled(!on);
    });
  }
  auto* ok = new QPushButton(Text(mbxstr::Ok), &dialog);
  auto* cancel = new QPushButton(Text(mbxstr::Cancel), &dialog);
  ok->setDefault(true);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  auto* box = new QVBoxLayout(&dialog);
  box->addWidget(where);
  box->addWidget(label);
  box->addWidget(field);
  box->addWidget(makeFolder);
  if (dontTransfer) box->addWidget(dontTransfer);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  box->addLayout(buttons);

  std::string made;
  bool folderMade = false;
  const bool accepted = RunNameDialog(dialog, *field, *ok, [&](const std::string& name) {
    if (name.empty() || !MailboxNameFits(name)) return false;
    // The store writes the new path into made, which is read after the dialog has closed. An empty
    // or overlong name does not get this far and leaves the dialog open.
    const MailboxOpResult result = NewMailbox(folderPath, name, makeFolder->isChecked(), &made);
    folderMade = result == MailboxOpResult::Done && makeFolder->isChecked();
    return result != MailboxOpResult::Refused;
  });
  if (!accepted || made.empty()) return {};
  // A new folder gets its first mailbox right away; cancelling that leaves the folder empty.
  if (folderMade) return NewMailboxDialog(parent, made, transferForm);
  return transferForm && dontTransfer && !dontTransfer->isChecked() ? made : std::string();
}

}  // namespace tessel::ui
