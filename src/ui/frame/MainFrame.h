// SPDX-License-Identifier: MIT
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/Host.h"
#include "frame/Commands.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace tessel {
class CMailApp;
class CSummary;
class CTocDoc;
}  // namespace tessel

namespace tessel::ui {

class ChildWindow;
class CTocView;
class DynamicMenus;

/// Command numbers of the main window's fixed commands (kept for the callers that name them so).
inline constexpr int kCheckMailCommand = cmd::CheckMail;
inline constexpr int kExitCommand = cmd::Exit;
inline constexpr int kCascadeCommand = cmd::Cascade;
inline constexpr int kTileHorizontalCommand = cmd::TileHorizontal;
inline constexpr int kTileVerticalCommand = cmd::TileVertical;
inline constexpr int kSendToBackCommand = cmd::SendToBack;
inline constexpr int kAboutCommand = cmd::About;
/// The action bits of a mail check the user asks for.
inline constexpr int kUserCheckFlags = 0x3FF;
/// Number of the main window's periodic timer and its interval.
inline constexpr int kPeriodicTimer = 2;
inline constexpr int kPeriodicIntervalMs = 1000;

/// Runs a change of the mail files that the user asked for under the mail directory's lock; false, after telling
/// the user that Tessel is busy there, when another program kept the lock. The change looks up the summaries it
/// works on itself: taking the lock may read lists anew that no window shows.
bool RunMailChange(const std::function<void()>& change);

/// True for the commands that change mail files (the command dispatch runs them through RunMailChange);
/// `byWindow` tells whether a child window handles the command (its Clear deletes messages).
bool ChangesMail(int command, bool byWindow);

/// True for a child frame the user cannot resize (its smallest and largest sizes are one).
bool IsFixedSize(const QMdiSubWindow& frame);
/// Moves a child frame into the client area: a resizable one has the edges that lie outside pulled in, a
/// fixed-size one keeps its size and is moved in whole.
void PullIntoClientArea(QMdiArea& area, QMdiSubWindow& frame);

/// The main window: the menu bar built from the command table, the toolbar, the status bar, the client area
/// holding every child window, the command route (active child, then this window), the open-window list and
/// the one-second timer that makes the application's idle work run at least once a second.
class CMainFrame final : public QMainWindow, public CommandTarget {
  Q_OBJECT

 public:
  explicit CMainFrame(CMailApp& app);
  ~CMainFrame() override;

  /// The program's main window, or null.
  static CMainFrame* Current();
  /// True while Shift is held (the commands' variants).
  static bool ShiftHeld();

  /// The client area the child windows live in.
  QMdiArea* ClientArea() const { return clientArea_; }
  /// The menu of the menu bar with this title's string number (str::FileMenu ...), or null.
  QMenu* Menu(int titleId) const;
  /// The action of a fixed command number, or null.
  QAction* Command(int commandId) const;
  QToolBar* ToolBar() const { return toolBar_; }
  DynamicMenus& Runtime() const { return *runtime_; }
  /// Tiles the child windows one above the other (horizontal) or side by side.
  void TileChildren(bool horizontal);
  /// Arranges the child windows overlapping; fixed-size ones keep their size.
  void CascadeChildren();
  /// Rewrites File > Check Mail to show the time of the next automatic check, when one is set.
  void UpdateCheckMailItem();
  /// Follows a setting the Settings dialog changed: the menu texts, the Send/Queue buttons, the screen font.
  void SettingChanged(int setting);

  /// Routes a command to the first handler on the route and runs it there when it is enabled.
  void Execute(int command, bool shift);
  /// Whether the route enables the command; false when nothing handles it.
  bool IsEnabled(int command);
  /// Asks the route again about every action of the menus and the toolbar.
  void UpdateCommands();
  /// The kind of the active child window, or none.
  std::optional<WindowKind> ActiveWindowKind() const;
  /// The window inside the active child frame, or null.
  QWidget* ActiveChildWidget() const;

  /// Puts a window into the client area at its kind's place and shows it in the pending show state.
  QMdiSubWindow* AddChild(QWidget* widget, std::optional<QRect> rect = std::nullopt);
  /// Opens the window of a mailbox, or brings it forward.
  CTocView* OpenMailboxWindow(CTocDoc* toc);
  /// The open window of a mailbox, or null.
  CTocView* FindMailboxWindow(const CTocDoc* toc) const;
  /// Opens the window of a message (received or composition by status), or brings it forward; an unread
  /// message becomes read. `invertHeaders` shows the other header mode. False when no window is shown.
  bool OpenMessageWindow(CSummary* summary, bool invertHeaders = false);
  /// The open window of a message, or null.
  QWidget* MessageWindowOf(const CSummary* summary) const;
  /// Closes the window of a message when one is open.
  void CloseMessageWindow(const CSummary* summary);
  /// Starts or ends a batch of windows opened together, which are cascaded.
  void SetWindowBatch(bool on);
  /// A window the core asks for (new mail, a composition, the next message).
  void OpenWindowRequest(const WindowRequest& request);
  /// The help text in a window of its own.
  void ShowHelp();

  /// Writes the open-window list; with `closing` each window is asked first, and a refusal returns false.
  bool SaveOpenWindows(bool closing);
  /// Reopens the windows of the open-window list.
  void RestoreOpenWindows();
  /// 1 new mail, 0 none, -1 keep the new-mail state and refresh the queued-mail part.
  void SetNewMailIcon(int state);
  bool NewMailShown() const { return newMail_; }
  /// The number of messages in In (0 when it cannot be opened).
  int InMessageCount() const;
  /// After a mail check: when In grew while the main window is minimized, its icon shows new mail.
  void NoteCheckEnded(int inCountBefore);

  std::optional<bool> CommandState(int command) override;
  void RunCommand(int command, bool shift) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  /// Follows the Caps Lock and Num Lock state in the key events of the whole program.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  QAction* AddCommand(QMenu* menu, int commandId);
  void CheckMail();
  void BuildWindowList(QMenu* window, QAction* listStart);
  void BuildStatusBar();
  void SavePlacement();
  void UpdateMenuTexts();
  bool AskAboutQueuedMail();
  void MailingListRequest(int command);
  void AboutPro();
  void QueueRequest(const std::string& to, const std::string& body);
  std::optional<bool> FieldCommandState(int command);
  void RunFieldCommand(int command, bool shift);
  void ApplyPlacement(QMdiSubWindow* frame, std::optional<QRect> rect);
  QRect MessageWindowRect(const CSummary& summary, QWidget* window);

  CMailApp& app_;
  QMdiArea* clientArea_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QLabel* prompt_ = nullptr;
  QLabel* capsLock_ = nullptr;
  QLabel* numLock_ = nullptr;
  QTimer periodic_;
  std::map<int, QAction*> actions_;
  std::unique_ptr<DynamicMenus> runtime_;
  QPointer<QWidget> help_;
  int pendingShowState_ = 0;
  int batchCount_ = -1;  ///< -1 outside a batch
  bool newMail_ = false;
  bool closing_ = false;
  bool askedForShutdown_ = false;  ///< the desktop's shutdown already asked the questions of closing
};

}  // namespace tessel::ui
