// SPDX-License-Identifier: MIT
#include "mime/AttachmentHandler.h"

#include "mime/Base64Decoder.h"
#include "mime/HeaderState.h"
#include "mime/Mappings.h"
#include "mime/MimeStrings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

const std::string* NonEmptyParameter(const HeaderState& part, int nameId) {
  const std::string* value = part.Parameter(LoadString(nameId));
  return value != nullptr && !value->empty() ? value : nullptr;
}

std::string ProposedName(const HeaderState& part, std::string_view subject) {
  if (const std::string* name = NonEmptyParameter(part, mime_string::FilenameParameter)) return *name;
  if (const std::string* name = NonEmptyParameter(part, mime_string::NameParameter)) return *name;
  if (!subject.empty()) return std::string(subject.substr(0, kHeaderTextLimit));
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
  output_.ProgressAdvance(static_cast<int64_t>(line.size()));
  if (decoder_ == nullptr || noDecoding_) return Put(line);
  decoded_.clear();
  const int errors = decoder_->Decode(line, decoded_);
  if (errors != 0) output_.AddDecodeErrors(errors);
  return Put(decoded_);
}

bool AttachmentHandler::End(bool atBoundary) {
  if (fileOpen_ && decoder_ != nullptr) {
    const int errors = decoder_->Finish();
    if (errors != 0) output_.AddDecodeErrors(errors);
  }
  if (heldLineEnd_ && !atBoundary) Emit(kLineEnd);
  heldLineEnd_ = false;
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
