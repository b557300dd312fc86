// SPDX-License-Identifier: MIT
#pragma once

#include <QKeySequence>
#include <QList>

#include <span>

namespace tessel::ui {

/// One fixed command: its number, the string number of its menu text, and every key that gives it ("|"
/// between keys, in the toolkit's portable key names). The status-bar prompt is the text with the command's
/// own number.
struct CommandEntry {
  int command;
  int textId;
  const char* keys;
};

/// What one line of a menu holds.
enum class MenuLine { Command, Separator, Submenu, EndSubmenu, Runtime };

/// One line of the menu layout: the menu bar title it belongs to, and a command, a separator, the start
/// (with its text) or end of a submenu, or the place of a run-time menu (with its text and run-time index).
struct MenuEntry {
  int menuTitle;
  MenuLine line;
  int value;    ///< command number, or the submenu's text number
  int runtime;  ///< for MenuLine::Runtime: which run-time menu (RuntimeMenu)
};

/// The run-time menus, in the order their entries are looked up.
enum RuntimeMenu { kMailboxMenu = 0, kTransferMenu, kInsertRecipient, kNewMessageTo, kReplyTo, kForwardTo,
                   kRedirectTo, kRemoveRecipient, kRuntimeMenuCount };

/// Every fixed command of the menus.
std::span<const CommandEntry> CommandTable();
/// The menu bar's layout, menu by menu.
std::span<const MenuEntry> MenuLayout();
/// The table entry of a command, or null.
const CommandEntry* FindCommand(int command);
/// The keys of a command.
QList<QKeySequence> CommandKeys(const CommandEntry& entry);
/// The toolbar: commands left to right, 0 for a separator.
std::span<const int> ToolbarCommands();

}  // namespace tessel::ui
