// SPDX-License-Identifier: MIT
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "Json.h"
#include "store/Summary.h"

namespace tessel {
class CTocDoc;
}

namespace tessel::cli {

/// The store's commands all start from an up-to-date mailbox tree and end with every table of contents written back.
struct StoreSession {
  StoreSession();
  ~StoreSession();
  StoreSession(const StoreSession&) = delete;
  StoreSession& operator=(const StoreSession&) = delete;
};
/// The mailbox of a name as the contract gives it (In, Out, Trash, Folder/Name); nullptr after a dialog.
CTocDoc* OpenNamed(const std::string& name);
struct CliContext;

/// One summary as `list` shows it with --json: {index, offset, length, seconds, status, flags, priority,
/// label, hash, date, who, subject}, the stored fields exactly. Other commands that print summaries use it.
void WriteSummaryJson(JsonWriter& json, const CSummary& summary, int index);
/// One summary as `list` shows it as text: index, status mark, priority, who, date, size and subject.
void PrintSummaryLine(std::ostream& out, const CSummary& summary, int index);
/// The stable key of a message that `list --json` gives: "OFFSET-HASH", its place in the mailbox file and a hash
/// of its length, identity hash, time, who and subject. It stays the same while other messages move or go.
std::string MessageKey(const CSummary& summary);
/// The message a command-line word names in a mailbox: an index, or a key from `list --json`. nullopt after a
/// dialog when it names no message, or when the message under a key changed.
std::optional<int> FindMessage(const CTocDoc& toc, std::string_view word);
/// The column headings of `list`'s text lines.
void PrintSummaryHeadings(std::ostream& out);
/// A command-line word that is a decimal number and nothing else (such as a message index); nullopt otherwise.
std::optional<int> WholeNumber(std::string_view word);
/// The mailbox tree as `mailboxes` prints it (text, or with --json the array of {name, path, kind, unread,
/// children}).
void WriteMailboxTree(CliContext& context);

}  // namespace tessel::cli
