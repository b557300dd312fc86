// SPDX-License-Identifier: MIT
// The multipart handler (RFC 1521 section 7.2): the preamble, the boundary lines and the epilogue are not
// stored; each part is read with a handler of its own; message/rfc822 parts, digests and AppleDouble pairs
// get their special treatment.
#include <unistd.h>

#include "mime/ReaderCore.h"

namespace tessel {

namespace {

BodyResult FromMatch(BoundaryMatch match) {
  return match == BoundaryMatch::Boundary ? BodyResult::Boundary : BodyResult::ClosingBoundary;
}

BodyResult FromHeader(HeaderResult result) {
  return result == HeaderResult::EndOfData ? BodyResult::EndOfMessage : BodyResult::Error;
}

}  // namespace

BodyResult MimeReader::Impl::MultipartPart(PartReader& part) {
  const HeaderState& h = part.header;
  if (part.depth >= kMaxPartNesting) return TextPart(part);

  // The preamble is copied until the first boundary: a boundary that never comes leaves the text stored.
  BoundaryMatch last = BoundaryMatch::None;
  while (last == BoundaryMatch::None) {
    const int n = NextLine();
    if (n < 0) return BodyResult::Error;
    if (n == 0) return writeFailed_ ? BodyResult::Error : BodyResult::EndOfMessage;
    last = BoundaryOf(&part);
    if (last == BoundaryMatch::None && !Write(Line())) return BodyResult::Error;
  }
  if (!TruncateTo(part.enclosing && h.onlyMimeFields ? h.headerStart : h.headerEnd)) return BodyResult::Error;

  const bool digest = EqualsNoCase(h.contentSubtype, "digest");
  const bool appleDouble =
      EqualsNoCase(h.contentSubtype, "appledouble") || EqualsNoCase(h.contentSubtype, "header-set");
  std::string appleHeaderName;
  while (last == BoundaryMatch::Boundary) {
    HeaderState header;
    if (digest) {
      header.contentType = "message";
      header.contentSubtype = "rfc822";
    }
    header.mime10 = true;
    HeaderResult read = ReadHeader(header, false);
    if (read != HeaderResult::Ended) return FromHeader(read);
    if (header.Is("message", "rfc822")) {
      if (header.onlyMimeFields && !TruncateTo(header.headerStart)) return BodyResult::Error;
      HeaderState enclosed;
      enclosed.mime10 = true;
      read = ReadHeader(enclosed, false);
      if (read != HeaderResult::Ended) return FromHeader(read);
      // The enclosed message's header is part of the text the user reads.
      enclosed.onlyMimeFields = false;
      header = std::move(enclosed);
    }
    if (!appleHeaderName.empty()) {
      header.SetParameter("name", appleHeaderName);
      header.contentType.clear();
      header.contentSubtype.clear();
      appleHeaderName.clear();
    }
    auto child = MakePartReader(std::move(header), options_.noDecoding);
    child->enclosing = &part;
    child->depth = part.depth + 1;
    const BodyResult result = ReadPart(*child);
    if (result == BodyResult::EndOfMessage || result == BodyResult::Error) return result;
    if (appleDouble && child->handler == PartHandler::AppleFile) {
      // An AppleDouble header part names the data part that follows; a file it produced is not wanted.
      appleHeaderName = child->writtenFile;
      if (!child->removedFile.empty()) {
        ::unlink(child->removedFile.c_str());
        if (!TruncateTo(child->header.headerStart)) return BodyResult::Error;
      }
    }
    last = result == BodyResult::Boundary ? BoundaryMatch::Boundary : BoundaryMatch::Closing;
  }

  // The epilogue runs to the enclosing multipart's next boundary or to the end, and is not stored.
  const FilePos epilogueStart = Position();
  for (;;) {
    const int n = NextLine();
    if (n < 0) return BodyResult::Error;
    const BoundaryMatch match = n == 0 ? BoundaryMatch::None : BoundaryOf(part.enclosing);
    if (n == 0 || match != BoundaryMatch::None) {
      if (!TruncateTo(epilogueStart)) return BodyResult::Error;
      return n == 0 ? BodyResult::EndOfMessage : FromMatch(match);
    }
    if (!Write(Line())) return BodyResult::Error;
  }
}

}  // namespace tessel
