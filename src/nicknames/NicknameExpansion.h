// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessel {

struct CNickname;

/// Entries of this length or more are refused by the expansion.
inline constexpr size_t kMaxExpandedEntry = 256;

/// Every entry of a recipient text that names a nickname replaced by the nickname's addresses, recursively;
/// other entries kept as typed (trimmed), all joined by ", ". None after a reported failure (an entry too
/// long, a circular nickname, no address book).
std::optional<std::string> ExpandNicknames(std::string_view text);

/// The edit field the Finish Nickname command works on: its text, caret and selection (byte positions).
class TextField {
 public:
  virtual ~TextField() = default;
  /// The whole text; lines end with LF (a CR before it belongs to the line end).
  virtual std::string Text() const = 0;
  /// Start and end of the selection; both equal the caret when nothing is selected.
  virtual size_t SelectionStart() const = 0;
  virtual size_t SelectionEnd() const = 0;
  /// Selects [start, end).
  virtual void SetSelection(size_t start, size_t end) = 0;
  /// Replaces the selection (or inserts at the caret) and puts the caret after the new text.
  virtual void ReplaceSelection(std::string_view text) = 0;
};

/// Completes the partly typed nickname before the caret (or the selected text) in `field`; with
/// `shift` and exactly one match it is replaced by its expansion. More than one match beeps.
void FinishNickname(TextField& field, bool shift);

/// Sets a nickname's recipient-list mark and adds its name to, or removes it from, the quick-recipient
/// list (which is then saved). True when the list changed.
bool SetOnRecipientList(CNickname& nickname, bool on);

}  // namespace tessel
