// SPDX-License-Identifier: MIT
#include "mime/ReaderCore.h"

#include "settings/AsciiText.h"

namespace tessel {

namespace {

// The order matters: uuencoded data goes to the text handler whatever its type. A type not named
// here, even an empty one, becomes an attachment; MultipartPart relies on that when it clears the
// type of an AppleDouble data part.
PartHandler ChooseHandler(const HeaderState& h) {
  if (EqualNoCase(h.transferEncoding, "x-uuencode")) return PartHandler::Text;
  if (h.Is("text") || h.Is("message")) {
    const std::string* disposition = h.Parameter(kDispositionParameter);
    return disposition && EqualNoCase(*disposition, "attachment") ? PartHandler::Attachment : PartHandler::Text;
  }
  if (h.Is("multipart")) return PartHandler::Multipart;
  if (h.Is("application", "mac-binhex40")) return PartHandler::Text;
  if (h.Is("application", "applefile")) return PartHandler::AppleFile;
  return PartHandler::Attachment;
}

}  // namespace

std::unique_ptr<PartReader> MakePartReader(HeaderState header, bool noDecoding) {
  auto part = std::make_unique<PartReader>();
  part->header = std::move(header);
  const HeaderState& h = part->header;
  // Without MIME the part keeps PartReader's defaults, and its type and encoding fields are not
  // acted on.
  if (!h.mime10) return part;
  // noDecoding leaves out only the decoder; the handler is still chosen by type.
  if (!noDecoding) part->decoder = MakeTransferDecoder(h.transferEncoding);
  if (h.Is("multipart")) {
    const std::string* boundary = h.Parameter("boundary");
    part->boundaryLine = "--" + (boundary ? *boundary : std::string());
  }
  part->handler = ChooseHandler(h);
  return part;
}

}  // namespace tessel
