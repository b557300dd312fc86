// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "file/BufferedFile.h"
#include "mime/HeaderState.h"
#include "mime/MimeReader.h"
#include "mime/TransferDecoder.h"

namespace tessel {

class LineSource;

/// The size of the reader's line buffer; longer lines are read in pieces.
inline constexpr int kReaderLineSize = 1024;
/// Multiparts nested deeper than this are stored as text.
inline constexpr int kMaxPartNesting = 64;

/// The handler that reads a part's body.
enum class PartHandler { Text, Multipart, Attachment, AppleFile };

/// One body part being read: its header, its transfer decoder, its boundary and its handler.
struct PartReader {
  HeaderState header;
  std::unique_ptr<TransferDecoder> decoder;
  std::string boundaryLine;                ///< "--" and the boundary, for a multipart
  PartHandler handler = PartHandler::Text;
  const PartReader* enclosing = nullptr;   ///< the nearest enclosing multipart's reader
  int depth = 0;                           ///< multiparts around this part
  std::string writtenFile;                 ///< the name (without directory) of the file this part stands for
  std::string removedFile;                 ///< the path of a file an AppleDouble header part wrote
};

/// What a boundary line that was found (not None) means for the part that met it.
inline BodyResult FromMatch(BoundaryMatch match) {
  return match == BoundaryMatch::Boundary ? BodyResult::Boundary : BodyResult::ClosingBoundary;
}

/// Chooses the handler and the transfer decoder for a header (the decoder only for MIME 1.0 parts and
/// only while decoding is on).
std::unique_ptr<PartReader> MakePartReader(HeaderState header, bool noDecoding);

/// The reader's working state for one message.
class MimeReader::Impl {
 public:
  Impl(LineSource& lines, BufferedFile& mail, ReaderOptions options);

  // Input: one line (or piece of a long line) at a time.
  /// Reads the next piece: its length, 0 at the end of the message, negative on an error.
  int NextLine();
  std::string_view Line() const { return {lineData_, static_cast<std::size_t>(lineLength_)}; }
  /// Between lines: a run of whole plain lines from the source (see LineSource::GetDataRun), counted as read;
  /// empty when the next line must come through NextLine.
  std::string_view NextRun(std::size_t limit, char stop) { return NextRun(limit, std::string_view(&stop, 1)); }
  /// The same, the run ending before a line that begins with any byte of `stops`.
  std::string_view NextRun(std::size_t limit, std::string_view stops);
  /// The bytes that may be read before the message's progress moves (the limit of a run that keeps its steps).
  std::size_t ProgressRoom() const;
  /// True when the current piece begins a line (the previous one ended with a line feed).
  bool AtLineStart() const { return lineStartsLine_; }
  /// The boundary result of the current piece against a multipart's boundary line.
  BoundaryMatch BoundaryOf(const PartReader* multipart) const;

  // Output into the mailbox file.
  FilePos Position() const { return mail_.Tell(); }
  bool Write(std::string_view bytes);
  bool TruncateTo(FilePos position);
  /// Removes the CR LF in front of a boundary line when the output since `notBefore` ends with one.
  bool DropLineEndBefore(FilePos notBefore);
  /// After the CR LF before a boundary was removed, whatever is written next must still begin a line:
  /// writes the line end when the text before does not end with one.
  bool SettleLineEnd();
  /// Writes CR LF unless the output is empty since `notBefore` or already ends with a line feed.
  bool EnsureLineStart(FilePos notBefore);
  /// Moves the bytes from `from` to the end back to `to`, shortening the file.
  bool MoveBack(FilePos from, FilePos to);
  BufferedFile& mail() { return mail_; }

  HeaderResult ReadHeader(HeaderState& state, bool messageHeader);
  BodyResult ReadPart(PartReader& part);

  // Handlers.
  BodyResult TextPart(PartReader& part);
  BodyResult MultipartPart(PartReader& part);
  BodyResult AttachmentPart(PartReader& part);
  BodyResult AppleFilePart(PartReader& part);
  BodyResult MultipartPreamble(PartReader& part);
  HeaderResult PartHeader(const PartReader& multipart, HeaderState& header);
  BodyResult MultipartEpilogue(const PartReader& part);
  /// A multipart's boundary line as stored when its structure is kept, with its CR LF.
  static std::string BoundaryText(const PartReader& part, BoundaryMatch match);

  void CountErrors(int errors) { decodeErrors_ += errors; }
  void AdvanceProgress(int64_t bytes);
  void SetAttachmentLine(FilePos position) { attachmentLine_ = position; }

  const ReaderOptions& options() const { return options_; }
  const HeaderState* messageHeader() const { return messageHeader_; }

  int decodeErrors_ = 0;
  int attachmentBars_ = 0;     ///< attachment bars pushed: lines then move those, not the message's
  int64_t consumed_ = 0;       ///< bytes of the message read so far
  FilePos attachmentLine_ = 0;
  bool richtext_ = false;
  IdentityParts identity_;

 private:
  bool Decode(PartReader& part, std::string_view in, std::string& out);
  void ScanIdentity(std::string_view line);

  LineSource& lines_;
  BufferedFile& mail_;
  ReaderOptions options_;
  const bool piecesOffered_;
  // The current piece: in the source's own buffer when it offers its pieces, else copied into line_.
  char line_[kReaderLineSize + 1];
  const char* lineData_ = line_;
  int lineLength_ = 0;
  bool lineStartsLine_ = true;
  bool nextStartsLine_ = true;
  bool writeFailed_ = false;
  bool lineEndOwed_ = false;
  int64_t unreportedProgress_ = 0;
  bool receivedWithoutComma_ = false;
  const HeaderState* messageHeader_ = nullptr;

  friend class MimeReader;
};

/// True for "\r\n", " \r\n" and a bare "\n": the line that ends a header.
bool IsEmptyHeaderLine(std::string_view line);

}  // namespace tessel
