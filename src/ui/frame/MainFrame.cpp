// SPDX-License-Identifier: MIT
#include "frame/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QSessionManager>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <algorithm>
#include <array>
#include <utility>

#include "UiStrings.h"
#include "app/Dialogs.h"
#include "app/Directories.h"
#include "app/MailApp.h"
#include "frame/ChildWindow.h"
#include "frame/CommandTable.h"
#include "frame/CoreText.h"
#include "frame/DynamicMenus.h"
#include "frame/EditField.h"
#include "frame/FrameIcons.h"
#include "frame/HelpWindow.h"
#include "frame/OpenWindowList.h"
#include "frame/ScreenFont.h"
#include "frame/WindowRegistry.h"
#include "mailbox/TocModel.h"
#include "mailbox/TocTable.h"
#include "mailbox/TocView.h"
#include "message/CompMessageView.h"
#include "message/ReadMessageView.h"
#include "nicknames/NicknameExpansion.h"
#include "nicknames/RecipientList.h"
#include "pop/ChangePassword.h"
#include "pop/Password.h"
#include "pop/Pop.h"
#include "send/CompMessageDoc.h"
#include "send/MessageWriter.h"
#include "send/Queue.h"
#include "send/Reply.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/Dates.h"
#include "store/ShownText.h"
#include "store/Transfer.h"

namespace tessel::ui {
namespace {

// Runs the main window: menus, toolbar, status bar, child windows and the way out. BuildMenus
// creates the actions of the fixed commands and files them by number in actions_. A triggered
// action goes to Execute, which asks the front child window first and uses the frame's own
// handling only when that window gives no answer. UpdateCommands follows the same route to enable
// actions. AddChild frames, places and shows each new child window, and the ChildWindow interface
// lets the frame treat them alike when it saves the open-window list or quits. While closing_ is
// set, command updates are skipped.
constexpr int kMenuTitles[] = {str::FileMenu,    str::EditMenu,    str::MailboxMenu, str::MessageMenu,
                               str::TransferMenu, str::SpecialMenu, str::WindowMenu,  str::HelpMenu};
constexpr int kIndicatorPadding = 8;
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;
// Counted in UTF-16 units before trimming. A longer selection is ignored altogether and does not
// even reach the clipboard.
constexpr int kMaxRecipientSelection = 64;
// Buttons of the quit question.
constexpr int kSendDueThenQuit = kFirstOwnButton;
constexpr int kSendAllThenQuit = kFirstOwnButton + 1;
constexpr int kJustQuit = kFirstOwnButton + 2;
constexpr int kQuitQuestionDialog = str::QuitQueueCaption;  // the dialog takes its caption's number
// The message window's extra width and height around its text.
constexpr int kMessageExtraWidth = 6;
constexpr int kMessageExtraHeight = 8;

// Set by the constructor and cleared by the destructor only if it still points to the frame being
// destroyed, so a newer frame is not forgotten.
CMainFrame* g_current = nullptr;

// The kinds whose windows keep their place in a setting of their own.
int PositionSetting(WindowKind kind) {
  switch (kind) {
    case WindowKind::Find: return setting::FindWindowPosition;
    case WindowKind::Mailboxes: return setting::MailboxesWindowPosition;
    case WindowKind::Signature: return setting::SignatureWindowPosition;
    case WindowKind::Nicknames: return setting::NicknamesWindowPosition;
    case WindowKind::Ph: return setting::PhWindowPosition;
    case WindowKind::Trace: return setting::DebugTraceWindowPosition;
    case WindowKind::TextFile: return setting::TextFileWindowPosition;
    // Zero means that the kind has no setting of its own; AddChild then neither looks up a place
    // nor installs a PlacementKeeper.
    default: return 0;
  }
}

// Stored rectangles have exclusive right and bottom edges, so the width is simply right minus
// left: 10 to 110 is 100 wide. Setting number 0, a missing entry and an empty rectangle all give
// no result.
std::optional<QRect> StoredRectOf(int settingId) {
  int left = 0, top = 0, right = 0, bottom = 0;
  if (!settingId || !GetIniRect(settingId, left, top, right, bottom) || right <= left || bottom <= top)
    return std::nullopt;
  return QRect(left, top, right - left, bottom - top);
}

QRect FromStored(const StoredRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

bool Empty(const StoredRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// A child frame remembers its kind's place when it closes.
class PlacementKeeper final : public QObject {
 public:
  // The keeper is a child of the frame it watches, so it is deleted along with it and nobody else
  // has to hold it.
  PlacementKeeper(QMdiSubWindow* frame, int settingId) : QObject(frame), settingId_(settingId) {
    frame->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      auto* frame = static_cast<QMdiSubWindow*>(watched);
      // A minimized or maximized window is remembered at its normal size, so that it does not come
      // back with the size of an icon or of the whole area.
      QRect r = frame->isMinimized() || frame->isMaximized() ? frame->normalGeometry() : frame->geometry();
      // QRect::right() is left + width - 1, so 1 is added to get the exclusive edge that
      // StoredRectOf expects: left 10 and width 100 give 109, stored as 110.
      SetIniRect(settingId_, r.left(), r.top(), r.right() + 1, r.bottom() + 1);
    }
    // The event is passed on, because the frame still has to carry out the close itself.
    return false;
  }

 private:
  int settingId_;
};

// Ctrl+double-click on a message window's title bar brings up the mailbox window with the message's line
// selected alone; the frame's own double-click (maximize or restore) is not run then.
class TitleBarGesture final : public QObject {
 public:
  TitleBarGesture(QMdiSubWindow* frame, CMainFrame& main) : QObject(frame), main_(main) {
    frame->installEventFilter(this);
  }
  // Returning false leaves the double-click to the frame. The checks come first, so a click
  // without Ctrl, below the title bar or on a window without a summary behaves as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonDblClick) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* frame = static_cast<QMdiSubWindow*>(watched);
    if (!(mouse->modifiers() & Qt::ControlModifier) || mouse->button() != Qt::LeftButton) return false;
    QWidget* inside = frame->widget();
    // Everything above the content widget's top edge counts as the title bar.
    if (!inside || mouse->position().toPoint().y() >= inside->geometry().top()) return false;
    auto* child = dynamic_cast<ChildWindow*>(inside);
    CSummary* summary = child ? child->WindowSummary() : nullptr;
    if (!summary || !summary->m_TheToc) return false;
    CTocDoc* toc = summary->m_TheToc;
    if (CTocView* view = main_.OpenMailboxWindow(toc)) view->SelectLine(toc->IndexOf(summary));
    return true;
  }

 private:
  CMainFrame& main_;
};

}  // namespace

// A window whose minimum and maximum sizes are equal counts as fixed, which is the state that
// QWidget::setFixedSize leaves behind.
bool IsFixedSize(const QMdiSubWindow& frame) { return frame.minimumSize() == frame.maximumSize(); }

void PullIntoClientArea(QMdiArea& area, QMdiSubWindow& frame) {
  // A window never starts outside the client area.
  const QRect client = area.viewport()->rect();
  // When the client area is under 50 pixels in either direction the window is left alone, as
  // fitting it would squeeze it to almost nothing.
  if (client.width() < 50 || client.height() < 50) return;
  QRect r = frame.geometry();
  if (IsFixedSize(frame)) {
    // A window that cannot be resized keeps its size and is moved in; when it is larger than the client
    // area, its title bar stays in sight.
    if (r.right() > client.right()) r.moveRight(client.right());
    // The left edge is corrected after the right one so that it wins when both cannot fit. In an
    // area 500 wide, a window 700 wide is first moved to x = -200 and then back to 0. Top and
    // bottom work the same way.
    if (r.left() < client.left()) r.moveLeft(client.left());
    if (r.bottom() > client.bottom()) r.moveBottom(client.bottom());
    if (r.top() < client.top()) r.moveTop(client.top());
    frame.move(r.topLeft());
    return;
  }
  // Its edges are pulled in.
  if (r.left() < client.left()) r.setLeft(client.left());
  // Setting one edge keeps the opposite one, so the window shrinks and does not shift: at x = 400
  // and 200 wide, it becomes 100 wide in an area of 500.
  if (r.right() > client.right()) r.setRight(client.right());
  if (r.top() < client.top()) r.setTop(client.top());
  if (r.bottom() > client.bottom()) r.setBottom(client.bottom());
  if (r.width() > 0 && r.height() > 0) frame.setGeometry(r);
}

CMainFrame::CMainFrame(CMailApp& app) : app_(app), clientArea_(new QMdiArea(this)) {
  g_current = this;
  setWindowTitle(StringText(str::ProgramName));
  setCentralWidget(clientArea_);
  if (GetIniShort(setting::TabbedWindows)) {
    clientArea_->setViewMode(QMdiArea::TabbedView);
    clientArea_->setTabsClosable(true);
    clientArea_->setTabsMovable(true);
  }
  BuildMenus();
  // The toolbar reuses the actions that BuildMenus created, so the menus must be built first.
  BuildToolBar();
  BuildStatusBar();
  SetNewMailIcon(0);
  // Both the active child window and the focused field decide what is enabled, so a change of
  // either one refreshes the actions. The connections come after BuildMenus, which fills the table
  // that UpdateCommands walks.
  connect(clientArea_, &QMdiArea::subWindowActivated, this, [this] { UpdateCommands(); });
  connect(qApp, &QApplication::focusChanged, this, [this] { UpdateCommands(); });
  periodic_.setInterval(kPeriodicIntervalMs);
  // The regular refresh picks up changes that come without a change of focus, such as new
  // clipboard text or queued mail that falls due.
  connect(&periodic_, &QTimer::timeout, this, [this] {
    app_.IdlePass();
    UpdateCommands();
  });
  periodic_.start();
  // A shutdown of the desktop asks the questions of Exit; a refusal refuses the shutdown.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    // When the session manager allows no interaction, nothing is asked and askedForShutdown_ stays
    // off.
    if (manager.allowsInteraction()) {
      if (!AskAboutQueuedMail() || !SaveOpenWindows(true)) {
        manager.cancel();
      } else {
        // Tells closeEvent that the questions were already answered, so the user is not asked a
        // second time.
        askedForShutdown_ = true;
      }
    }
    manager.release();
  });
  UpdateCommands();
}

