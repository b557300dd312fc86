// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mime/AppleSingleDecoder.h"
#include "mime/DecoderOutput.h"
#include "mime/TransferDecoder.h"

namespace tessel {

/// Saves the data fork of an application/applefile part (AppleSingle) as an attachment file, line by line.
/// The part's text is kept in the message until the file has been created, then cut and replaced by the
/// "Attachment Converted: " line; when the stream has no data fork the text is cut as well, and when the file
/// cannot be created the text stays, so nothing is lost.
class AppleFileSaver : private AppleSingleDecoder::Listener {
 public:
  AppleFileSaver(DecoderOutput& output, TransferDecoder* decoder) : output_(output), decoder_(decoder) {}

  /// Starts the part; `fallbackName` names the file when the stream has no Real Name. False when the part must
  /// stop (the decoder would not start).
  bool Begin(std::string_view fallbackName);
  /// One line of the part as received, with its line end. False on a write error.
  bool Line(std::string_view line);
  /// The part ended; `atBoundary` when a boundary line ended it. Closes the file. False on a write error.
  bool End(bool atBoundary);

  /// The file's name without the directory: of the file written, else the stream's (mapped) Real Name.
  std::string fileName() const;
  /// True when a file was written for the part.
  bool wroteFile() const { return wroteFile_; }
  /// The path of the file written, empty when none.
  const std::string& path() const { return path_; }

 private:
  bool OnDataFork(const AppleSingleInfo& info) override;
  bool OnData(std::string_view bytes) override;
  std::string MappedName(const AppleSingleInfo& info) const;
  bool WriteText(std::string_view bytes);

  DecoderOutput& output_;
  TransferDecoder* decoder_;
  AppleSingleDecoder stream_;
  std::string fallbackName_;
  std::string mappedName_;
  std::string path_;
  int64_t partStart_ = 0;
  bool keepingText_ = true;    // the part's text is still being written to the message
  bool fileFailed_ = false;    // a data fork came but no file could be made: the text stays
  bool fileOpen_ = false;
  bool wroteFile_ = false;
  bool writeError_ = false;
  bool heldLineEnd_ = false;   // the CR LF that ends the kept text may belong to a boundary
  std::string decoded_;
};

}  // namespace tessel
