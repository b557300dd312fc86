// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

#include "store/MailboxMap.h"
#include "store/TocDoc.h"

namespace tessel {

class BufferedFile;

/// Results of CompactMailbox.
inline constexpr int kCompactDone = 0;     ///< compacted, or nothing to compact
inline constexpr int kCompactFailed = 1;
inline constexpr int kCompactStopped = 2;  ///< stopped by the user, or no temporary file

/// Moves (or with `copy` copies) `single`, or every selected summary of the source's mailbox view, from
/// `source` to `target`. Within the Trash the summaries are deleted for good. Returns the number of
/// messages moved or copied.
int TransferMessages(CTocDoc* target, CSummary* single, bool closeWindows, bool copy, bool redraw,
                     CTocDoc* source);

/// Turns a received or sent message into a composition stored in Out (filled by the composing code).
/// Gets the target (Out), the source summary and the source mailbox file open for reading; returns the
/// new Out summary, or null when the message could not be stored (the transfer then ends).
using TransferToOutHook = std::function<CSummary*(CTocDoc& out, const CSummary& source)>;
void SetTransferToOutHook(TransferToOutHook hook);

/// Recomputes the queue state after queued messages left Out (filled by the composing code).
void SetUpdateQueueStateHook(std::function<void()> hook);

/// True when the mailbox's unused space justifies a compaction.
bool CompactionDue(const CTocDoc& toc);
/// Compacts one mailbox, given by its document or its tree node.
int CompactMailbox(const MailboxNode* entry, CTocDoc* toc);
/// Compacts every mailbox of the tree; true when none was stopped. `compacted` (when given) receives the
/// number of mailboxes whose unused space was removed.
bool CompactAllMailboxes(int* compacted = nullptr);
/// Removes every message of the Trash and empties its file; false when the Trash cannot be opened.
bool EmptyTrash();

/// The mailbox window's can-close test: stores the window's rectangle, keeps the mailbox loaded while a
/// message window stays open (or, with MailboxSuperclose, asks those windows to close), and compacts when
/// due. False keeps the mailbox window open.
bool CanCloseMailboxWindow(CTocDoc& toc, const StoredRect& normalRect);
/// After the mailbox window closed: with MailboxSuperclose its message windows are closed, the mailbox is
/// compacted when due and written back, and discarded when release-on-close is set (`toc` is then gone).
void MailboxWindowClosed(CTocDoc& toc);

/// Free bytes of the file system that holds the mail directory; none when it cannot be read. Tests
/// replace it.
void SetFreeSpaceProbe(std::function<std::optional<uint64_t>()> probe);

}  // namespace tessel