CMainFrame::~CMainFrame() {
  // Focus changes while the window goes away must not reach the commands, which go first.
  closing_ = true;
  disconnect(qApp, nullptr, this, nullptr);
  // Child windows go first, while the documents they show still exist.
  for (QMdiSubWindow* child : clientArea_->subWindowList()) delete child;
  if (g_current == this) g_current = nullptr;
}

CMainFrame* CMainFrame::Current() { return g_current; }

bool CMainFrame::ShiftHeld() { return QGuiApplication::keyboardModifiers() & Qt::ShiftModifier; }

// Finds a top-level menu by the title number that BuildMenus stored in its action, not by its
// visible text. The result is null when no menu has that number.
QMenu* CMainFrame::Menu(int titleId) const {
  for (QAction* action : menuBar()->actions())
    if (action->menu() && action->data().toInt() == titleId) return action->menu();
  return nullptr;
}

QAction* CMainFrame::Command(int commandId) const {
  auto it = actions_.find(commandId);
  return it == actions_.end() ? nullptr : it->second;
}

// The number must have an entry in the command table, which supplies the text and the keys. The
// action gets its enabled state later, from UpdateCommands.
QAction* CMainFrame::AddCommand(QMenu* menu, int commandId) {
  const CommandEntry* entry = FindCommand(commandId);
  QAction* action = menu->addAction(MenuText(entry->textId));
  action->setData(commandId);
  action->setShortcuts(CommandKeys(*entry));
  action->setShortcutContext(Qt::ApplicationShortcut);
  // The string under the command's own number holds two parts divided by a newline: the status bar
  // prompt, then the tool tip. Without a second part, the menu text minus its '&' marks serves as
  // the tip.
  QString prompt = StringText(commandId);
  action->setStatusTip(prompt.section('\n', 0, 0));
  QString tip = prompt.section('\n', 1);
  action->setToolTip(tip.isEmpty() ? MenuText(entry->textId).remove('&') : tip);
  // Shift is read when the action is triggered, so the same menu item can run either variant of
  // its command.
  connect(action, &QAction::triggered, this, [this, commandId] { Execute(commandId, ShiftHeld()); });
  // One action is kept for each number. If the layout named a number twice, UpdateCommands would
  // enable and disable only the later action.
  actions_[commandId] = action;
  return action;
}

void CMainFrame::BuildMenus() {
  for (int title : kMenuTitles) {
    QMenu* menu = menuBar()->addMenu(StringText(title));
    menu->menuAction()->setData(title);
    // Texts and enabled states are refreshed just before the menu opens, so it never shows a state
    // left over from the last timer pass.
    connect(menu, &QMenu::aboutToShow, this, [this] {
      UpdateMenuTexts();
      UpdateCommands();
    });
  }
  std::array<QMenu*, kRuntimeMenuCount> runtime{};
  // The top of the stack is the menu that receives the next line. Submenu pushes and EndSubmenu
  // pops, so the two must balance within a title; a change of title starts the stack again with
  // that title's menu.
  std::vector<QMenu*> stack;
  int currentTitle = 0;
  for (const MenuEntry& entry : MenuLayout()) {
    if (entry.menuTitle != currentTitle) {
      stack = {Menu(entry.menuTitle)};
      currentTitle = entry.menuTitle;
    }
    QMenu* menu = stack.back();
    switch (entry.line) {
      case MenuLine::Command: AddCommand(menu, entry.value); break;
      case MenuLine::Separator: menu->addSeparator(); break;
      case MenuLine::Submenu: {
        QMenu* sub = menu->addMenu(StringText(entry.value));
        connect(sub, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });
        stack.push_back(sub);
        break;
      }
      case MenuLine::EndSubmenu: stack.pop_back(); break;
      case MenuLine::Runtime:
        // With a value, the run-time entries get a submenu whose title is that string. With 0 they
        // go straight into the menu being filled.
        runtime[static_cast<size_t>(entry.runtime)] = entry.value ? menu->addMenu(StringText(entry.value)) : menu;
        break;
    }
  }
  runtime_ = std::make_unique<DynamicMenus>(*this, runtime);
  QMenu* window = Menu(str::WindowMenu);
  // This separator marks where the window list starts. BuildWindowList removes every action behind
  // it, so fixed entries of the Window menu have to be added before it.
  QAction* listStart = window->addSeparator();
  connect(window, &QMenu::aboutToShow, this, [this, window, listStart] { BuildWindowList(window, listStart); });
}

