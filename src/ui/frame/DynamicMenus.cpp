// SPDX-License-Identifier: MIT
#include "frame/DynamicMenus.h"

#include <QAction>
#include <QMenu>

#include "app/Directories.h"
#include "frame/ChildWindow.h"
#include "frame/CoreText.h"
#include "frame/EditField.h"
#include "frame/MainFrame.h"
#include "frame/WindowRegistry.h"
#include "mailbox/TocView.h"
#include "nicknames/RecipientList.h"
#include "send/CompMessageDoc.h"
#include "send/Reply.h"
#include "store/MailboxMap.h"
#include "store/Transfer.h"

namespace tessel::ui {
namespace {

// Fills the run-time menus from the mailbox tree and the recipient list, and carries out their
// entries. Rebuild throws away the old entries and lets Add record each new one in items_, with a
// command number for those that can be chosen. Choosing an entry sends only its number to the
// frame; Run finds the entry again by that number and acts by its kind. UpdateEnabling adjusts a
// menu to the active window just before it opens. Pointers to entries hold only until the next
// Rebuild.
constexpr int kRecipientMenus[] = {kInsertRecipient, kNewMessageTo, kReplyTo, kForwardTo, kRedirectTo,
                                   kRemoveRecipient};
constexpr int kAnswerKinds = kind::InsertRecipient + 2;  ///< 32902: reply, forward, redirect follow
// The most characters before the caret that InsertRecipient examines when it decides about a
// comma.
constexpr int kLookBack = 256;

// A literal "&" in a name must not become an access key.
QString MenuName(std::string_view name) { return ShownMailboxName(name).replace('&', QStringLiteral("&&")); }

}  // namespace

// Only the fixed menus are connected here; folder submenus come and go with each rebuild and are
// connected in FillFolder.
DynamicMenus::DynamicMenus(CMainFrame& frame, std::array<QMenu*, kRuntimeMenuCount> menus)
    : QObject(&frame), frame_(frame), menus_(menus) {
  for (QMenu* menu : menus_) connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateEnabling(menu); });
}

DynamicMenus::~DynamicMenus() = default;

// Clearing a menu does not delete its submenus, so those are kept in ownedMenus_ and deleted here.
// deleteLater puts this off until control is back in the event loop, as a rebuild can start from a
// menu command.
void DynamicMenus::Clear() {
  for (QMenu* menu : menus_) menu->clear();
  for (QMenu* menu : ownedMenus_) menu->deleteLater();
  ownedMenus_.clear();
  items_.clear();
}

// With `numbered` false only the record is made: a folder's line already exists through addMenu
// and cannot be chosen itself. The returned pointer survives later additions, since items_ holds
// the entries through owning pointers.
DynamicMenuItem* DynamicMenus::Add(QMenu* menu, const QString& text, int itemKind, const std::string& path,
                                   UnreadState unread, bool numbered) {
  auto item = std::make_unique<DynamicMenuItem>();
  item->text = text;
  item->kind = itemKind;
  item->path = path;
  item->menu = menu;
  item->unread = unread;
  if (numbered) {
    item->command = next_++;
    QAction* action = menu->addAction(text);
    action->setData(item->command);
    action->setStatusTip(StringText(itemKind).section('\n', 0, 0));
    // The number is captured rather than the entry, which a rebuild may have destroyed.
    const int number = item->command;
    connect(action, &QAction::triggered, this, [this, number] { frame_.Execute(number, CMainFrame::ShiftHeld()); });
    // In is always the first numbered entry, so its key never moves.
    if (itemKind == kind::OpenIn) action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    if (unread == UnreadState::Recent) {
      QFont font = action->font();
      font.setBold(true);
      action->setFont(font);
    }
  }
  items_.push_back(std::move(item));
  return items_.back().get();
}

// Fills the Mailbox and Transfer menus side by side, calling itself for each folder. At the top it
// gives false, with nothing added, when In, Out or Trash is missing; below the top it gives true.
bool DynamicMenus::FillFolder(QMenu* mailboxSide, QMenu* transferSide, const MailboxNode& folder, bool top) {
  size_t first = 0;
  if (top) {
    const auto& children = folder.children;
    auto fixed = [&](EntryKind entryKind) -> const MailboxNode* {
      for (const MailboxNode& node : children)
        if (node.kind == entryKind) return &node;
      return nullptr;
    };
    const MailboxNode* in = fixed(EntryKind::In);
    const MailboxNode* out = fixed(EntryKind::Out);
    const MailboxNode* trash = fixed(EntryKind::Trash);
    if (!in || !out || !trash) return false;
    Add(mailboxSide, QStringLiteral("&In"), kind::OpenIn, in->path, in->unread, true);
    Add(transferSide, QStringLiteral("-> &In"), kind::TransferIn, in->path, in->unread, true);
    // Out gets no line on the transfer side, so messages cannot be moved there from the menu.
    Add(mailboxSide, QStringLiteral("&Out"), kind::OpenOut, out->path, out->unread, true);
    Add(mailboxSide, QStringLiteral("&Trash"), kind::OpenTrash, trash->path, trash->unread, true);
    Add(transferSide, QStringLiteral("-> &Trash"), kind::TransferTrash, trash->path, trash->unread, true);
    mailboxSide->addSeparator();
    transferSide->addSeparator();
    // The three fixed mailboxes must lead the list of children, because the loop below starts
    // after them.
    first = 3;
  }
  const bool canCreate = static_cast<bool>(WindowRegistry::Instance().GetNewMailboxDialog());
  DynamicMenuItem* created = Add(mailboxSide, QStringLiteral("&New..."), kind::NewHere, folder.path, {}, true);
  DynamicMenuItem* createdTransfer =
      Add(transferSide, QStringLiteral("&New..."), kind::TransferNew, folder.path, {}, true);
  // Add returns the record, not the action, so the action is found again by its command number.
  for (DynamicMenuItem* item : {created, createdTransfer})
    for (QAction* action : item->menu->actions())
      if (action->data().toInt() == item->command) action->setEnabled(canCreate);
  for (size_t i = first; i < folder.children.size(); ++i) {
    const MailboxNode& node = folder.children[i];
    if (node.kind == EntryKind::In || node.kind == EntryKind::Out || node.kind == EntryKind::Trash) continue;
    QString name = MenuName(node.name);
    if (node.kind == EntryKind::Folder) {
      QMenu* mailboxSub = mailboxSide->addMenu(name);
      QMenu* transferSub = transferSide->addMenu(QStringLiteral("-> ") + name);
      ownedMenus_.push_back(mailboxSub);
      ownedMenus_.push_back(transferSub);
      connect(mailboxSub, &QMenu::aboutToShow, this, [this, mailboxSub] { UpdateEnabling(mailboxSub); });
      connect(transferSub, &QMenu::aboutToShow, this, [this, transferSub] { UpdateEnabling(transferSub); });
      // The folder's own record carries no number; it ties the folder's path to its submenu.
      Add(mailboxSide, name, kind::OpenMailbox, node.path, node.unread, false)->submenu = mailboxSub;
      Add(transferSide, QStringLiteral("-> ") + name, kind::TransferHere, node.path, node.unread, false)->submenu =
          transferSub;
      FillFolder(mailboxSub, transferSub, node, false);
      continue;
    }
    Add(mailboxSide, name, kind::OpenMailbox, node.path, node.unread, true);
    Add(transferSide, QStringLiteral("-> ") + name, kind::TransferHere, node.path, node.unread, true);
  }
  return true;
}

bool DynamicMenus::Rebuild(bool first) {
  Clear();
  // Numbers restart at each build, so one may mean another entry afterwards. In, its transfer
  // line, Out, Trash, its transfer line and the two "New..." lines take 33024 to 33030; the first
  // ordinary mailbox at the top then takes 33031 and 33032.
  next_ = cmd::FirstDynamic;
  // The list is read from its file by the first build; later builds show it as it is now.
  const RecipientList& recipients = first ? LoadedRecipientList() : TheRecipientList();
  const bool filled = FillFolder(menus_[kMailboxMenu], menus_[kTransferMenu], MailboxTree(), true);
  for (const std::string& recipient : recipients.entries()) {
    // `i` picks the menu and is also added to the kind, so the order of kRecipientMenus must match
    // the order of the kinds in Run: insert, new message, reply, forward, redirect, remove.
    for (size_t i = 0; i < std::size(kRecipientMenus); ++i)
      Add(menus_[static_cast<size_t>(kRecipientMenus[i])],
          ShownHeaderField(recipient).replace('&', QStringLiteral("&&")),
          kind::InsertRecipient + static_cast<int>(i), recipient, {}, true);
  }
  return filled;
}

