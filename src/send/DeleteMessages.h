// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

namespace tessel {

class CSummary;
class CTocDoc;

/// True when deleting these messages of the mailbox must be confirmed: EasyDelete is off, the mailbox is not the
/// Trash, and one of them is unread or not yet sent (status 0, 5, 6 or 7).
bool DeleteNeedsConfirmation(const CTocDoc& mailbox, const std::vector<CSummary*>& messages);
/// The "Delete Messages" question; true for "Trash them".
bool ConfirmDelete();
/// Delete of a mailbox list: confirmed when needed, the open compositions of Out closed first, then the
/// selected messages of the mailbox's view moved to the Trash (removed for good inside the Trash). The number
/// moved; 0 when refused or nothing was selected.
int DeleteSelectedMessages(CTocDoc& mailbox, const std::vector<CSummary*>& selected);

}  // namespace tessel
