// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace tessel::ui {

/// The windows other rooms of the program build (Settings, Nicknames, Ph, signature and text windows, Find,
/// Mailboxes, printing): each fills its slots at start-up. A command whose slot is empty is disabled; an
/// open-window entry whose kind has no slot is skipped.
class WindowRegistry {
 public:
  /// Carries a command out; `shift` is the Shift key's state.
  using Action = std::function<void(bool shift)>;
  /// Whether the command is enabled now; unset means always.
  using Enabled = std::function<bool()>;
  /// Reopens a window of a kind from its open-window fields (after kind and show state).
  using Restorer = std::function<void(const QStringList& fields, int showState)>;

  /// The program's registry.
  static WindowRegistry& Instance();

  /// Fills (or with an empty action clears) the slot of a command.
  void SetCommand(int command, Action action, Enabled enabled = {});
  /// True when the command's slot is filled.
  bool HasCommand(int command) const;
  /// False when the slot is empty or its test says so.
  bool CommandEnabled(int command) const;
  /// Runs the command's action; false when its slot is empty.
  bool RunCommand(int command, bool shift) const;

  /// Fills the slot that reopens windows of a kind from the open-window list.
  void SetRestorer(int kind, Restorer restorer);
  /// Reopens a window of that kind; false when the slot is empty.
  bool Restore(int kind, const QStringList& fields, int showState) const;

  /// The Mailboxes window's New dialog: creates a mailbox (or, without `transferForm`, a mailbox or folder) in
  /// the folder and returns the new mailbox's file path, empty when none was made.
  using NewMailboxDialog = std::function<std::string(const std::string& folderPath, bool transferForm)>;
  void SetNewMailboxDialog(NewMailboxDialog dialog) { newMailbox_ = std::move(dialog); }
  const NewMailboxDialog& GetNewMailboxDialog() const { return newMailbox_; }

  /// Told the name the Remove Recipient menu took off the quick-recipient list (the Nicknames window's marks).
  using RecipientRemoved = std::function<void(const std::string& name)>;
  void SetRecipientRemoved(RecipientRemoved hook) { recipientRemoved_ = std::move(hook); }
  void NoteRecipientRemoved(const std::string& name) const {
    if (recipientRemoved_) recipientRemoved_(name);
  }

  /// Empties every slot (tests).
  void Clear();

 private:
  struct Slot {
    Action action;
    Enabled enabled;
  };
  std::map<int, Slot> commands_;
  std::map<int, Restorer> restorers_;
  NewMailboxDialog newMailbox_;
  RecipientRemoved recipientRemoved_;
};

}  // namespace tessel::ui