const DynamicMenuItem* DynamicMenus::Find(int command) const {
  for (const auto& item : items_)
    if (item->command == command) return item.get();
  return nullptr;
}

// The first entry recorded for the menu tells what sort of menu it is; a menu without entries,
// such as a recipient menu with an empty list, is left alone.
void DynamicMenus::UpdateEnabling(QMenu* popup) {
  const DynamicMenuItem* firstItem = nullptr;
  for (const auto& item : items_)
    if (item->menu == popup) {
      firstItem = item.get();
      break;
    }
  if (!firstItem) return;
  const int firstKind = firstItem->kind;
  // "New..." comes first in a folder's transfer submenu, while the top menu starts with In.
  // Submenus need no update of their own: when transfer is not possible, their line in the parent
  // menu is disabled.
  if (firstKind == kind::TransferNew || firstKind == kind::TransferHere) {
    if (popup != menus_[kTransferMenu]) return;
  }
  bool enabled = true;
  if (popup == menus_[kInsertRecipient]) {
    EditField field = EditField::Focused();
    enabled = field.Valid() && field.Editable();
  } else if (popup == menus_[kTransferMenu] || popup == menus_[kReplyTo] || popup == menus_[kForwardTo] ||
             popup == menus_[kRedirectTo]) {
    // Reply and redirect make no sense for outgoing mail, so they are refused for the Out mailbox
    // and for compositions; forward and transfer stay possible.
    const bool noOut = popup == menus_[kReplyTo] || popup == menus_[kRedirectTo];
    std::optional<WindowKind> active = frame_.ActiveWindowKind();
    if (!active) {
      enabled = false;
    } else if (*active == WindowKind::Mailbox) {
      auto* view = qobject_cast<CTocView*>(frame_.ActiveChildWidget());
      // A mailbox window needs at least one selected message.
      enabled = view && !view->SelectedSummaries().empty() && !(noOut && view->Toc().IsOut());
    } else if (*active == WindowKind::ReadMessage) {
      enabled = true;
    } else if (*active == WindowKind::Composition) {
      enabled = !noOut;
    } else {
      enabled = false;
    }
  } else {
    // The Mailbox, new message and remove menus do not depend on the active window and keep the
    // state they were built with.
    return;
  }
  const bool canCreate = static_cast<bool>(WindowRegistry::Instance().GetNewMailboxDialog());
  for (QAction* action : popup->actions()) {
    if (action->isSeparator()) continue;
    // A submenu's line has no command number to look up, so it follows `enabled` alone.
    const DynamicMenuItem* item = action->menu() ? nullptr : Find(action->data().toInt());
    // "New..." needs the Mailboxes window's dialog, which may not be there.
    const bool needsDialog = item && (item->kind == kind::TransferNew || item->kind == kind::NewHere);
    action->setEnabled(enabled && (!needsDialog || canCreate));
  }
}

