// SPDX-License-Identifier: MIT
#pragma once

#include <iosfwd>
#include <optional>
#include <string_view>

#include "Json.h"
#include "store/Summary.h"

namespace tessel::cli {

struct CliContext;

/// One summary as `list` shows it with --json: {index, offset, length, seconds, status, flags, priority,
/// label, hash, date, who, subject}, the stored fields exactly. Other commands that print summaries use it.
void WriteSummaryJson(JsonWriter& json, const CSummary& summary, int index);
/// One summary as `list` shows it as text: index, status mark, priority, who, date, size and subject.
void PrintSummaryLine(std::ostream& out, const CSummary& summary, int index);
/// A command-line word that is a decimal number and nothing else (such as a message index); nullopt otherwise.
std::optional<int> WholeNumber(std::string_view word);
/// The mailbox tree as `mailboxes` prints it (text, or with --json the array of {name, path, kind, unread,
/// children}).
void WriteMailboxTree(CliContext& context);

}  // namespace tessel::cli
