// SPDX-License-Identifier: MIT
#include "mime/MimeReader.h"

#include <algorithm>
#include <cstring>

#include "app/Progress.h"
#include "mime/LineSource.h"
#include "mime/ReaderCore.h"
#include "settings/AsciiText.h"

namespace tessel {

namespace {

// Progress is moved in steps of this many bytes rather than at every line.
constexpr int64_t kProgressGranularity = 4096;
// A run while an attachment's bar is shown (the message's progress stands still) is at most this long.
constexpr std::size_t kRunLimitWithoutProgress = 65536;
constexpr std::size_t kLineEndLength = 2;

// Works on a whole line or a piece of one: without CR or LF the text comes back unchanged.
std::string_view UpToLineEnd(std::string_view text) {
  const auto end = text.find_first_of("\r\n");
  return end == std::string_view::npos ? text : text.substr(0, end);
}

}  // namespace

// The match needs the CR, so with boundaryLine "--ab" the line "--ab\r\n" is Boundary,
// "--ab--\r\n" is Closing, and "--abc\r\n" or "--ab\n" is None. The size test comes first because
// line[n] is read below.
BoundaryMatch IsBoundary(std::string_view line, std::string_view boundaryLine) {
  const std::size_t n = boundaryLine.size();
  // Nearly every line fails at its first byte: no full compare for those.
  if (n == 0 || line.size() <= n || line[0] != boundaryLine[0] || line.compare(0, n, boundaryLine) != 0)
    return BoundaryMatch::None;
  if (line[n] == '\r') return BoundaryMatch::Boundary;
  if (line.size() > n + 2 && line[n] == '-' && line[n + 1] == '-' && line[n + 2] == '\r') return BoundaryMatch::Closing;
  return BoundaryMatch::None;
}

bool IsEmptyHeaderLine(std::string_view line) {
  return line == "\r\n" || line == " \r\n" || line == "\n";
}

// OffersPieces is asked once, here; NextLine and NextRun go by that answer afterwards.
MimeReader::Impl::Impl(LineSource& lines, BufferedFile& mail, ReaderOptions options)
    : lines_(lines), mail_(mail), options_(options), piecesOffered_(lines.OffersPieces()) {}

// Makes the next line, or a piece of an overlong one, the current line. Callers take a negative
// result as an error and 0 as the end of the message. With pieces offered, lineData_ points at the
// source's bytes instead of a copy in line_.
int MimeReader::Impl::NextLine() {
  lineStartsLine_ = nextStartsLine_;
  int n;
  if (piecesOffered_) {
    std::string_view piece;
    n = lines_.GetDataPiece(piece, static_cast<int>(sizeof line_));
    lineData_ = piece.data();
  } else {
    n = lines_.GetDataLine(line_, sizeof line_);
    lineData_ = line_;
  }
  if (n <= 0) {
    lineData_ = line_;
    lineLength_ = 0;
    return n;
  }
  n = std::min(n, kReaderLineSize);
  lineLength_ = n;
  // A line too long for one call arrives in several pieces, and only the last ends in LF. This
  // keeps BoundaryOf from finding a boundary in the middle of such a line.
  nextStartsLine_ = lineData_[n - 1] == '\n';
  AdvanceProgress(n);
  return n;
}

// Takes many bytes in one go, but only at a line start. nextStartsLine_ stays true, which counts
// on the run ending with a whole line. An empty result changes nothing here, so the caller can go
// on with NextLine.
std::string_view MimeReader::Impl::NextRun(std::size_t limit, std::string_view stops) {
  if (!piecesOffered_ || !nextStartsLine_) return {};
  const std::string_view run = lines_.GetDataRunBefore(limit, static_cast<int>(sizeof line_), stops);
  if (run.empty()) return run;
  lineStartsLine_ = true;
  // The run is handed over by the return value alone; the current line is emptied so that an
  // earlier one is not taken for it.
  lineData_ = line_;
  lineLength_ = 0;
  AdvanceProgress(static_cast<int64_t>(run.size()));
  return run;
}

// The bytes that may be taken before the next progress step is due: with 4000 unreported, 96.
// AdvanceProgress resets the count once it reaches 4096, so the difference stays above zero.
std::size_t MimeReader::Impl::ProgressRoom() const {
  if (attachmentBars_ > 0) return kRunLimitWithoutProgress;
  return static_cast<std::size_t>(kProgressGranularity - unreportedProgress_);
}

// A null multipart means that nothing encloses the part, so no line can end it.
BoundaryMatch MimeReader::Impl::BoundaryOf(const PartReader* multipart) const {
  if (!multipart || !lineStartsLine_) return BoundaryMatch::None;
  return IsBoundary(Line(), multipart->boundaryLine);
}

void MimeReader::Impl::AdvanceProgress(int64_t bytes) {
  consumed_ += bytes;
  // Bytes read while an attachment's bar is shown count in consumed_ but are not added to the
  // message's progress later.
  if (attachmentBars_ > 0) return;
  unreportedProgress_ += bytes;
  if (unreportedProgress_ >= kProgressGranularity) {
    ProgressStep(unreportedProgress_);
    unreportedProgress_ = 0;
  }
}

// The first failure sticks in writeFailed_, and later writes are refused. An empty write returns
// before the owed line end is settled, so it adds nothing to the file.
bool MimeReader::Impl::Write(std::string_view bytes) {
  if (writeFailed_) return false;
  if (bytes.empty()) return true;
  if (!SettleLineEnd()) return false;
  if (mail_.Write(bytes.data(), static_cast<FilePos>(bytes.size())) < 0) writeFailed_ = true;
  return !writeFailed_;
}

bool MimeReader::Impl::TruncateTo(FilePos position) {
  if (writeFailed_) return false;
  // Only a real cut makes a line end owed; a position at or past the end leaves the file and the
  // flag alone.
  if (position >= Position()) return true;
  // Whatever is written after a cut must begin a line of its own.
  lineEndOwed_ = true;
  if (mail_.Truncate(position) < 0) writeFailed_ = true;
  return !writeFailed_;
}

// Removes a final CR LF only when both bytes lie at or after notBefore: with the end at 100 and
// notBefore 99, nothing is cut.
bool MimeReader::Impl::DropLineEndBefore(FilePos notBefore) {
  if (writeFailed_) return false;
  const FilePos end = Position();
  if (end - static_cast<FilePos>(kLineEndLength) < notBefore) return true;
  char tail[kLineEndLength];
  if (mail_.Seek(end - static_cast<FilePos>(kLineEndLength)) < 0 ||
      mail_.Read(tail, static_cast<FilePos>(kLineEndLength)) != kFileDone) {
    writeFailed_ = true;
    return false;
  }
  // TruncateTo marks a line end as owed, so the next Write puts CR LF back unless the remaining
  // text already ends in LF.
  if (tail[0] == '\r' && tail[1] == '\n') return TruncateTo(end - static_cast<FilePos>(kLineEndLength));
  if (mail_.Seek(end) < 0) writeFailed_ = true;
  return !writeFailed_;
}

bool MimeReader::Impl::SettleLineEnd() { return !lineEndOwed_ || EnsureLineStart(0); }

// Adds CR LF when the file's last byte is not LF, but not when nothing is stored beyond notBefore.
bool MimeReader::Impl::EnsureLineStart(FilePos notBefore) {
  if (writeFailed_) return false;
  // Cleared before the Write below, which would otherwise come back here through SettleLineEnd
  // without end.
  lineEndOwed_ = false;
  const FilePos end = Position();
  if (end <= notBefore) return true;
  char last = 0;
  if (mail_.Seek(end - 1) < 0 || mail_.Read(&last, 1) != kFileDone || mail_.Seek(end) < 0) {
    writeFailed_ = true;
    return false;
  }
  return last == '\n' || Write("\r\n");
}

// Closes the gap between `to` and `from`: with 300, 100 and an end at 1000, 700 bytes move to 100
// and the file is cut at 800. The copy runs front to back, so `to` must not lie after `from`, or
// unread bytes would be overwritten. It cuts through mail_ directly, so no line end becomes owed.
bool MimeReader::Impl::MoveBack(FilePos from, FilePos to) {
  if (writeFailed_) return false;
  const FilePos end = Position();
  char block[kFileBufferSize];
  FilePos source = from;
  FilePos target = to;
  while (source < end) {
    const FilePos n = std::min<FilePos>(kFileBufferSize, end - source);
    if (mail_.Seek(source) < 0 || mail_.Read(block, n) != kFileDone || mail_.Seek(target) < 0 ||
        mail_.Write(block, n) != n) {
      writeFailed_ = true;
      return false;
    }
    source += n;
    target += n;
  }
  if (mail_.Truncate(target) < 0) writeFailed_ = true;
  return !writeFailed_;
}

void MimeReader::Impl::ScanIdentity(std::string_view line) {
  if (identity_.receivedDate.empty()) {
    const bool received = StartsWithNoCase(line, "Received:");
    // A Received field may be folded with its date on a later line, so lines starting with a blank
    // are searched too once a Received line had no comma.
    const bool continuation = receivedWithoutComma_ && IsBlank(line.front());
    if (received || continuation) {
      const std::string_view text = UpToLineEnd(line);
      const auto comma = text.find(',');
      if (comma != std::string_view::npos)
        identity_.receivedDate = std::string(TrimBlanks(text.substr(comma + 1)));
      else if (received)
        receivedWithoutComma_ = true;
    }
  }
  if (identity_.messageId.empty() && StartsWithNoCase(line, "Message-Id:")) {
    const std::string_view text = UpToLineEnd(line);
    const auto open = text.find('<');
    if (open != std::string_view::npos) {
      // An id without ">" runs to the end of the line. "<ab>" at open 0 has close 3, hence the
      // length of 4 with both brackets.
      const auto close = text.find('>', open);
      const std::string_view id =
          close == std::string_view::npos ? TrimBlanks(text.substr(open)) : text.substr(open, close - open + 1);
      identity_.messageId = std::string(id);
    }
  }
}

// MultipartPart calls this again for each of its parts, so nested multiparts recurse. The result
// says what ended the part, which tells the caller whether another one follows.
BodyResult MimeReader::Impl::ReadPart(PartReader& part) {
  switch (part.handler) {
    case PartHandler::Multipart:
      return MultipartPart(part);
    case PartHandler::Attachment:
      return AttachmentPart(part);
    case PartHandler::AppleFile:
      return AppleFilePart(part);
    case PartHandler::Text:
      break;
  }
  return TextPart(part);
}

MimeReader::MimeReader(LineSource& lines, BufferedFile& mail, ReaderOptions options)
    : impl_(std::make_unique<Impl>(lines, mail, options)) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that class.
MimeReader::~MimeReader() = default;

HeaderResult MimeReader::ReadHeader(HeaderState& state) {
  impl_->messageHeader_ = &state;
  return impl_->ReadHeader(state, true);
}

BodyResult MimeReader::ReadBody(HeaderState& message) {
  Impl& impl = *impl_;
  impl.messageHeader_ = &message;
  impl.richtext_ = message.richtext;
  // The part reader gets a copy of the header, so changes to the part's header do not reach
  // `message`.
  auto reader = MakePartReader(message, impl.options().noDecoding);
  BodyResult result = impl.ReadPart(*reader);
  // Ends the body with a line end so that whatever is stored next starts on its own line; an empty
  // body gets none.
  if (!impl.EnsureLineStart(message.headerEnd)) result = BodyResult::Error;
  // Reports the remainder below one progress step, which AdvanceProgress was still holding back.
  if (impl.unreportedProgress_ > 0) ProgressStep(impl.unreportedProgress_);
  impl.unreportedProgress_ = 0;
  if (impl.writeFailed_ || result == BodyResult::Error) return BodyResult::Error;
  return BodyResult::EndOfMessage;
}

int MimeReader::decodeErrors() const { return impl_->decodeErrors_; }
int32_t MimeReader::attachmentLinePosition() const { return static_cast<int32_t>(impl_->attachmentLine_); }
bool MimeReader::richtext() const { return impl_->richtext_; }
const IdentityParts& MimeReader::identity() const { return impl_->identity_; }

}  // namespace tessel
