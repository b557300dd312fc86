// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/Summary.h"

namespace tessel {

class BufferedFile;
class CTocDoc;
class LineSource;

/// A stored message text longer than this is split into several messages, each small enough for one window.
inline constexpr int32_t kPartLimit = 55296;
/// Summary option bit: the message has attachments converted into files.
inline constexpr uint16_t kFlagHasAttachment = option::HasAttachment;
/// Summary option bit: the second or a later piece of a split message.
inline constexpr uint16_t kFlagSplitPiece = option::SplitPiece;
/// Result of StoreMessageText and ReceiveMessage when the message could not be stored.
inline constexpr int kIntakeFailed = -1;

/// One message to be stored in a mailbox, as the POP3 session (or an import) hands it over.
struct IncomingMessage {
  LineSource& lines;        ///< the message's lines, read up to kEndOfMessage
  BufferedFile& mailFile;   ///< the mailbox file, open for reading and writing; messages are appended at its end
  CTocDoc& toc;             ///< the mailbox's table of contents, which receives the summaries
  int32_t listSize = 0;     ///< the size from LIST, for the progress bar; negative for a message fetched in part
  bool noDecoding = false;  ///< store the body as plain text, without converting attachments
  uint32_t serverHash = 0;  ///< the server record's hash, kept in each summary from its first write on
};

/// What storing one message gave.
struct IntakeResult {
  int result = kIntakeFailed;      ///< 1, the number of pieces of a split message, or kIntakeFailed
  int decodeErrors = 0;            ///< attachments that could not be converted (the "Bad Attachment Decode" question)
  std::vector<CSummary*> added;    ///< the summaries added to the table of contents, in order (owned by it)
  /// "Message-Id-date" built from the header by the same rules as the leave-mail-on-server listing without
  /// unique ids; empty when the header lacks the Message-Id or the dated Received field.
  std::string identity;
};

/// Stores one message: the separator line, the header and body through the MIME reader, the warning for a
/// message fetched in part, the split of a long one; then scans the stored text into summaries, numbers the
/// pieces and marks attachments. What was written of a failed message stays in the file without a summary.
IntakeResult ReceiveMessage(const IncomingMessage& message);

}  // namespace tessel
