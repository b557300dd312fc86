// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "frame/CommandTable.h"
#include "store/MailboxMap.h"
#include "store/TocDoc.h"

class QMenu;

namespace tessel::ui {

class CMainFrame;

/// Kinds of run-time entries: the fixed command whose meaning and prompt an entry takes.
namespace kind {
inline constexpr int OpenIn = 32792;
inline constexpr int OpenOut = 32793;
inline constexpr int OpenTrash = 32794;
inline constexpr int NewHere = 32795;
inline constexpr int OpenMailbox = 32796;
inline constexpr int TransferIn = 32811;
inline constexpr int TransferTrash = 32813;
inline constexpr int TransferNew = 32814;
inline constexpr int TransferHere = 32815;
inline constexpr int InsertRecipient = 32900;  ///< + the recipient menu's index (0 to 5)
inline constexpr int RemoveRecipient = 32905;
}  // namespace kind

/// One entry of a run-time menu.
struct DynamicMenuItem {
  QString text;
  int command = 0;  ///< 0 for a folder
  int kind = 0;
  std::string path;  ///< mailbox or folder path, or the recipient text
  QMenu* menu = nullptr;
  UnreadState unread = UnreadState::Unknown;
  QMenu* submenu = nullptr;
};

/// The Mailbox and Transfer menus built from the mailbox tree, and the six recipient menus built from the
/// quick-recipient list.
class DynamicMenus final : public QObject {
  Q_OBJECT

 public:
  DynamicMenus(CMainFrame& frame, std::array<QMenu*, kRuntimeMenuCount> menus);
  ~DynamicMenus() override;

  /// Builds every run-time menu again; `first` at start-up also loads the recipient list.
  bool Rebuild(bool first);
  /// The entry of a run-time command number, or null.
  const DynamicMenuItem* Find(int command) const;
  /// Carries out a run-time command.
  void Run(int command, bool shift);
  /// The entries of all menus (tests, the Mailboxes window).
  const std::vector<std::unique_ptr<DynamicMenuItem>>& Items() const { return items_; }
  QMenu* RuntimeMenu(int which) const { return menus_[static_cast<size_t>(which)]; }

 private:
  void Clear();
  bool FillFolder(QMenu* mailboxSide, QMenu* transferSide, const MailboxNode& folder, bool top);
  DynamicMenuItem* Add(QMenu* menu, const QString& text, int kind, const std::string& path, UnreadState unread,
                       bool numbered);
  void UpdateEnabling(QMenu* popup);
  void Transfer(const DynamicMenuItem& item, bool shift);
  void InsertRecipient(const std::string& recipient);
  void AnswerWith(int command, const std::string& recipient);

  CMainFrame& frame_;
  std::array<QMenu*, kRuntimeMenuCount> menus_;
  std::vector<std::unique_ptr<DynamicMenuItem>> items_;
  std::vector<QMenu*> ownedMenus_;
  int next_ = 0;
};

}  // namespace tessel::ui
