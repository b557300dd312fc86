// SPDX-License-Identifier: MIT
#include "MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>

#include <utility>

#include "UiStrings.h"
#include "app/MailApp.h"
#include "pop/Pop.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/Dates.h"

namespace tessel::ui {
namespace {

// Builds the main window around an area of child windows, with menus, a status bar and a timer
// that drives the application's idle pass. Menu titles and commands carry their numeric ids as
// action data, and later code finds them again by that id instead of by a stored pointer. The
// titles must therefore be added before any command is. Key events also pass through the window,
// where the platform allows it, to keep the lock indicators current. Closing stops the timer,
// closes the children and then stores the placement. This table's order is the order on the menu
// bar.
constexpr int kMenuTitles[] = {str::FileMenu,    str::EditMenu,    str::MailboxMenu, str::MessageMenu,
                               str::TransferMenu, str::SpecialMenu, str::WindowMenu,  str::HelpMenu};
constexpr int kIndicatorPadding = 8;
// These three values are what SavePlacement stores as the window state.
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;

// The text is decoded as Latin-1, one character per byte, and its length is passed along because a
// string view need not end in a null.
QString Text(int id) {
  std::string_view text = LoadString(id);
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A menu text keeps its key after a tab ("E&xit\tCtrl+Q"); the toolkit shows the shortcut itself.
QString MenuText(int id) { return Text(id).section('\t', 0, 0); }

}  // namespace

// The client area is created in the initializer list because BuildMenus connects window commands
// to it. As a child of the frame it is deleted with it.
CMainFrame::CMainFrame(CMailApp& app) : app_(app), clientArea_(new QMdiArea(this)) {
  setWindowTitle(Text(str::ProgramName));
  setCentralWidget(clientArea_);
  BuildMenus();
  BuildStatusBar();
  periodic_.setInterval(kPeriodicIntervalMs);
  connect(&periodic_, &QTimer::timeout, this, [this] { app_.IdlePass(); });
  periodic_.start();
}

QMenu* CMainFrame::Menu(int titleId) const {
  for (QAction* action : menuBar()->actions())
    if (action->menu() && action->data().toInt() == titleId) return action->menu();
  return nullptr;
}

// Looks only at the direct entries of each top-level menu. Separators and the listed child windows
// carry no data and read as 0, so 0 cannot serve as a command id.
QAction* CMainFrame::Command(int commandId) const {
  for (QAction* title : menuBar()->actions())
    if (QMenu* menu = title->menu())
      for (QAction* action : menu->actions())
        if (action->data().toInt() == commandId) return action;
  return nullptr;
}

// The menu owns the new action. With several keys, the first is the primary one, which the menu
// displays; the others work as well.
QAction* CMainFrame::AddCommand(QMenu* menu, int commandId, int textId, int promptId, QList<QKeySequence> keys) {
  QAction* action = menu->addAction(MenuText(textId));
  action->setData(commandId);
  action->setShortcuts(keys);
  action->setStatusTip(Text(promptId));
  return action;
}

void CMainFrame::BuildMenus() {
  for (int title : kMenuTitles) {
    QMenu* menu = menuBar()->addMenu(Text(title));
    // Menu() searches for this id, so the lookups below depend on it.
    menu->menuAction()->setData(title);
  }
  QMenu* file = Menu(str::FileMenu);
  QAction* check = AddCommand(file, kCheckMailCommand, str::CheckMailText, str::CheckMailPrompt,
                              {QKeySequence(Qt::CTRL | Qt::Key_M)});
  connect(check, &QAction::triggered, this, &CMainFrame::CheckMail);
  file->addSeparator();
  QAction* exit = AddCommand(file, kExitCommand, str::ExitText, str::ExitPrompt,
                             {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q)});
  // Closing the window, rather than quitting directly, takes this command through closeEvent like
  // the window's own close button.
  connect(exit, &QAction::triggered, this, &QWidget::close);
  BuildWindowMenu();
  QAction* about = AddCommand(Menu(str::HelpMenu), kAboutCommand, str::AboutText, str::AboutPrompt, {});
  connect(about, &QAction::triggered, this, [this] {
    QString version = Text(str::VersionLine).arg(QCoreApplication::applicationVersion());
    QMessageBox::about(this, Text(str::AboutCaption), Text(str::ProgramName) + '\n' + version);
  });
}

void CMainFrame::BuildWindowMenu() {
  QMenu* window = Menu(str::WindowMenu);
  connect(AddCommand(window, kCascadeCommand, str::CascadeText, str::CascadePrompt,
                     {QKeySequence(Qt::SHIFT | Qt::Key_F5)}),
          &QAction::triggered, clientArea_, &QMdiArea::cascadeSubWindows);
  connect(AddCommand(window, kTileHorizontalCommand, str::TileHorizontalText, str::TilePrompt,
                     {QKeySequence(Qt::SHIFT | Qt::Key_F4)}),
          &QAction::triggered, this, [this] { TileChildren(true); });
  connect(AddCommand(window, kTileVerticalCommand, str::TileVerticalText, str::TilePrompt, {}), &QAction::triggered,
          this, [this] { TileChildren(false); });
  QAction* back = AddCommand(window, kSendToBackCommand, str::SendToBackText, str::SendToBackPrompt,
                             {QKeySequence(Qt::CTRL | Qt::Key_F6), QKeySequence(Qt::CTRL | Qt::Key_B)});
  connect(back, &QAction::triggered, clientArea_, &QMdiArea::activateNextSubWindow);
  // The list of open child windows follows the commands, rebuilt each time the menu opens.
  QAction* listStart = window->addSeparator();
  connect(window, &QMenu::aboutToShow, this, [this, window, listStart, back] {
    QList<QMdiSubWindow*> children = clientArea_->subWindowList();
    // Sending to the back needs an active child and a second one to come forward.
    back->setEnabled(clientArea_->activeSubWindow() && children.size() > 1);
    QList<QAction*> actions = window->actions();
    // Everything behind the separator is thrown away here, so a fixed command has to be added
    // before it.
    for (qsizetype i = actions.indexOf(listStart) + 1; i < actions.size(); ++i) {
      window->removeAction(actions[i]);
      // Removing an action only detaches it from the menu; the object itself is deleted later,
      // from the event loop.
      actions[i]->deleteLater();
    }
    listStart->setVisible(!children.isEmpty());
    for (qsizetype i = 0; i < children.size(); ++i) {
      QMdiSubWindow* child = children[i];
      // The number is filled in first and the title last, so a percent sign in a title is not
      // taken for a placeholder. The first child, titled "In", becomes "&1 In", with 1 as its
      // access key.
      QAction* entry = window->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(child->windowTitle()));
      entry->setCheckable(true);
      entry->setChecked(child == clientArea_->activeSubWindow());
      connect(entry, &QAction::triggered, clientArea_, [this, child] { clientArea_->setActiveSubWindow(child); });
    }
  });
}

