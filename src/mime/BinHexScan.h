// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "mime/BinHexDecoder.h"
#include "mime/DecoderOutput.h"

namespace tessel {

/// Finds BinHex 4.0 blocks in the lines of a text part and turns each into an attachment file. The lines are
/// written to the message as usual while a block is read; when the block decoded well, the message is cut
/// back to where its marker line began and one "Attachment Converted: " line stands there instead. A block that
/// fails leaves its text in the message and no file behind.
class BinHexScan : private BinHexDecoder::Listener {
 public:
  explicit BinHexScan(DecoderOutput& output) : output_(output) {}

  /// Looks at one line (with its line end) before it is written; false when it must not be written.
  bool Line(std::string_view line);
  /// True while no block is being read: a line that cannot begin the marker then passes unchanged.
  bool Idle() const { return stage_ == Stage::Scanning; }
  /// The text part ended. A block still being decoded fails ("Premature end of BinHex attachment") and its
  /// file is removed; a block that decoded well but whose closing ":" never came keeps its file, its text stays
  /// and the "Attachment Converted: " line follows it. At a boundary, call it after the CR LF that belongs to
  /// the boundary has been removed, so that this line keeps its own line end.
  void Finish();

 private:
  enum class Stage { Scanning, WaitingForColon, Decoding, WaitingForEnd };

  bool OnHeader(const BinHexHeader& header) override;
  bool OnData(std::string_view bytes) override;
  void Decode(std::string_view text);
  void ReportFailure();
  bool EndBlock(bool atClosingColon);
  void RemoveFile();

  DecoderOutput& output_;
  BinHexDecoder decoder_;
  Stage stage_ = Stage::Scanning;
  int64_t markerPosition_ = 0;
  bool fileOpen_ = false;
};

}  // namespace tessel
