// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <memory>
#include <string_view>

#include "mime/DecoderOutput.h"
#include "mime/TransferDecoder.h"

namespace tessel {

struct HeaderState;

/// Saves the body of one MIME part as an attachment file, line by line, leaving one "Attachment Converted: "
/// line in the message. The reader hands it the part's lines and tells it how the part ended; boundary lines
/// never reach it. When no file can be created (or decoding is off) the lines go into the message as received,
/// so nothing is lost.
class AttachmentHandler {
 public:
  AttachmentHandler(DecoderOutput& output, TransferDecoder* decoder, bool noDecoding)
      : output_(output), decoder_(decoder), noDecoding_(noDecoding) {}

  /// Starts the part: names and opens the file ("filename", else "name", else the message's subject, else
  /// "Untitled", with the mapped extension); when it opened and the part header held only MIME fields, that
  /// header is cut from the message (the caller clears the flag for the message's own header). `expectedSize`
  /// is the bar's total. False when the part must stop (the decoder would not start, or a write failed).
  bool Begin(const HeaderState& part, std::string_view subject, int64_t expectedSize);
  /// One line of the part as received, with its line end. False on a write error.
  bool Line(std::string_view line);
  /// How many bytes of whole lines Lines may take at once, 0 when each line must come through Line: a run
  /// stops on the line that reaches this, where Line would have moved the bar.
  std::size_t RunLimit() const;
  /// Whole lines of the part, none of them a boundary line: the same as Line for each. False on a write error.
  bool Lines(std::string_view lines);
  /// The part ended; `atBoundary` when a boundary line of the enclosing multipart ended it (the CR LF before
  /// a boundary belongs to the boundary and is not kept). Closes the file; a file whose writing failed is
  /// removed. Call it however the part ended. False on a write error.
  bool End(bool atBoundary);

  /// True while an attachment file is being written.
  bool fileOpen() const { return fileOpen_; }

 private:
  bool Put(std::string_view bytes);
  bool Emit(std::string_view bytes);
  bool DecodeIntoBatch(std::string_view line);
  void EnsureBatchRoom(std::size_t bytes);
  bool FlushBatch();
  void AdvanceProgress(int64_t bytes);

  DecoderOutput& output_;
  TransferDecoder* decoder_;
  bool noDecoding_;
  bool fileOpen_ = false;
  bool holdLineEnds_ = true;   // false for base64: its line ends are not data
  bool writeFailed_ = false;
  bool heldLineEnd_ = false;   // a CR LF not yet written: it may belong to a boundary
  // Decoded bytes not yet written to the file; a held CR LF is the last two of them.
  std::unique_ptr<char[]> batch_;
  std::size_t batchCapacity_ = 0;
  std::size_t batchLength_ = 0;
  int64_t unreportedProgress_ = 0;
};

}  // namespace tessel