void CMainFrame::BuildToolBar() {
  toolBar_ = addToolBar(StringText(str::ProgramName));
  toolBar_->setObjectName(QStringLiteral("MainToolBar"));
  toolBar_->setMovable(false);
  for (int command : ToolbarCommands()) {
    if (command == 0) {
      toolBar_->addSeparator();
      continue;
    }
    // Each toolbar command must also be in the menu layout, since its action is looked up here and
    // used directly. A 0 in the list stands for a separator.
    QAction* action = Command(command);
    action->setIcon(ToolbarIcon(command));
    toolBar_->addAction(action);
  }
  toolBar_->setVisible(GetIniShort(setting::ShowToolBar) != 0);
  toolBar_->installEventFilter(this);
  // Tool tip events go to the button under the mouse and not to the toolbar, so each child widget
  // needs the filter as well.
  for (QWidget* button : toolBar_->findChildren<QWidget*>()) button->installEventFilter(this);
}

void CMainFrame::BuildWindowList(QMenu* window, QAction* listStart) {
  QList<QMdiSubWindow*> children = clientArea_->subWindowList();
  QList<QAction*> actions = window->actions();
  // The loop walks a copy of the action list, so removing entries does not disturb the index.
  for (qsizetype i = actions.indexOf(listStart) + 1; i < actions.size(); ++i) {
    window->removeAction(actions[i]);
    // Taking an action out of the menu does not destroy it, so without this every opening of the
    // menu would leave the previous entries behind.
    actions[i]->deleteLater();
  }
  listStart->setVisible(!children.isEmpty());
  for (qsizetype i = 0; i < children.size(); ++i) {
    QMdiSubWindow* child = children[i];
    // The number doubles as the access key: the first window reads "&1" and its title. The title
    // is filled in last, so a percent sign and digit inside it are not taken for a placeholder.
    QAction* entry = window->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(child->windowTitle()));
    entry->setCheckable(true);
    entry->setChecked(child == clientArea_->activeSubWindow());
    connect(entry, &QAction::triggered, clientArea_, [this, child] { clientArea_->setActiveSubWindow(child); });
  }
}

// Two items change their wording with a setting: Reply may read as reply to all, and the send
// command as queueing. Their command numbers stay the same.
void CMainFrame::UpdateMenuTexts() {
  if (QAction* reply = Command(cmd::Reply))
    reply->setText(MenuText(GetIniShort(setting::ReplyToAll) ? str::ReplyAllText : str::ReplyText));
  if (QAction* send = Command(cmd::SendImmediately))
    send->setText(MenuText(GetIniShort(setting::ImmediateSend) ? str::SendImmediatelyText
                                                                : str::QueueForDeliveryText));
}

void CMainFrame::SettingChanged(int setting) {
  UpdateMenuTexts();
  const bool font = setting == setting::ScreenFont || setting == setting::ScreenFontSize;
  // Windows that are already open are brought up to date here by type. A type without a branch
  // keeps its look, so a new window that uses the screen font needs one too.
  for (QMdiSubWindow* frame : clientArea_->subWindowList()) {
    QWidget* widget = frame->widget();
    if (auto* comp = qobject_cast<CCompMessageView*>(widget)) {
      if (setting == setting::ImmediateSend) comp->SendButton()->setText(Shown(SendQueueCaption()));
      if (font) comp->Body()->setFont(ScreenFont());
    } else if (auto* read = qobject_cast<CReadMessageView*>(widget); read && font) {
      read->Text()->setFont(ScreenFont());
    } else if (auto* toc = qobject_cast<CTocView*>(widget); toc && font) {
      toc->SetListFont(ScreenFont());
    } else if (auto* help = qobject_cast<HelpWindow*>(widget); help && font) {
      help->Text()->setFont(ScreenFont());
    }
  }
  UpdateCommands();
}

void CMainFrame::TileChildren(bool horizontal) {
  QList<QMdiSubWindow*> children;
  for (QMdiSubWindow* child : clientArea_->subWindowList())
    if (!child->isMinimized()) children.push_back(child);
  if (children.isEmpty()) return;
  QRect area = clientArea_->viewport()->rect();
  const int count = static_cast<int>(children.size());
  for (int i = 0; i < count; ++i) {
    QMdiSubWindow* child = children[i];
    // Leaves the maximized state first, so that the geometry set below is the one the window
    // shows.
    child->showNormal();
    QRect tile;
    if (horizontal) {
      // Both edges are computed from the full height, so the rounding is spread and the tiles meet
      // without gaps: 100 pixels for three windows give tops at 0, 33 and 66 and heights of 33, 33
      // and 34.
      int top = area.height() * i / count;
      tile = QRect(0, top, area.width(), area.height() * (i + 1) / count - top);
    } else {
      int left = area.width() * i / count;
      tile = QRect(left, 0, area.width() * (i + 1) / count - left, area.height());
    }
    // A window that cannot be resized keeps its size at the corner of its tile.
    if (IsFixedSize(*child)) {
      child->move(tile.topLeft());
      PullIntoClientArea(*clientArea_, *child);
    } else {
      child->setGeometry(tile);
    }
  }
}

void CMainFrame::CascadeChildren() {
  clientArea_->cascadeSubWindows();
  for (QMdiSubWindow* child : clientArea_->subWindowList())
    if (!child->isMinimized() && IsFixedSize(*child)) PullIntoClientArea(*clientArea_, *child);
}

void CMainFrame::CheckMail() {
  // The count is taken before the check so that NoteCheckEnded can tell whether messages were
  // added.
  const int before = InMessageCount();
  // The qualified name calls the core's function; without it, the name would refer to this method.
  tessel::CheckMail(kUserCheckFlags);
  NoteCheckEnded(before);
  UpdateCheckMailItem();
}

int CMainFrame::InMessageCount() const {
  CTocDoc* in = GetInToc();
  return in ? in->NumSums() : 0;
}

// The new-mail icon appears only while the main window is minimized. changeEvent takes it away
// again when the window is restored.
void CMainFrame::NoteCheckEnded(int inCountBefore) {
  if (isMinimized() && InMessageCount() > inCountBefore) SetNewMailIcon(1);
}

void CMainFrame::UpdateCheckMailItem() {
  QAction* check = Command(kCheckMailCommand);
  if (!check) return;
  int64_t next = app_.NextCheck();
  // With no check planned, or with the interval set to 0, the item shows its plain text. Otherwise
  // the time of the next check is filled in.
  if (next == 0 || GetIniShort(setting::CheckForMailEvery) == 0) {
    check->setText(MenuText(str::CheckMailText));
    return;
  }
  std::string time = FormatDateTime(static_cast<int32_t>(next), false);
  check->setText(MenuText(str::CheckMailAtText).arg(Shown(time)));
}