void DynamicMenus::Run(int command, bool shift) {
  const DynamicMenuItem* found = Find(command);
  if (!found) return;
  DynamicMenuItem item = *found;  // a rebuild below may destroy the entry
  switch (item.kind) {
    case kind::OpenIn:
    case kind::OpenOut:
    case kind::OpenTrash:
    case kind::OpenMailbox:
      if (CTocDoc* toc = OpenToc(item.path)) frame_.OpenMailboxWindow(toc);
      return;
    case kind::NewHere:
      if (const auto& dialog = WindowRegistry::Instance().GetNewMailboxDialog()) dialog(item.path, false);
      return;
    case kind::TransferNew:
      if (const auto& dialog = WindowRegistry::Instance().GetNewMailboxDialog()) {
        std::string created = dialog(item.path, true);
        if (!created.empty()) {
          // The new mailbox takes the place of the folder as target, and the transfer goes on as
          // for an existing one. An empty result leaves the messages where they are.
          item.path = created;
          RunMailChange([&] { Transfer(item, shift); });
        }
      }
      return;
    case kind::TransferIn:
    case kind::TransferTrash:
    case kind::TransferHere:
      RunMailChange([&] { Transfer(item, shift); });
      return;
    case kind::InsertRecipient:
      InsertRecipient(item.path);
      return;
    case kind::InsertRecipient + 1: {
      CompositionTexts texts;
      // For the recipient kinds `path` holds the recipient's text, not a file.
      texts.to = item.path;
      NewComposition(texts);
      return;
    }
    case kAnswerKinds:
    case kAnswerKinds + 1:
    case kAnswerKinds + 2:
      // Relies on Reply, Forward and Redirect having consecutive numbers: kind 32903 is one past
      // kAnswerKinds and gives 32798 + 1, Forward.
      AnswerWith(cmd::Reply + (item.kind - kAnswerKinds), item.path);
      return;
    case kind::RemoveRecipient:
      // The other windows are told and the menus rebuilt only when the recipient was both removed
      // and saved.
      if (TheRecipientList().Remove(item.path) && TheRecipientList().Save()) {
        WindowRegistry::Instance().NoteRecipientRemoved(item.path);
        Rebuild(false);
      }
      return;
    default:
      return;
  }
}

// A mailbox window transfers its whole selection; another window transfers the one message it
// shows, if that message belongs to a mailbox.
void DynamicMenus::Transfer(const DynamicMenuItem& item, bool copy) {
  CTocDoc* target = OpenToc(item.path);
  if (!target) return;
  QWidget* widget = frame_.ActiveChildWidget();
  if (auto* view = qobject_cast<CTocView*>(widget)) {
    view->TransferSelected(*target, copy);
    return;
  }
  auto* child = dynamic_cast<ChildWindow*>(widget);
  CSummary* summary = child ? child->WindowSummary() : nullptr;
  if (!summary || !summary->m_TheToc) return;
  // A changed composition is saved before it is copied, so that the edits are in the stored
  // message; if saving fails, nothing is copied.
  if (child->Kind() == WindowKind::Composition && child->IsDocumentModified() && copy && !child->SaveDocument())
    return;
  // Moving to Trash is left to the window's own Delete command, while copying there is an ordinary
  // transfer.
  if (copy || !target->IsTrash()) {
    TransferMessages(target, summary, true, copy, true, summary->m_TheToc);
  } else {
    child->RunCommand(cmd::Delete, false);
  }
}

// In a composition a comma goes first unless the text before the caret is blank or already ends in
// one, trailing spaces and tabs aside: after "ann " the recipient "bob" goes in as ",bob", after
// "ann, " as "bob".
void DynamicMenus::InsertRecipient(const std::string& recipient) {
  EditField field = EditField::Focused();
  if (!field.Valid() || !field.Editable()) return;
  QString text = ShownHeaderField(recipient);
  if (frame_.ActiveWindowKind() == WindowKind::Composition) {
    QString before = field.TextBeforeCaret().right(kLookBack);
    qsizetype i = before.size() - 1;
    while (i >= 0 && (before[i] == ' ' || before[i] == '\t')) --i;
    if (i >= 0 && before[i] != ',') text = QStringLiteral(",") + text;
  }
  field.Replace(text);
}

// A mailbox window answers its own selection; otherwise the message shown is answered, and a
// window without one does nothing.
void DynamicMenus::AnswerWith(int command, const std::string& recipient) {
  QWidget* widget = frame_.ActiveChildWidget();
  if (auto* view = qobject_cast<CTocView*>(widget)) {
    view->AnswerWith(command, recipient);
    return;
  }
  auto* child = dynamic_cast<ChildWindow*>(widget);
  if (CSummary* summary = child ? child->WindowSummary() : nullptr) CreateAnswer(command, recipient, *summary, false);
}

}  // namespace tessel::ui
