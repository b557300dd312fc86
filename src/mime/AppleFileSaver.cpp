// SPDX-License-Identifier: MIT
#include "mime/AppleFileSaver.h"

#include "mime/Mappings.h"
#include "mime/MimeStrings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

// The state flags are not reset here, so each part needs its own object. A null decoder means the
// lines already are the stream's bytes.
bool AppleFileSaver::Begin(std::string_view fallbackName) {
  if (decoder_ != nullptr && decoder_->Start() != 0) return false;
  stream_.Start();
  fallbackName_ = fallbackName.empty() ? std::string(LoadString(mime_string::Untitled)) : std::string(fallbackName);
  partStart_ = output_.MessagePosition();
  return true;
}

bool AppleFileSaver::Line(std::string_view line) {
  // The text stays in the message until the file exists, so that nothing is lost when it cannot be made.
  if (keepingText_ && !WriteText(line)) return false;
  std::string_view bytes = line;
  if (decoder_ != nullptr) {
    decoded_.clear();
    const int errors = decoder_->Decode(line, decoded_);
    if (errors != 0) output_.AddDecodeErrors(errors);
    bytes = decoded_;
  }
  // Feed calls OnDataFork and OnData before it returns, so this line may open the file, cut the
  // text just written and set writeError_.
  stream_.Feed(bytes, *this);
  return !writeError_;
}

bool AppleFileSaver::End(bool atBoundary) {
  if (decoder_ != nullptr) {
    const int errors = decoder_->Finish();
    if (errors != 0) output_.AddDecodeErrors(errors);
  }
  if (fileOpen_) {
    fileOpen_ = false;
    // After an earlier write error the close is skipped; either failure removes the file and
    // leaves wroteFile_ false.
    if (writeError_ || !output_.CloseAttachment()) {
      writeError_ = true;
      output_.RemoveAttachment();
      path_.clear();
    } else {
      wroteFile_ = true;
    }
    // Balances the ProgressPush in OnDataFork, whether or not the close succeeded.
    output_.ProgressPop();
  } else if (keepingText_ && !fileFailed_) {
    // No data fork: the header entries alone are not shown.
    if (!output_.TruncateMessage(partStart_)) writeError_ = true;
    keepingText_ = false;
  } else if (keepingText_ && heldLineEnd_ && !atBoundary) {
    // Reached only when no file could be made: with no boundary after it, the held CR LF is part
    // of the text.
    if (!output_.WriteMessage(kLineEnd)) writeError_ = true;
  }
  heldLineEnd_ = false;
  // OnDataFork sets the name; without a data fork it is worked out here from what the stream gave.
  if (mappedName_.empty()) mappedName_ = MappedName(stream_.info());
  return !writeError_;
}

std::string AppleFileSaver::fileName() const {
  if (wroteFile_) return path_.substr(path_.rfind('/') + 1);
  return mappedName_;
}

std::string AppleFileSaver::MappedName(const AppleSingleInfo& info) const {
  const std::string name = info.name.empty() ? fallbackName_ : info.name;
  // Without Finder Info there are no type and creator codes to map by.
  if (!info.haveFinderInfo) return name;
  return MapMacType(output_.Mappings(), info.type, info.creator, name);
}

bool AppleFileSaver::OnDataFork(const AppleSingleInfo& info) {
  mappedName_ = MappedName(info);
  if (!output_.OpenAttachment(mappedName_)) {
    fileFailed_ = true;
    return false;
  }
  fileOpen_ = true;
  keepingText_ = false;
  heldLineEnd_ = false;
  path_ = output_.AttachmentPath();
  // The cut comes first, or it would take the attachment line with it. A failure here still
  // returns true: writeError_ then makes OnData refuse the bytes and End remove the file.
  if (!output_.TruncateMessage(partStart_) || !output_.WriteAttachmentLine()) writeError_ = true;
  output_.ProgressPush(path_, static_cast<int64_t>(info.dataLength));
  return true;
}

bool AppleFileSaver::OnData(std::string_view bytes) {
  if (writeError_ || !output_.WriteAttachment(bytes)) {
    writeError_ = true;
    return false;
  }
  output_.ProgressAdvance(static_cast<int64_t>(bytes.size()));
  return true;
}

bool AppleFileSaver::WriteText(std::string_view bytes) {
  if (bytes.empty()) return true;
  if (heldLineEnd_ && !output_.WriteMessage(kLineEnd)) {
    writeError_ = true;
    return false;
  }
  // A final CR LF is held back until more text comes: "ab\r\n" writes "ab", and a following
  // "cd\r\n" writes the held CR LF, then "cd".
  heldLineEnd_ = bytes.ends_with(kLineEnd);
  if (heldLineEnd_) bytes.remove_suffix(kLineEnd.size());
  if (!bytes.empty() && !output_.WriteMessage(bytes)) {
    writeError_ = true;
    return false;
  }
  return true;
}

}  // namespace tessel