// ---- The command route ----

QWidget* CMainFrame::ActiveChildWidget() const {
  // A window that hid itself is closing, and its document may be gone already.
  auto usable = [](QMdiSubWindow* frame) {
    return frame && !frame->isHidden() && frame->widget() && !frame->widget()->isHidden();
  };
  QMdiSubWindow* active = clientArea_->activeSubWindow();
  if (!usable(active)) {
    // Without the focus (a test, another program in front) the front window still counts.
    active = nullptr;
    // Activation history runs from the oldest to the latest, so it is walked backwards to find the
    // usable window that was in front most recently.
    QList<QMdiSubWindow*> order = clientArea_->subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto it = order.rbegin(); it != order.rend() && !active; ++it)
      if (usable(*it)) active = *it;
  }
  return active ? active->widget() : nullptr;
}

std::optional<WindowKind> CMainFrame::ActiveWindowKind() const {
  auto* child = dynamic_cast<ChildWindow*>(ActiveChildWidget());
  if (!child) return std::nullopt;
  return child->Kind();
}

// Answers for one command in the order in which Execute tries its targets. A run-time number takes
// the state of its menu action, or counts as enabled if only its entry exists. For a fixed number
// the front window's answer is final, even when it is false; the frame decides only when that
// window returns no value.
bool CMainFrame::IsEnabled(int command) {
  if (command >= cmd::FirstDynamic && command <= cmd::LastDynamic) {
    for (QMenu* menu : findChildren<QMenu*>())
      for (QAction* action : menu->actions())
        if (action->data().toInt() == command && !action->menu()) return action->isEnabled();
    return runtime_->Find(command) != nullptr;
  }
  if (auto* child = dynamic_cast<ChildWindow*>(ActiveChildWidget()))
    if (std::optional<bool> state = child->CommandState(command)) return *state;
  return CommandState(command).value_or(false);
}

// With a current app, the change runs through its RunChange and the result is passed back. Without
// one it runs directly and counts as done.
bool RunMailChange(const std::function<void()>& change) {
  if (CMailApp* app = CMailApp::Current()) return app->RunChange(change);
  change();
  return true;
}

bool ChangesMail(int command, bool byWindow) {
  switch (command) {
    case cmd::Delete:
    case cmd::EmptyTrash:
    case cmd::CompactMailboxes:
    case cmd::SendQueued:
    case cmd::SendImmediately:
    case cmd::Save:
      return true;
    // Clear counts as a mail change only when the child window handles it. The frame's own Clear
    // just deletes selected text in a field.
    case cmd::Clear: return byWindow;
    default: return false;
  }
}

// Carries out a command from a menu, key or toolbar button and refreshes the enabled states
// afterwards, since nearly every command can alter them. The state is asked for again here, so a
// command that was disabled after the last refresh does nothing.
void CMainFrame::Execute(int command, bool shift) {
  if (command >= cmd::FirstDynamic && command <= cmd::LastDynamic) {
    runtime_->Run(command, shift);
    UpdateCommands();
    return;
  }
  // The target is asked again inside the change: the change may have closed or changed it.
  auto run = [this, command, shift](bool byWindow) {
    // If the front window has gone by now, a command meant for it is dropped and not handed to the
    // frame.
    auto* child = dynamic_cast<ChildWindow*>(ActiveChildWidget());
    if (byWindow && child) {
      child->RunCommand(command, shift);
    } else if (!byWindow) {
      RunCommand(command, shift);
    }
  };
  // Commands listed in ChangesMail run inside RunMailChange and the others run directly, so a new
  // command that alters mail must be added to that list.
  auto dispatch = [&](bool byWindow) {
    if (ChangesMail(command, byWindow)) {
      RunMailChange([&] { run(byWindow); });
    } else {
      run(byWindow);
    }
  };
  if (auto* child = dynamic_cast<ChildWindow*>(ActiveChildWidget())) {
    if (std::optional<bool> state = child->CommandState(command)) {
      // A window that reports the command as disabled still ends the search, so the frame's own
      // version does not run in its place.
      if (*state) dispatch(true);
      UpdateCommands();
      return;
    }
  }
  if (CommandState(command).value_or(false)) dispatch(false);
  UpdateCommands();
}

void CMainFrame::UpdateCommands() {
  // Windows that close one after another change the focus and the active window. Without this test
  // each step would question windows that are on their way out.
  if (closing_) return;
  for (auto& [command, action] : actions_) action->setEnabled(IsEnabled(command));
}

// Judges the commands that work on the focused text field. No value means that the command is not
// one of them, and RunCommand uses the same test to pick RunFieldCommand, so a case added here
// needs its counterpart there. Without a text field in focus, the commands listed here come out as
// disabled.
std::optional<bool> CMainFrame::FieldCommandState(int command) {
  EditField field = EditField::Focused();
  const bool clipboardText = QApplication::clipboard()->mimeData() && QApplication::clipboard()->mimeData()->hasText();
  switch (command) {
    case cmd::Undo: return field.CanUndo();
    case cmd::Cut:
    case cmd::Clear:
    case cmd::WrapSelection:
      return field.Editable() && field.HasSelection();
    case cmd::Copy:
    case cmd::AddAsRecipient:
      return field.HasSelection();
    case cmd::Paste:
    case cmd::PasteAsQuotation:
      return field.Editable() && clipboardText;
    case cmd::SelectAll: return field.Valid();
    case cmd::FinishNickname: return field.Editable();
    case cmd::EnterSelection:
      return field.HasSelection() && WindowRegistry::Instance().CommandEnabled(command);
    default: return std::nullopt;
  }
}

std::optional<bool> CMainFrame::CommandState(int command) {
  // Field commands are settled before the switch, so a case for one of them further down would
  // never be reached.
  if (std::optional<bool> field = FieldCommandState(command)) return field;
  const bool anyChild = !clientArea_->subWindowList().isEmpty();
  switch (command) {
    case cmd::Close: return ActiveChildWidget() != nullptr;
    case cmd::SendQueued: return (QueueState() & QueueDueNow) != 0;
    case cmd::CheckMail:
    case cmd::Exit:
    case cmd::NewMessage:
    case cmd::EmptyTrash:
    case cmd::CompactMailboxes:
    case cmd::ChangePassword:
    case cmd::HelpContents:
    case cmd::HelpSearch:
    case cmd::HowToUseHelp:
    case cmd::OrbitNews:
    case cmd::Forum:
    case cmd::AboutPro:
    case cmd::About:
      return true;
    case cmd::ForgetPassword: return !RememberedPassword().empty() || !SavedPassword().empty();
    case cmd::Cascade:
    case cmd::TileHorizontal:
    case cmd::TileVertical:
      return anyChild;
    case cmd::ArrangeIcons: {
      const auto children = clientArea_->subWindowList();
      return std::any_of(children.begin(), children.end(), [](QMdiSubWindow* c) { return c->isMinimized(); });
    }
    // Needs a second window that can come to the front.
    case cmd::SendToBack: return ActiveChildWidget() && clientArea_->subWindowList().size() > 1;
    case cmd::Print:
    case cmd::PrintSetup:
    case cmd::Find:
    case cmd::FindAgain:
    case cmd::FindNext:
    case cmd::FindNextMessage:
    case cmd::FindNextMailbox:
    case cmd::MakeNickname:
    case cmd::Settings:
    case cmd::Mailboxes:
    case cmd::Nicknames:
    case cmd::Ph:
    case cmd::Signature:
      return WindowRegistry::Instance().CommandEnabled(command);
    default: return false;
  }
}

