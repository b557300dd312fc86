// SPDX-License-Identifier: MIT
#include "frame/WindowRegistry.h"

#include <utility>

namespace tessel::ui {

// Holds callbacks in two maps, by command number and by window kind, plus two single hooks, all in
// one static object made on first use. Setting a slot again replaces its callback and an empty
// callback erases the entry, so finding a key means there is something to call.
WindowRegistry& WindowRegistry::Instance() {
  static WindowRegistry registry;
  return registry;
}

void WindowRegistry::SetCommand(int command, Action action, Enabled enabled) {
  if (!action) {
    commands_.erase(command);
    return;
  }
  commands_[command] = {std::move(action), std::move(enabled)};
}

bool WindowRegistry::HasCommand(int command) const { return commands_.count(command) != 0; }

bool WindowRegistry::CommandEnabled(int command) const {
  auto it = commands_.find(command);
  if (it == commands_.end()) return false;
  // An unset test counts as enabled and must not be called, since an empty std::function throws.
  return !it->second.enabled || it->second.enabled();
}

// The enabled test is not consulted here; a caller that must respect it asks CommandEnabled first.
bool WindowRegistry::RunCommand(int command, bool shift) const {
  auto it = commands_.find(command);
  if (it == commands_.end()) return false;
  it->second.action(shift);
  return true;
}

void WindowRegistry::SetRestorer(int kind, Restorer restorer) {
  if (restorer) {
    restorers_[kind] = std::move(restorer);
  } else {
    restorers_.erase(kind);
  }
}

bool WindowRegistry::Restore(int kind, const QStringList& fields, int showState) const {
  auto it = restorers_.find(kind);
  if (it == restorers_.end()) return false;
  it->second(fields, showState);
  return true;
}

void WindowRegistry::Clear() {
  commands_.clear();
  restorers_.clear();
  newMailbox_ = {};
  recipientRemoved_ = {};
}

}  // namespace tessel::ui
