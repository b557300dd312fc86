// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessel {

class CSummary;

/// A message as Save As writes it: a composition as CompositionAsText gives it; a received message's text
/// without its header section unless `includeHeaders` (never for the later pieces of a split message),
/// unwrapped into paragraphs with `guessParagraphs`. None when its text cannot be read.
std::optional<std::string> MessageAsText(CSummary& summary, bool includeHeaders, bool guessParagraphs);
/// Writes the messages one after the other into a new file (readable by the user only), with the
/// IncludeHeaders and GuessParagraphs settings. False at the first that cannot be read or written.
bool SaveMessagesAsText(const std::vector<CSummary*>& messages, const std::string& path);

}  // namespace tessel