void CMainFrame::RunFieldCommand(int command, bool shift) {
  EditField field = EditField::Focused();
  switch (command) {
    case cmd::Undo: field.Undo(); return;
    case cmd::Cut: field.Cut(); return;
    case cmd::Copy: field.Copy(); return;
    case cmd::Paste: field.Paste(); return;
    case cmd::Clear: field.DeleteSelection(); return;
    case cmd::SelectAll: field.SelectAllText(); return;
    case cmd::PasteAsQuotation: {
      // The core quotes and wraps the text in the form a composition keeps it (Latin-1 when it fits, so that
      // the wrap column counts its characters as the sent message does), which is then read back in that form.
      const QString clip = QApplication::clipboard()->text();
      field.Replace(ShownAsTyped(QuoteText(FromTyped(clip), false), clip));
      return;
    }
    case cmd::WrapSelection: {
      // The selection arrives with '\n' between its paragraphs, which is the form that the
      // wrapping below works on.
      QString selected = field.SelectedText();
      // The unwrapped text goes to the clipboard before it is replaced, so the user can paste it
      // back.
      QApplication::clipboard()->setText(selected);
      std::string text = FromTyped(selected);
      // Shift chooses GuessParagraphs in place of the usual wrapping. The original selection is
      // passed along so that the result is read back in the same form.
      field.Replace(ShownAsTyped(shift ? GuessParagraphs(text) : WrapText(text), selected));
      return;
    }
    case cmd::FinishNickname: FinishNickname(field, shift); return;
    case cmd::AddAsRecipient: {
      QString selected = field.SelectedText();
      if (selected.size() > kMaxRecipientSelection) return;
      // The copy is made before the test for line breaks, so a selection over several lines
      // reaches the clipboard without being added to the recipients.
      QApplication::clipboard()->setText(selected);
      if (selected.contains('\n') || selected.contains('\r')) return;
      // An entry in UTF-8 may take more bytes than the list's file keeps on a line; it would come back cut.
      const std::string entry = FromShown(selected.trimmed());
      if (entry.size() > RecipientList::kMaxLine) return;
      // The list is saved and the run-time menus are built again only when Insert returns true.
      if (LoadedRecipientList().Insert(entry)) {
        TheRecipientList().Save();
        runtime_->Rebuild(false);
      }
      return;
    }
    // Enter Selection comes this way: the focused field decides whether it is enabled, but the
    // registry carries it out.
    default: WindowRegistry::Instance().RunCommand(command, shift); return;
  }
}

void CMainFrame::RunCommand(int command, bool shift) {
  // This tests whether there is an answer, not whether the answer is true. Every command that
  // FieldCommandState knows goes to RunFieldCommand.
  if (FieldCommandState(command)) return RunFieldCommand(command, shift);
  switch (command) {
    case cmd::Close:
      if (QWidget* widget = ActiveChildWidget())
        if (auto* frame = qobject_cast<QMdiSubWindow*>(widget->parentWidget())) frame->close();
      return;
    case cmd::SendQueued:
      SendQueuedMessages(kSendDueNow);
      return;
    case cmd::CheckMail: CheckMail(); return;
    case cmd::Exit:
      // With Shift, the list of open windows is saved and the program keeps running; the windows
      // are not asked whether they can close. Without it, close() leads to closeEvent and its
      // questions.
      if (shift) {
        SaveOpenWindows(false);
      } else {
        close();
      }
      return;
    case cmd::NewMessage: NewComposition({}); return;
    case cmd::EmptyTrash: EmptyTrash(); return;
    case cmd::CompactMailboxes: CompactAllMailboxes(); return;
    case cmd::ForgetPassword: CPOP::ForgetPassword(); return;
    case cmd::ChangePassword: tessel::ChangePassword(); return;
    case cmd::Cascade: CascadeChildren(); return;
    case cmd::TileHorizontal: TileChildren(true); return;
    case cmd::TileVertical: TileChildren(false); return;
    case cmd::ArrangeIcons: {
      // Minimized windows are lined up from the left along the bottom edge, each starting where
      // the one before ends: widths of 160 give x values of 0, 160 and 320. The row does not wrap.
      int x = 0;
      for (QMdiSubWindow* child : clientArea_->subWindowList())
        if (child->isMinimized()) {
          child->move(x, clientArea_->viewport()->height() - child->height());
          x += child->width();
        }
      return;
    }
    case cmd::SendToBack: clientArea_->activateNextSubWindow(); return;
    case cmd::HelpContents:
    case cmd::HelpSearch:
      ShowHelp();
      if (command == cmd::HelpSearch)
        if (auto* help = qobject_cast<HelpWindow*>(help_.data())) help->FocusSearch();
      return;
    case cmd::HowToUseHelp:
      QMessageBox::information(this, StringText(str::HelpOnHelpCaption), StringText(str::HelpOnHelpText));
      return;
    case cmd::OrbitNews:
    case cmd::Forum:
      MailingListRequest(command);
      return;
    case cmd::AboutPro: AboutPro(); return;
    case cmd::About: {
      QString version = StringText(str::VersionLine).arg(QCoreApplication::applicationVersion());
      QMessageBox::about(this, StringText(str::AboutCaption), StringText(str::ProgramName) + '\n' + version);
      return;
    }
    default: WindowRegistry::Instance().RunCommand(command, shift); return;
  }
}

// ---- Help menu requests ----

void CMainFrame::QueueRequest(const std::string& to, const std::string& body) {
  // Writes a ready-made message, puts it into the queue and confirms that to the user. It ends
  // early, without the confirmation, when no composition could be made or queueing fails.
  CompositionTexts texts;
  texts.to = to;
  texts.subject = std::string(LoadString(str::RequestSubject));
  texts.body = body;
  CCompMessageDoc* doc = NewComposition(texts, false);
  if (!doc || !doc->m_Sum) return;
  uint16_t flags = doc->m_Sum->m_Flags;
  // Clears just the signature bits and keeps the other flags, so the request goes out without a
  // chosen signature. The cast is needed because the bit operation yields an int.
  doc->m_Sum->SetFlags(static_cast<uint16_t>(flags & ~option::SignatureChoice));
  doc->SetModified();
  if (!QueueMessage(*doc)) return;
  UpdateQueueState();
  QMessageBox::information(this, StringText(str::ProgramName), StringText(str::RequestQueued));
}

