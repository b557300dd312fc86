// SPDX-License-Identifier: MIT
#pragma once

#include <QMainWindow>
#include <QTimer>

class QLabel;
class QMdiArea;
class QMenu;

namespace tessel {
class CMailApp;
}

namespace tessel::ui {

/// Command numbers of the main window's fixed commands.
inline constexpr int kCheckMailCommand = 32772;
inline constexpr int kExitCommand = 57665;
inline constexpr int kCascadeCommand = 57650;
inline constexpr int kTileHorizontalCommand = 57651;
inline constexpr int kTileVerticalCommand = 57652;
inline constexpr int kSendToBackCommand = 32825;
inline constexpr int kAboutCommand = 57664;
/// The action bits of a mail check the user asks for.
inline constexpr int kUserCheckFlags = 0x3FF;
/// Number of the main window's periodic timer and its interval.
inline constexpr int kPeriodicTimer = 2;
inline constexpr int kPeriodicIntervalMs = 1000;

/// The main window: a menu bar, a client area holding every child window, a status bar, and the one-second timer
/// that makes the application's idle work run at least once a second.
class CMainFrame final : public QMainWindow {
  Q_OBJECT

 public:
  explicit CMainFrame(CMailApp& app);

  /// The client area the child windows live in.
  QMdiArea* ClientArea() const { return clientArea_; }
  /// The menu of the menu bar with this title's string number (str::FileMenu ...), or null.
  QMenu* Menu(int titleId) const;
  /// The action of a command number, or null.
  QAction* Command(int commandId) const;
  /// Tiles the child windows one above the other (horizontal) or side by side.
  void TileChildren(bool horizontal);
  /// Rewrites File > Check Mail to show the time of the next automatic check, when one is set.
  void UpdateCheckMailItem();

 protected:
  void closeEvent(QCloseEvent* event) override;
  /// Follows the Caps Lock and Num Lock state in the key events of the whole program.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  QAction* AddCommand(QMenu* menu, int commandId, int textId, int promptId, QList<QKeySequence> keys);
  void CheckMail();
  void BuildWindowMenu();
  void BuildStatusBar();
  void SavePlacement();

  CMailApp& app_;
  QMdiArea* clientArea_ = nullptr;
  QLabel* prompt_ = nullptr;
  QLabel* capsLock_ = nullptr;
  QLabel* numLock_ = nullptr;
  QTimer periodic_;
};

}  // namespace tessel::ui
