// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessel {

class CSummary;
class CTocDoc;

/// Keys the mailbox list sorts by.
enum class SortKey : int { Status = 1, Priority = 2, Attachment = 3, Label = 4, Who = 5, Date = 6, Size = 7,
                           Subject = 8 };

/// Negative, zero or positive as `a` sorts before, with or after `b` by the key (ascending).
int CompareSummaries(const CSummary& a, const CSummary& b, SortKey key);
/// The subject without its leading blanks and its reply and forward prefixes ("Re:", "Fwd:", any case),
/// each with the blanks after it.
std::string_view StripReplyPrefixes(std::string_view subject);
/// The text of a summary's Who or Subject (the key) as a list shows it, for sorting by what is shown.
using ShownSortText = std::string (*)(const CSummary& summary, SortKey key);
/// The new order of the mailbox's summaries: for each place the old index. Summaries that compare equal
/// keep their order, so sorting twice by one key keeps the first sort's order among equals. Who and Subject
/// compare the stored texts, or with `shown` the texts it gives.
std::vector<int> SortOrder(const CTocDoc& toc, SortKey key, bool descending, ShownSortText shown = nullptr);
/// Sorts the mailbox's list in place (nothing with fewer than two messages); the new order is written back
/// with the table of contents.
void SortToc(CTocDoc& toc, SortKey key, bool descending, ShownSortText shown = nullptr);

}  // namespace tessel