// One dialog serves both lists. The command picks the list, the button picks the subscribe or
// unsubscribe wording, and the list's name fills the placeholder in it. Any answer other than
// these two buttons queues nothing.
void CMainFrame::MailingListRequest(int command) {
  const bool news = command == cmd::OrbitNews;
  DialogRequest request;
  request.dialogId = command;
  request.caption = std::string(LoadString(str::MailingListCaption));
  request.text = std::string(LoadString(news ? str::OrbitNewsText : str::ForumText)) +
                 std::string(LoadString(str::MailingListTail));
  request.buttons = {{kFirstOwnButton, std::string(LoadString(str::SubscribeButton))},
                     {kFirstOwnButton + 1, std::string(LoadString(str::UnsubscribeButton))},
                     {kButtonCancel, std::string(LoadString(str::CancelButton))}};
  int answer = ShowLoggedDialog(request);
  if (answer != kFirstOwnButton && answer != kFirstOwnButton + 1) return;
  QString list = StringText(news ? str::OrbitNewsList : str::ForumList);
  QString body = StringText(answer == kFirstOwnButton ? str::SubscribeBody : str::UnsubscribeBody).arg(list);
  QueueRequest(std::string(LoadString(str::ListServerAddress)), FromShown(body) + "\r\n");
}

void CMainFrame::AboutPro() {
  DialogRequest request;
  request.dialogId = cmd::AboutPro;
  request.caption = std::string(LoadString(str::AboutProCaption));
  request.text = std::string(LoadString(str::AboutProText));
  request.buttons = {{kFirstOwnButton, std::string(LoadString(str::MoreInfoButton))},
                     {kFirstOwnButton + 1, std::string(LoadString(str::OrderingButton))},
                     {kButtonCancel, std::string(LoadString(str::NotNowButton))}};
  int answer = ShowLoggedDialog(request);
  // The first button sends an empty body to the information address; the second sends a one-line
  // ordering request to the list server. Any other answer matches neither test and sends nothing.
  if (answer == kFirstOwnButton) QueueRequest(std::string(LoadString(str::InfoAddress)), {});
  if (answer == kFirstOwnButton + 1)
    QueueRequest(std::string(LoadString(str::ListServerAddress)),
                 std::string(LoadString(str::OrderingRequest)) + "\r\n");
}

void CMainFrame::ShowHelp() {
  // There is at most one help window: if it exists, it is restored from its icon and brought to
  // the front.
  if (help_) {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(help_->parentWidget())) {
      if (frame->isMinimized()) frame->showNormal();
      clientArea_->setActiveSubWindow(frame);
    }
    return;
  }
  auto* help = new HelpWindow();
  help_ = help;
  AddChild(help);
}

// ---- Child windows ----

void CMainFrame::ApplyPlacement(QMdiSubWindow* frame, std::optional<QRect> rect) {
  if (rect) frame->setGeometry(*rect);
  // This also runs without a given rectangle, so a place stored for a larger main window is made
  // to fit as well.
  PullIntoClientArea(*clientArea_, *frame);
}

// Puts a widget into a child frame and shows it as the active window. The place is settled first:
// the caller's rectangle, else the one stored for the kind, then pulled into view, and for message
// windows stepped within a batch. The show state is applied last, so a minimized or maximized
// window still has a sensible normal size to return to.
QMdiSubWindow* CMainFrame::AddChild(QWidget* widget, std::optional<QRect> rect) {
  QMdiSubWindow* frame = clientArea_->addSubWindow(widget);
  // Closing the frame deletes it together with its widget, so pointers to either must not be kept
  // past that.
  frame->setAttribute(Qt::WA_DeleteOnClose);
  // The command table owns the keys: the child frame's own menu would make Ctrl+W ambiguous.
  if (QMenu* system = frame->systemMenu())
    for (QAction* action : system->actions()) action->setShortcuts({});
  frame->setWindowIcon(widget->windowIcon().isNull() ? windowIcon() : widget->windowIcon());
  if (auto* child = dynamic_cast<ChildWindow*>(widget)) {
    if (int settingId = PositionSetting(child->Kind())) {
      // The stored place is used only when the caller gave none, but the new place is remembered
      // on closing in either case.
      if (!rect) rect = StoredRectOf(settingId);
      new PlacementKeeper(frame, settingId);
    }
  }
  ApplyPlacement(frame, rect);
  if (auto* child = dynamic_cast<ChildWindow*>(widget);
      child && (child->Kind() == WindowKind::ReadMessage || child->Kind() == WindowKind::Composition))
    new TitleBarGesture(frame, *this);
  if (auto* child = dynamic_cast<ChildWindow*>(widget); child && batchCount_ >= 0 &&
                                                         (child->Kind() == WindowKind::ReadMessage ||
                                                          child->Kind() == WindowKind::Composition)) {
    // Windows opened together step down and right; one that would leave the client area starts again.
    const int dx = style()->pixelMetric(QStyle::PM_TitleBarButtonSize) + style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    const int dy = style()->pixelMetric(QStyle::PM_TitleBarHeight) / 2 + style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    // The shift grows with the count: with steps of 20 and 15 pixels, the third window of a batch
    // (count 2) moves by 40 and 30.
    QRect moved = frame->geometry().translated(batchCount_ * dx, batchCount_ * dy);
    QRect client = clientArea_->viewport()->rect();
    if (moved.right() > client.right() || moved.bottom() > client.bottom()) {
      // The window that would stick out stays unshifted, and the increment below makes the count
      // 1, so the next window is one step away from it.
      batchCount_ = 0;
    } else {
      frame->setGeometry(moved);
    }
    ++batchCount_;
  }
  // Set by RestoreOpenWindows for the window it is about to open. At other times it is 0, and the
  // window is simply shown.
  const int state = pendingShowState_;
  if (state == kShowMinimized) {
    frame->showMinimized();
  } else if (state == kShowMaximized) {
    frame->showMaximized();
  } else {
    frame->show();
  }
  clientArea_->setActiveSubWindow(frame);
  widget->setFocus();
  // The signal arrives while the window is still being destroyed. The zero timer puts the update
  // off until control is back in the event loop, and the timer is dropped if the main frame goes
  // first.
  connect(frame, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, [this] { UpdateCommands(); }); });
  UpdateCommands();
  return frame;
}

CTocView* CMainFrame::FindMailboxWindow(const CTocDoc* toc) const {
  if (!toc) return nullptr;
  for (QMdiSubWindow* child : clientArea_->subWindowList())
    if (auto* view = qobject_cast<CTocView*>(child->widget()); view && &view->Toc() == toc) return view;
  return nullptr;
}

CTocView* CMainFrame::OpenMailboxWindow(CTocDoc* toc) {
  if (!toc) return nullptr;
  if (CTocView* view = FindMailboxWindow(toc)) {
    auto* frame = qobject_cast<QMdiSubWindow*>(view->parentWidget());
    if (frame) {
      if (frame->isMinimized()) frame->showNormal();
      clientArea_->setActiveSubWindow(frame);
    }
    view->setFocus();
    return view;
  }
  // The table of contents is read on first use; when that fails, no window is made.
  if (!toc->Loaded() && !toc->ReadToc()) return nullptr;
  auto* view = new CTocView(*toc);
  std::optional<QRect> rect = StoredRectOf(setting::MailboxesWindowPosition);
  // A place saved with the mailbox itself wins over the general one from the settings. When both
  // are empty, the area's default placement is kept.
  if (!Empty(toc->WindowRect())) rect = FromStored(toc->WindowRect());
  AddChild(view, rect);
  connect(view, &CTocView::SelectionChanged, this, &CMainFrame::UpdateCommands);
  return view;
}

