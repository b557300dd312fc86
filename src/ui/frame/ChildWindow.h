// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

#include "app/Host.h"
#include "frame/Commands.h"

namespace tessel {
class CSummary;
}

namespace tessel::ui {

/// A window that lives in the main window's client area, as the main window sees it: its kind, its line of
/// the open-window list, and its part of the command route.
class ChildWindow : public CommandTarget {
 public:
  /// The kind code the open-window list and the position settings use.
  virtual WindowKind Kind() const = 0;
  /// The fields after kind and show state in the open-window list (each with its leading ","); none skips
  /// the window.
  virtual std::optional<QString> OpenWindowFields() const { return QString(); }
  /// Asked when the program closes; false (a composition the user keeps) cancels the close.
  virtual bool CanClose() { return true; }
  /// The message a message window shows; null for other windows.
  virtual CSummary* WindowSummary() const { return nullptr; }
  /// True while the window's document has changes not yet saved.
  virtual bool IsDocumentModified() const { return false; }
  /// Saves the window's document; false when that failed.
  virtual bool SaveDocument() { return true; }
  std::optional<bool> CommandState(int) override { return std::nullopt; }
  void RunCommand(int, bool) override {}
};

}  // namespace tessel::ui
