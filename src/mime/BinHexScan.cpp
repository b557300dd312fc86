// SPDX-License-Identifier: MIT
#include "mime/BinHexScan.h"

#include "app/Dialogs.h"
#include "mime/Mappings.h"
#include "mime/MimeStrings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Only this much of the marker is compared, so a marker line cut short or with another version still counts.
constexpr std::size_t kMarkerCompareLength = 41;

bool IsMarkerLine(std::string_view line) {
  // Looked up once: every line of a text part comes here.
  static const std::string_view marker = LoadString(mime_string::BinHexMarker);
  return line.size() > kMarkerCompareLength - 1 && marker.size() >= kMarkerCompareLength &&
         line.substr(0, kMarkerCompareLength) == marker.substr(0, kMarkerCompareLength);
}

// Six bits per character: the bar counts characters against the fork's length times 4 / 3.
int64_t EncodedLength(uint32_t bytes) { return static_cast<int64_t>(bytes) * 4 / 3; }

}  // namespace

bool BinHexScan::Line(std::string_view line) {
  std::string_view rest = line;
  if (stage_ == Stage::Scanning) {
    if (IsMarkerLine(line)) {
      decoder_.Start();
      markerPosition_ = output_.MessagePosition();
      stage_ = Stage::WaitingForColon;
    }
    return true;
  }
  if (stage_ == Stage::WaitingForColon) {
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return true;
    rest.remove_prefix(colon + 1);
    stage_ = Stage::Decoding;
  }
  if (stage_ == Stage::Decoding) {
    const std::size_t used = decoder_.Feed(rest, *this);
    if (fileOpen_) output_.ProgressAdvance(static_cast<int64_t>(used));
    rest.remove_prefix(used);
    if (decoder_.status() == BinHexDecoder::Status::Decoding) return true;
    if (decoder_.status() == BinHexDecoder::Status::Failed) ReportFailure();
    stage_ = Stage::WaitingForEnd;
  }
  if (rest.find(':') == std::string_view::npos) return true;
  return !EndBlock(true);
}

void BinHexScan::Finish() {
  if (stage_ == Stage::Decoding) {
    decoder_.Start();
    output_.Warn(LoadString(mime_string::BinHexPrematureEnd));
    output_.AddDecodeErrors(1);
    RemoveFile();
  } else if (stage_ == Stage::WaitingForEnd) {
    EndBlock(false);
  }
  stage_ = Stage::Scanning;
}

bool BinHexScan::OnHeader(const BinHexHeader& header) {
  const std::string name = MapMacType(output_.Mappings(), header.type, header.creator, header.name);
  if (!output_.OpenAttachment(name)) return false;
  fileOpen_ = true;
  const uint32_t kept = header.dataLength != 0 ? header.dataLength : header.resourceLength;
  output_.ProgressPush(output_.AttachmentPath(), EncodedLength(kept));
  return true;
}

bool BinHexScan::OnData(std::string_view bytes) { return output_.WriteAttachment(bytes); }

void BinHexScan::ReportFailure() {
  switch (decoder_.error()) {
    case BinHexError::PrematureEnd:
      output_.Warn(LoadString(mime_string::BinHexPrematureEnd));
      break;
    case BinHexError::IllegalCharacter:
      output_.Warn(FormatString(mime_string::BinHexIllegalCharacter, decoder_.illegalCharacter()));
      break;
    case BinHexError::Crc:
      output_.Warn(LoadString(mime_string::BinHexCrcError));
      break;
    case BinHexError::WriteFailed:  // the file has reported it
    case BinHexError::None:
      break;
  }
  output_.AddDecodeErrors(1);
}

// Returns true when the block became an attachment and its text was cut from the message.
bool BinHexScan::EndBlock(bool atClosingColon) {
  stage_ = Stage::Scanning;
  if (decoder_.status() != BinHexDecoder::Status::Succeeded || !fileOpen_) {
    RemoveFile();
    return false;
  }
  if (!output_.CloseAttachment()) {
    output_.AddDecodeErrors(1);
    RemoveFile();
    return false;
  }
  // Without its closing ":" the block's text is kept: what followed it may be the sender's own text.
  bool converted = false;
  if (!atClosingColon || output_.TruncateMessage(markerPosition_)) {
    converted = output_.WriteAttachmentLine() && atClosingColon;
  }
  fileOpen_ = false;
  output_.ProgressPop();
  return converted;
}

void BinHexScan::RemoveFile() {
  if (!fileOpen_) return;
  output_.RemoveAttachment();
  fileOpen_ = false;
  output_.ProgressPop();
}

}  // namespace tessel