QWidget* CMainFrame::MessageWindowOf(const CSummary* summary) const {
  // The link in the summary is either the window itself or a composition document that knows its
  // window, and the casts below find out which. Without a link, the message is not open.
  if (!summary || !summary->m_MessageDoc) return nullptr;
  if (auto* widget = dynamic_cast<QWidget*>(summary->m_MessageDoc)) return widget;
  if (auto* doc = dynamic_cast<CCompMessageDoc*>(summary->m_MessageDoc))
    return dynamic_cast<QWidget*>(doc->Window());
  return nullptr;
}

void CMainFrame::CloseMessageWindow(const CSummary* summary) {
  if (QWidget* window = MessageWindowOf(summary))
    if (auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget())) frame->close();
}

QRect CMainFrame::MessageWindowRect(const CSummary& summary, QWidget* window) {
  // A saved place is used as it stands; the size below is worked out only for a message that has
  // none.
  if (!Empty(summary.m_SavedPos)) return FromStored(summary.m_SavedPos);
  QFontMetrics metrics(ScreenFont());
  const int frameWidth = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // The width is meant to hold the set number of average characters: 80 characters of 7 pixels
  // need 560, plus scroll bar, frames and margin.
  const int width = scroll + 2 * frameWidth + GetIniShort(setting::MessageWidth) * metrics.averageCharWidth() +
                    kMessageExtraWidth;
  const int lineHeight = metrics.height() + metrics.leading();
  int lines = GetIniShort(setting::MessageLines);
  int height = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * frameWidth + kMessageExtraHeight +
           (window->property("toolbarHeight").toInt()) + lines * lineHeight;
  if (GetIniShort(setting::ZoomWindows)) {
    int shown = window->property("textLines").toInt();
    if (shown > 0) {
      // Swaps the configured lines for the number the text needs. With 20 lines set, 8 needed and
      // 15 pixels a line, the window becomes 180 pixels lower. A long text is capped at the height
      // of the client area.
      height = height - lines * lineHeight + shown * lineHeight;
      height = std::min(height, clientArea_->viewport()->height());
    }
  }
  return QRect(0, 0, width, height);
}

bool CMainFrame::OpenMessageWindow(CSummary* summary, bool invertHeaders) {
  if (!summary || !summary->m_TheToc) return false;
  // An open message is only brought to the front, so invertHeaders has no effect on it.
  if (QWidget* window = MessageWindowOf(summary)) {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
      if (frame->isMinimized()) frame->showNormal();
      clientArea_->setActiveSubWindow(frame);
    }
    return true;
  }
  QWidget* window = nullptr;
  if (summary->IsComp()) {
    CCompMessageDoc* doc = GetCompMessageDoc(*summary);
    if (!doc) return false;
    window = new CCompMessageView(*doc);
  } else {
    bool showAll = ShowAllHeadersSetting();
    if (invertHeaders) showAll = !showAll;
    auto* read = new CReadMessageView(*summary, showAll);
    if (!read->Loaded()) {
      // The view has no parent yet, so it must be deleted here when its message could not be
      // loaded.
      delete read;
      return false;
    }
    // The status changes only after the message has loaded, and only from unread, so other states
    // are left as they are.
    if (summary->m_State == kStatusUnread) summary->SetStatus(kStatusRead);
    window = read;
  }
  const bool placed = !Empty(summary->m_SavedPos);
  QMdiSubWindow* frame = AddChild(window, MessageWindowRect(*summary, window));
  auto* read = qobject_cast<CReadMessageView*>(window);
  // A window with a saved place, or one opened minimized or maximized, keeps its size.
  if (read && !placed && !frame->isMinimized() && !frame->isMaximized()) {
    // Once the window is laid out, its text gets exactly the lines it should show.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    int lines = GetIniShort(setting::MessageLines);
    if (GetIniShort(setting::ZoomWindows) && window->property("textLines").toInt() > 0)
      lines = window->property("textLines").toInt();
    QRect r = frame->geometry();
    int height = r.height() + read->HeightChangeFor(lines);
    // The window may reach down to the bottom of the client area: with its top at 30 in an area
    // 600 high, it gets at most 570. The minimum size is applied last and wins if the two
    // conflict.
    height = std::min(height, clientArea_->viewport()->height() - r.top());
    frame->resize(r.width(), std::max(height, frame->minimumSizeHint().height()));
  }
  return true;
}

// Zero starts the stepping that AddChild applies to message windows; -1 switches it off, so later
// windows stay where they are placed.
void CMainFrame::SetWindowBatch(bool on) { batchCount_ = on ? 0 : -1; }

void CMainFrame::OpenWindowRequest(const WindowRequest& request) {
  CTocDoc* toc = OpenToc(request.mailboxPath);
  if (!toc) return;
  if (request.kind == WindowKind::Mailbox) {
    CTocView* view = OpenMailboxWindow(toc);
    // For a mailbox the index only says whether to select something. Its value is not used, since
    // the view looks for the first new unread message itself.
    if (view && request.messageIndex >= 0) view->SelectFirstNewUnread();
    return;
  }
  // An index outside the mailbox is ignored, and no window opens.
  if (request.messageIndex >= 0 && request.messageIndex < toc->NumSums())
    OpenMessageWindow(toc->GetSummary(request.messageIndex));
}

// ---- The open-window list ----

bool CMainFrame::SaveOpenWindows(bool closing) {
  std::vector<QString> values;
  if (ActiveChildWidget()) {
    // Stacking order runs from back to front. RestoreOpenWindows opens the entries in the same
    // order and activates each, so the front window comes last and ends up in front again.
    for (QMdiSubWindow* frame : clientArea_->subWindowList(QMdiArea::StackingOrder)) {
      auto* child = dynamic_cast<ChildWindow*>(frame->widget());
      if (!child) continue;
      if (closing && !child->CanClose()) {
        // A refusal empties the stored list and returns false, which makes the callers give up
        // closing.
        WriteOpenWindowList({});
        return false;
      }
      std::optional<QString> fields = child->OpenWindowFields();
      // A window without fields, such as the help window, is left out of the list.
      if (!fields) continue;
      int state = frame->isMinimized() ? kShowMinimized : frame->isMaximized() ? kShowMaximized : kShowNormal;
      // An entry starts with the kind and the show state, where 2 means minimized. The window's
      // fields are joined on directly, so they have to bring their own leading separator.
      values.push_back(QStringLiteral("%1,%2").arg(static_cast<int>(child->Kind())).arg(state) + *fields);
    }
  }
  WriteOpenWindowList(values);
  return true;
}

