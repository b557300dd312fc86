// SPDX-License-Identifier: MIT
#include "mime/AttachmentHandler.h"

#include <algorithm>

#include "mime/Base64Decoder.h"
#include "mime/DisplayText.h"
#include "mime/HeaderState.h"
#include "mime/Mappings.h"
#include "mime/MimeParameters.h"
#include "mime/MimeStrings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Decoded bytes go to the file in writes of at least this size.
constexpr std::size_t kBatchSize = 256 * 1024;
// The batch starts small, so that the many small attachments of a mailbox cost no large allocation.
constexpr std::size_t kFirstBatchCapacity = 16 * 1024;
// The attachment's bar moves in steps of this many input bytes rather than at every line.
constexpr int64_t kProgressGranularity = 4096;

// A name parameter as text: RFC 2231 forms and encoded words decoded into UTF-8.
std::optional<std::string> NonEmptyParameter(const HeaderState& part, int nameId) {
  std::optional<std::string> value = DecodedParameter(part.parameters, LoadString(nameId));
  return value && !value->empty() ? value : std::nullopt;
}

std::string ProposedName(const HeaderState& part, std::string_view subject) {
  if (auto name = NonEmptyParameter(part, mime_string::FilenameParameter)) return *name;
  if (auto name = NonEmptyParameter(part, mime_string::NameParameter)) return *name;
  if (!subject.empty()) return DisplayHeaderText(subject.substr(0, kHeaderTextLimit));
  return std::string(LoadString(mime_string::Untitled));
}

}  // namespace

bool AttachmentHandler::Begin(const HeaderState& part, std::string_view subject, int64_t expectedSize) {
  if (noDecoding_) return true;
  if (decoder_ != nullptr && decoder_->Start() != 0) return false;
  holdLineEnds_ = dynamic_cast<Base64Decoder*>(decoder_) == nullptr;
  const std::string name = MapIncoming(output_.Mappings(), part, ProposedName(part, subject));
  // Without a file the part's text goes into the message as it came.
  if (!output_.OpenAttachment(name)) return true;
  fileOpen_ = true;
  if (part.onlyMimeFields && !output_.TruncateMessage(part.headerStart)) return false;
  if (!output_.WriteAttachmentLine()) return false;
  output_.ProgressPush(output_.AttachmentPath(), expectedSize);
  return true;
}

bool AttachmentHandler::Line(std::string_view line) {
  if (!fileOpen_) return Put(line);
  AdvanceProgress(static_cast<int64_t>(line.size()));
  if (decoder_ == nullptr || noDecoding_) return Put(line);
  return DecodeIntoBatch(line);
}

// Only a base64 part is decoded a run at a time: its line ends are not data, so no CR LF is held back
// between the lines, and its decoder gives the same bytes and errors for a run as for its lines one by one.
std::size_t AttachmentHandler::RunLimit() const {
  if (!fileOpen_ || decoder_ == nullptr || noDecoding_ || holdLineEnds_) return 0;
  return static_cast<std::size_t>(kProgressGranularity - unreportedProgress_);
}

bool AttachmentHandler::Lines(std::string_view lines) {
  AdvanceProgress(static_cast<int64_t>(lines.size()));
  return DecodeIntoBatch(lines);
}

void AttachmentHandler::AdvanceProgress(int64_t bytes) {
  unreportedProgress_ += bytes;
  if (unreportedProgress_ < kProgressGranularity) return;
  output_.ProgressAdvance(unreportedProgress_);
  unreportedProgress_ = 0;
}

void AttachmentHandler::EnsureBatchRoom(std::size_t bytes) {
  const std::size_t needed = batchLength_ + bytes;
  if (needed <= batchCapacity_) return;
  const std::size_t doubled = std::min(batchCapacity_ * 2, kBatchSize + bytes);
  const std::size_t capacity = std::max({needed, kFirstBatchCapacity, doubled});
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  std::copy(batch_.get(), batch_.get() + batchLength_, grown.get());
  batch_ = std::move(grown);
  batchCapacity_ = capacity;
}

// The same bytes Put would write, gathered: the decoder writes straight into the batch, and a CR LF that Put
// would hold back stays the batch's last two bytes until the next bytes (or the end of the part) decide it.
bool AttachmentHandler::DecodeIntoBatch(std::string_view line) {
  EnsureBatchRoom(line.size());
  const DecodeResult result = decoder_->Decode(line.data(), line.size(), batch_.get() + batchLength_);
  if (result.errors != 0) output_.AddDecodeErrors(result.errors);
  if (result.length == 0) return !writeFailed_;
  const std::string_view decoded(batch_.get() + batchLength_, result.length);
  batchLength_ += result.length;
  heldLineEnd_ = holdLineEnds_ && decoded.ends_with(kLineEnd);
  if (batchLength_ < kBatchSize) return !writeFailed_;
  return FlushBatch();
}

// Writes the batch but for a held CR LF.
bool AttachmentHandler::FlushBatch() {
  const std::size_t kept = heldLineEnd_ ? kLineEnd.size() : 0;
  const bool written = Emit(std::string_view(batch_.get(), batchLength_ - kept));
  std::copy(batch_.get() + batchLength_ - kept, batch_.get() + batchLength_, batch_.get());
  batchLength_ = kept;
  return written;
}

bool AttachmentHandler::End(bool atBoundary) {
  if (fileOpen_ && decoder_ != nullptr) {
    const int errors = decoder_->Finish();
    if (errors != 0) output_.AddDecodeErrors(errors);
  }
  if (batchLength_ > 0) {
    FlushBatch();
    if (heldLineEnd_ && !atBoundary) Emit(kLineEnd);
    batchLength_ = 0;
  } else if (heldLineEnd_ && !atBoundary) {
    Emit(kLineEnd);
  }
  heldLineEnd_ = false;
  if (unreportedProgress_ > 0) output_.ProgressAdvance(unreportedProgress_);
  unreportedProgress_ = 0;
  if (fileOpen_) {
    fileOpen_ = false;
    if (writeFailed_ || !output_.CloseAttachment()) {
      writeFailed_ = true;
      output_.RemoveAttachment();
    }
    output_.ProgressPop();
  }
  return !writeFailed_;
}

// The CR LF that ends the bytes so far is held back: when a boundary comes next it belongs to the boundary.
bool AttachmentHandler::Put(std::string_view bytes) {
  if (bytes.empty()) return !writeFailed_;
  bool written = true;
  if (heldLineEnd_) {
    heldLineEnd_ = false;
    written = Emit(kLineEnd);
  }
  const bool hold = (holdLineEnds_ || !fileOpen_) && bytes.ends_with(kLineEnd);
  if (hold) bytes.remove_suffix(kLineEnd.size());
  written = Emit(bytes) && written;
  heldLineEnd_ = hold;
  return written;
}

bool AttachmentHandler::Emit(std::string_view bytes) {
  if (writeFailed_) return false;
  if (bytes.empty()) return true;
  const bool written = fileOpen_ ? output_.WriteAttachment(bytes) : output_.WriteMessage(bytes);
  if (!written) writeFailed_ = true;
  return written;
}

}  // namespace tessel