// Horizontal tiling stacks full-width rows, vertical tiling sets full-height columns side by side.
// Minimized children are left as they are and take no share.
void CMainFrame::TileChildren(bool horizontal) {
  QList<QMdiSubWindow*> children;
  for (QMdiSubWindow* child : clientArea_->subWindowList())
    if (!child->isMinimized()) children.push_back(child);
  if (children.isEmpty()) return;
  QRect area = clientArea_->viewport()->rect();
  const int count = static_cast<int>(children.size());
  for (int i = 0; i < count; ++i) {
    // A maximized child has to leave that state before it can take a tile's geometry.
    children[i]->showNormal();
    if (horizontal) {
      // Both edges are computed from the whole height, so rounding leaves no gap: 100 pixels for
      // three children give tops 0, 33 and 66 and heights 33, 33 and 34.
      int top = area.height() * i / count;
      children[i]->setGeometry(0, top, area.width(), area.height() * (i + 1) / count - top);
    } else {
      int left = area.width() * i / count;
      children[i]->setGeometry(left, 0, area.width() * (i + 1) / count - left, area.height());
    }
  }
}

void CMainFrame::CheckMail() {
  // The qualified name is needed, as the plain one would find this member function.
  tessel::CheckMail(kUserCheckFlags);
  UpdateCheckMailItem();
}

// Shows the time of the next check in the menu item, or the plain text when no time is set or the
// interval setting is 0.
void CMainFrame::UpdateCheckMailItem() {
  QAction* check = Command(kCheckMailCommand);
  if (!check) return;
  int64_t next = app_.NextCheck();
  if (next == 0 || GetIniShort(setting::CheckForMailEvery) == 0) {
    check->setText(MenuText(str::CheckMailText));
    return;
  }
  std::string time = FormatDateTime(static_cast<int32_t>(next), false);
  QString shown = QString::fromLatin1(time.data(), static_cast<qsizetype>(time.size()));
  check->setText(MenuText(str::CheckMailAtText).arg(shown));
}

void CMainFrame::BuildStatusBar() {
  prompt_ = new QLabel(Text(str::IdlePrompt), this);
  // The stretch factor gives the prompt all the spare width, which keeps the indicators at the
  // right edge.
  statusBar()->addWidget(prompt_, 1);
  // The indicators keep their width and show their text only while the lock is on.
  for (auto [label, id] : {std::pair{&capsLock_, str::CapsIndicator}, std::pair{&numLock_, str::NumIndicator}}) {
    *label = new QLabel(this);
    (*label)->setMinimumWidth((*label)->fontMetrics().horizontalAdvance(Text(id)) + kIndicatorPadding);
    statusBar()->addPermanentWidget(*label);
  }
  // The filter reads native modifiers as an X11 mask, so it is installed only there; on other
  // platforms both indicators stay blank.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) qApp->installEventFilter(this);
  // A highlighted menu item shows its prompt in place of the idle text.
  connect(statusBar(), &QStatusBar::messageChanged, this,
          [this](const QString& message) { prompt_->setVisible(message.isEmpty()); });
  statusBar()->setVisible(GetIniShort(setting::ShowStatusBar) != 0);
}

void CMainFrame::SavePlacement() {
  // The normal geometry is the restored one, even while the window is maximized or minimized.
  QRect normal = normalGeometry();
  // QRect's right and bottom are the last pixels inside, while the stored edges lie one past them:
  // left 10 and width 200 give right 209, stored as 210.
  SetIniRect(setting::MainWindowPosition, normal.left(), normal.top(), normal.right() + 1, normal.bottom() + 1);
  int state = isMinimized() ? kShowMinimized : isMaximized() ? kShowMaximized : kShowNormal;
  SetIniShort(setting::MainWindowState, static_cast<int16_t>(state));
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    // On X11 the native modifiers are the core protocol's key state mask.
    constexpr quint32 kLockMask = 0x02;
    constexpr quint32 kNumLockMask = 0x10;
    // The state arrives with key events alone, so the labels are blank until the first key.
    quint32 state = static_cast<QKeyEvent*>(event)->nativeModifiers();
    capsLock_->setText((state & kLockMask) ? Text(str::CapsIndicator) : QString());
    numLock_->setText((state & kNumLockMask) ? Text(str::NumIndicator) : QString());
  }
  // The key is only observed: the base class returns false and its receiver still gets it.
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Stopped first, so that no idle pass starts while the children are closing.
  periodic_.stop();
  clientArea_->closeAllSubWindows();
  SavePlacement();
  event->accept();
}

}  // namespace tessel::ui