void CMainFrame::RestoreOpenWindows() {
  for (const OpenWindowEntry& entry : ReadOpenWindowList()) {
    // AddChild reads this state, so it must be set before any window of the entry is created. The
    // entries that are skipped lead to the same reset after the loop.
    pendingShowState_ = entry.showState;
    const auto kind = static_cast<WindowKind>(entry.kind);
    if (kind == WindowKind::Mailbox || kind == WindowKind::ReadMessage || kind == WindowKind::Composition) {
      if (entry.fields.size() < 2) continue;
      std::string path = MailDirectory() + FromShown(entry.fields[0]);
      CTocDoc* toc = OpenToc(path, FromShown(entry.fields[1]), false, false);
      if (!toc) continue;
      if (kind == WindowKind::Mailbox) {
        OpenMailboxWindow(toc);
        continue;
      }
      bool ok = false;
      // The third field is the message's index. If it is missing, value() gives an empty string,
      // the conversion fails and the entry is skipped.
      int index = entry.fields.value(2).toInt(&ok);
      if (!ok || (!toc->Loaded() && !toc->ReadToc())) continue;
      // The mailbox may hold fewer messages than when the list was saved, so the index is checked
      // against its present size.
      if (index >= 0 && index < toc->NumSums()) OpenMessageWindow(toc->GetSummary(index));
      continue;
    }
    if (kind == WindowKind::Trace || kind == WindowKind::TextFile) continue;
    WindowRegistry::Instance().Restore(entry.kind, entry.fields, entry.showState);
  }
  pendingShowState_ = 0;
}

// ---- New mail and the queue ----

void CMainFrame::SetNewMailIcon(int state) {
  // 1 turns the new-mail mark on and 0 turns it off. A negative state keeps it and only redraws
  // the icon for the present state of the queue.
  if (state >= 0) newMail_ = state == 1;
  const bool queued = QueueState() != 0;
  setWindowIcon(MainWindowIcon(newMail_, queued));
  setWindowTitle(newMail_ ? StringText(str::NewMailTitle) : StringText(str::ProgramName));
}

void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && !isMinimized() && newMail_) SetNewMailIcon(0);
}

// ---- Closing ----

bool CMainFrame::AskAboutQueuedMail() {
  // Returns true when quitting may go on. An empty queue needs no question; otherwise the result
  // depends on the answer and, where mail is sent, on how that went.
  const int state = QueueState();
  if (state == 0) return true;
  DialogRequest request;
  request.dialogId = kQuitQuestionDialog;
  request.caption = std::string(LoadString(str::QuitQueueCaption));
  const bool soon = state & QueueDueSoon;
  request.text = std::string(LoadString(soon ? str::QuitDueSoonText : str::QuitWaitingText));
  request.buttons.push_back({kSendDueThenQuit, std::string(LoadString(str::SendThenQuit))});
  if (soon) request.buttons.push_back({kSendAllThenQuit, std::string(LoadString(str::SendAllThenQuit))});
  request.buttons.push_back({kJustQuit, std::string(LoadString(str::JustQuit))});
  request.buttons.push_back({kButtonCancel, std::string(LoadString(str::QuitCancel))});
  switch (ShowLoggedDialog(request)) {
    // When mail is due soon, this button sends just that part, and a second button offers the
    // whole queue. Otherwise it sends everything that waits. If sending does not end with kSendOk,
    // the program stays open.
    case kSendDueThenQuit: return SendQueuedMessages(soon ? kSendDueSoon : kSendAllQueued) == kSendOk;
    case kSendAllThenQuit: return SendQueuedMessages(kSendAllQueued) == kSendOk;
    case kJustQuit: return true;
    default: return false;
  }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The queue is asked about first, and the windows are questioned only if that did not stop the
  // exit. After a shutdown request has been answered, both steps are skipped.
  if (!askedForShutdown_ && (!AskAboutQueuedMail() || !SaveOpenWindows(true))) {
    event->ignore();
    return;
  }
  // Done after the questions, so that cancelling them leaves the trash as it was.
  if (GetIniShort(setting::EmptyTrashOnQuit)) RunMailChange([] { EmptyTrash(); });
  closing_ = true;
  for (QMdiSubWindow* child : clientArea_->subWindowList()) {
    if (!child->close()) {
      // A child may still refuse to close although CanClose agreed. The flag is then taken back,
      // because commands would otherwise stay frozen in a window that remains open.
      closing_ = false;
      event->ignore();
      return;
    }
  }
  periodic_.stop();
  SavePlacement();
  event->accept();
}

void CMainFrame::BuildStatusBar() {
  prompt_ = new QLabel(StringText(str::IdlePrompt), this);
  statusBar()->addWidget(prompt_, 1);
  // The indicators keep their width and show their text only while the lock is on.
  for (auto [label, id] : {std::pair{&capsLock_, str::CapsIndicator}, std::pair{&numLock_, str::NumIndicator}}) {
    *label = new QLabel(this);
    (*label)->setMinimumWidth((*label)->fontMetrics().horizontalAdvance(StringText(id)) + kIndicatorPadding);
    statusBar()->addPermanentWidget(*label);
  }
  // The lock indicators read X11 key state masks, so only on that platform are the key events of
  // the whole application watched.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) qApp->installEventFilter(this);
  // A highlighted menu item shows its prompt in place of the idle text.
  connect(statusBar(), &QStatusBar::messageChanged, this,
          [this](const QString& message) { prompt_->setVisible(message.isEmpty()); });
  statusBar()->setVisible(GetIniShort(setting::ShowStatusBar) != 0);
}

void CMainFrame::SavePlacement() {
  // The normal rectangle is stored apart from the window state, so a maximized window can still
  // return to its former size. The added 1 makes right and bottom exclusive, as in the other
  // stored rectangles.
  QRect normal = normalGeometry();
  SetIniRect(setting::MainWindowPosition, normal.left(), normal.top(), normal.right() + 1, normal.bottom() + 1);
  int state = isMinimized() ? kShowMinimized : isMaximized() ? kShowMaximized : kShowNormal;
  SetIniShort(setting::MainWindowState, static_cast<int16_t>(state));
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  // The toolbar's tips show only while ShowToolTips is on.
  if (event->type() == QEvent::ToolTip && GetIniShort(setting::ShowToolTips) == 0 &&
      (watched == toolBar_ || (watched->isWidgetType() && static_cast<QWidget*>(watched)->parentWidget() == toolBar_)))
    return true;
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    // On X11 the native modifiers are the core protocol's key state mask.
    constexpr quint32 kLockMask = 0x02;
    constexpr quint32 kNumLockMask = 0x10;
    quint32 state = static_cast<QKeyEvent*>(event)->nativeModifiers();
    // Each key event sets both labels from its mask: 0x12 shows both, 0x10 only the Num indicator,
    // and an empty text hides a label without changing its width.
    capsLock_->setText((state & kLockMask) ? StringText(str::CapsIndicator) : QString());
    numLock_->setText((state & kNumLockMask) ? StringText(str::NumIndicator) : QString());
  }
  // Key events are only looked at, then passed on, so they still reach the widget they were meant
  // for.
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace tessel::ui
