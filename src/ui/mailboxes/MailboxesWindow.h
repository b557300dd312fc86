// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <string>
#include <vector>
#include "frame/ChildWindow.h"

class QComboBox;
class QListWidget;
class QMdiArea;
class QPushButton;

namespace tessel {
class CMailApp;
struct MailboxNode;
}  // namespace tessel

namespace tessel::ui {

/// Command number of Window > Mailboxes.
inline constexpr int kMailboxesWindowCommand = 32827;

/// The Mailboxes window: two panes, each browsing one folder of the mailbox tree, with New, Rename and
/// Remove under each and Move between them. Every operation is the core's (store/MailboxOps.h); after each
/// change the panes are read again from the tree and MailboxTreeChanged is emitted.
class MailboxesWindow final : public QWidget, public ChildWindow {
  Q_OBJECT

 public:
  /// Opens the Mailboxes window in the client area, or activates the one that exists.
  static MailboxesWindow* OpenOrActivate(CMailApp& app, QMdiArea& area);
  /// The open Mailboxes window, or null.
  static MailboxesWindow* Instance();
  /// The New Mailbox dialog for a folder (its directory path ending with "/"). In the transfer form it returns
  /// the path of the mailbox made, unless the user asked only to create it; otherwise an empty text.
  static std::string NewMailboxDialog(QWidget* parent, const std::string& folderPath, bool transferForm);

  explicit MailboxesWindow(QWidget* parent = nullptr);
  ~MailboxesWindow() override;

  /// Both panes read their folder again from the tree (the top level when it is gone).
  void Refresh();

  WindowKind Kind() const override { return WindowKind::Mailboxes; }

 signals:
  /// A mailbox or folder was made, renamed, removed or moved: the run-time menus are to be rebuilt.
  void MailboxTreeChanged();
  /// The user asked to open a mailbox (Enter or a double-click on it); the host was asked as well.
  void OpenMailboxRequested(const QString& mailboxPath);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Pane {
    std::string folder;  ///< directory path of the folder shown, ending with "/"
    QComboBox* path = nullptr;
    QListWidget* list = nullptr;
    QPushButton* rename = nullptr;
    QPushButton* add = nullptr;
    QPushButton* remove = nullptr;
    QPushButton* move = nullptr;  ///< moves from this pane to the other
  };
  void BuildPane(Pane& pane, int renameText, int newText, int removeText);
  void ShowFolder(Pane& pane, const std::string& folder);
  void UpdateButtons();
  Pane& Other(const Pane& pane) { return &pane == &left_ ? right_ : left_; }
  std::vector<std::string> SelectedNames(const Pane& pane) const;
  void RenameSelected(Pane& pane);
  void RemoveSelected(Pane& pane);
  void MoveSelected(Pane& pane);
  void Activate(Pane& pane);
  bool TypeToFind(QListWidget& list, QChar c);

  Pane left_;
  Pane right_;
  int listener_ = 0;
};

}  // namespace tessel::ui
