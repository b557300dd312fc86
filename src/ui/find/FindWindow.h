// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "find/FindDoc.h"
#include "frame/ChildWindow.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;

namespace tessel {
class CMailApp;
}

namespace tessel::ui {

/// Command numbers the Find window answers (the Edit > Find submenu and its buttons).
inline constexpr int kFindCommand = 1117;
inline constexpr int kFindNextCommand = 32781;
inline constexpr int kFindNextMessageCommand = 32782;
inline constexpr int kFindNextMailboxCommand = 32783;
inline constexpr int kFindAgainCommand = 32779;
inline constexpr int kEnterSelectionCommand = 32780;

/// The Find window: the search field, Find and the three Next buttons, and the two options, over the core's
/// search (CFindDoc). There is one at a time. Mailbox and message windows tell it where a search starts
/// through the dynamic properties "tesselMailboxPath" (QString, the mailbox file) and "tesselMessageIndex"
/// (int, the selected or shown message; -1 none) of their widgets, read in stacking order.
class FindWindow final : public QWidget, public ChildWindow {
  Q_OBJECT

 public:
  /// Opens the Find window in the client area, or activates the one that exists.
  static FindWindow* OpenOrActivate(CMailApp& app, QMdiArea& area);
  /// The open Find window, or null (the Edit > Find commands are enabled only while it exists).
  static FindWindow* Instance();

  explicit FindWindow(QMdiArea& area, QWidget* parent = nullptr);
  ~FindWindow() override;

  /// The search state.
  const CFindDoc& Document() const { return doc_; }
  /// True while Next, Next message and Next mailbox can go on (their commands are enabled then).
  bool CanContinue() const;

  WindowKind Kind() const override { return WindowKind::Find; }
  /// Replaces the rule that finds the starting place of a new search (the stacking order of the client area).
  void SetStartPlace(std::function<std::optional<FindPlace>()> startPlace) { startPlace_ = std::move(startPlace); }

 public slots:
  /// The "&Find" button: a new search from the starting place.
  void Find();
  void Next();
  void NextMessage();
  void NextMailbox();
  /// Looks again in the current message only.
  void FindAgain();
  /// Takes a text (the selection of the active window) as the search text.
  void EnterSelection(const QString& text);

 signals:
  /// A match was found: the frame opens its message and selects it (the Find window shows where it is).
  void MatchFound(const tessel::FindMatch& match);
  /// The Next steps became available or unavailable.
  void StepsChanged(bool canContinue);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OptionsEdited();
  void Show(FindResult result);
  FindOptions CurrentOptions() const;
  std::optional<FindPlace> StackingOrderStart() const;
  void UpdateButtons();

  QMdiArea& area_;
  CFindDoc doc_;
  bool edited_ = true;
  std::function<std::optional<FindPlace>()> startPlace_;
  QLineEdit* text_ = nullptr;
  QPushButton* find_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* nextMessage_ = nullptr;
  QPushButton* nextMailbox_ = nullptr;
  QCheckBox* matchCase_ = nullptr;
  QCheckBox* summariesOnly_ = nullptr;
  QLabel* where_ = nullptr;
  QLabel* context_ = nullptr;
};

}  // namespace tessel::ui
