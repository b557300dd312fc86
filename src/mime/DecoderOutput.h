// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mime/Mappings.h"

namespace tessel {

/// Everything the line-level decoders (the BinHex scan, the AppleSingle saver, the attachment handler) need
/// of the message being stored: the mailbox file, one attachment file at a time, the progress bars and the
/// warnings. The MIME reader gives the real one; tests give a fake.
class DecoderOutput {
 public:
  virtual ~DecoderOutput() = default;

  /// The mailbox position where the next message byte will go.
  virtual int64_t MessagePosition() = 0;
  /// Appends bytes to the message; false on a write error (already reported).
  virtual bool WriteMessage(std::string_view bytes) = 0;
  /// Cuts the message back to an earlier position; false on an error (already reported).
  virtual bool TruncateMessage(int64_t position) = 0;

  /// Creates the attachment file under a name made from the proposed one (short, in the attachment directory,
  /// never over an existing file). False when none could be created; the reason has been shown if there is one.
  virtual bool OpenAttachment(std::string_view proposedName) = 0;
  /// The full path of the attachment file opened last.
  virtual std::string AttachmentPath() = 0;
  /// Appends bytes to the open attachment file; false on a write error (already reported).
  virtual bool WriteAttachment(std::string_view bytes) = 0;
  /// Closes the attachment file; false on a write error (already reported), when the file is left for
  /// RemoveAttachment.
  virtual bool CloseAttachment() = 0;
  /// Closes the attachment file and deletes it.
  virtual void RemoveAttachment() = 0;
  /// Writes the "Attachment Converted: " line for the attachment file opened last into the message.
  virtual bool WriteAttachmentLine() = 0;

  /// Pushes a progress bar for an attachment: "Decoding \"%s\"..." with the path, over `total` units.
  virtual void ProgressPush(std::string_view path, int64_t total) = 0;
  /// Moves the attachment's bar on.
  virtual void ProgressAdvance(int64_t amount) = 0;
  /// Sets the attachment's bar full and pops it, showing the message's bar again.
  virtual void ProgressPop() = 0;

  /// Shows a warning box.
  virtual void Warn(std::string_view text) = 0;
  /// Adds to the message's decode-error count.
  virtual void AddDecodeErrors(int count) = 0;
  /// The type mappings, read when a mapping is needed.
  virtual MappingTable Mappings() = 0;
};

}  // namespace tessel
