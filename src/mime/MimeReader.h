// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mime/HeaderState.h"

namespace tessel {

class BufferedFile;
class LineSource;

/// Results of ReadHeader.
enum class HeaderResult : int {
  Ended = 7,       ///< the empty line that ends the header was read
  EndOfData = 8,   ///< the message ended inside the header
  Error = 9,       ///< a read or write error
};

/// Results of reading a body part.
enum class BodyResult : int {
  Boundary = 1,         ///< a boundary line of the enclosing multipart: another part follows
  ClosingBoundary = 2,  ///< the closing boundary of the enclosing multipart
  EndOfMessage = 3,
  Error = 4,
};

/// What IsBoundary found.
enum class BoundaryMatch : int { None = 0, Boundary = 1, Closing = 2 };

/// Compares a line with a boundary line ("--" and the boundary): Boundary when the line is the boundary line
/// followed by CR, Closing when it is followed by "--" and CR (RFC 1521 section 7.2.1).
BoundaryMatch IsBoundary(std::string_view line, std::string_view boundaryLine);

/// How the reader treats one message.
struct ReaderOptions {
  bool noDecoding = false;   ///< copy the body as plain text, no attachment decoding
  int32_t listSize = 0;      ///< the size from LIST: the total of the message's progress bar (sign ignored)
};

/// The parts of the leave-mail-on-server identity found while the header was read.
struct IdentityParts {
  std::string messageId;     ///< from the first "<" to the next ">" of the first Message-Id field
  std::string receivedDate;  ///< the text after the first "," of the first dated Received line, blanks kept
};

/// Reads one message line by line and writes what the user will see into the mailbox file, taking the MIME
/// structure apart on the way. One pass: what turns out not to be wanted (a preamble, a part header, a
/// BinHex block) is removed by truncating the file back to a remembered position.
class MimeReader {
 public:
  MimeReader(LineSource& lines, BufferedFile& mail, ReaderOptions options);
  ~MimeReader();
  MimeReader(const MimeReader&) = delete;
  MimeReader& operator=(const MimeReader&) = delete;

  /// Reads and stores a header (RFC 822 section 3), filling the state; the state's start and end positions
  /// are set from the mailbox file.
  HeaderResult ReadHeader(HeaderState& state);
  /// Stores the body of the message whose header was read into `message`: EndOfMessage or Error.
  BodyResult ReadBody(HeaderState& message);

  /// Attachments and encoded text that could not be decoded.
  int decodeErrors() const;
  /// The mailbox position of the last "Attachment Converted: " line, 0 when there was none.
  int32_t attachmentLinePosition() const;
  /// True when the message's own text was richtext.
  bool richtext() const;
  /// The identity parts found in the message's own header.
  const IdentityParts& identity() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessel
