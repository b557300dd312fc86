// SPDX-License-Identifier: MIT
// The multipart handler (RFC 1521 section 7.2): the preamble, the boundary lines and the epilogue are not
// stored; each part is read with a handler of its own; message/rfc822 parts, digests and AppleDouble pairs
// get their special treatment.
#include <unistd.h>

#include "settings/AsciiText.h"

#include "mime/ReaderCore.h"

namespace tessel {

namespace {

BodyResult FromHeader(HeaderResult result) {
  return result == HeaderResult::EndOfData ? BodyResult::EndOfMessage : BodyResult::Error;
}

// The parts of an alternative keep their headers and boundary lines in the stored text: without them the
// reader could not tell the plain text from the HTML that says the same. Older readers show them as text.
bool KeepsStructure(const HeaderState& h) { return EqualNoCase(h.contentSubtype, "alternative"); }

bool IsAppleDouble(const HeaderState& h) {
  return EqualNoCase(h.contentSubtype, "appledouble") || EqualNoCase(h.contentSubtype, "header-set");
}

}  // namespace

// Copies the preamble until the first boundary line, then cuts it (and the multipart's own header when that
// held only MIME fields). A boundary that never comes leaves the text stored: EndOfMessage.
BodyResult MimeReader::Impl::MultipartPreamble(PartReader& part) {
  for (;;) {
    const int n = NextLine();
    if (n < 0) return BodyResult::Error;
    if (n == 0) return writeFailed_ ? BodyResult::Error : BodyResult::EndOfMessage;
    const BoundaryMatch match = BoundaryOf(&part);
    if (match != BoundaryMatch::None) {
      const HeaderState& h = part.header;
      const bool keep = KeepsStructure(h);
      if (!TruncateTo(part.enclosing && h.onlyMimeFields && !keep ? h.headerStart : h.headerEnd))
        return BodyResult::Error;
      if (keep && !Write(BoundaryText(part, match))) return BodyResult::Error;
      return FromMatch(match);
    }
    if (!Write(Line())) return BodyResult::Error;
  }
}

// Reads the header of the next part (and, for message/rfc822, the enclosed message's header, which is part
// of the text the user reads and decides the handler).
HeaderResult MimeReader::Impl::PartHeader(const PartReader& multipart, HeaderState& header) {
  if (EqualNoCase(multipart.header.contentSubtype, "digest")) {
    header.contentType = "message";
    header.contentSubtype = "rfc822";
  }
  header.mime10 = true;
  const HeaderResult read = ReadHeader(header, false);
  if (read != HeaderResult::Ended || !header.Is("message", "rfc822")) return read;
  if (header.onlyMimeFields && !TruncateTo(header.headerStart)) return HeaderResult::Error;
  HeaderState enclosed;
  enclosed.mime10 = true;
  const HeaderResult enclosedRead = ReadHeader(enclosed, false);
  enclosed.onlyMimeFields = false;
  header = std::move(enclosed);
  return enclosedRead;
}

// Reads the epilogue after the closing boundary up to the enclosing multipart's next boundary or the end of
// the message, and cuts it.
BodyResult MimeReader::Impl::MultipartEpilogue(const PartReader& part) {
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

std::string MimeReader::Impl::BoundaryText(const PartReader& part, BoundaryMatch match) {
  return part.boundaryLine + (match == BoundaryMatch::Closing ? "--\r\n" : "\r\n");
}

BodyResult MimeReader::Impl::MultipartPart(PartReader& part) {
  if (part.depth >= kMaxPartNesting) return TextPart(part);
  BodyResult last = MultipartPreamble(part);
  std::string appleHeaderName;
  while (last == BodyResult::Boundary) {
    HeaderState header;
    const HeaderResult read = PartHeader(part, header);
    if (read != HeaderResult::Ended) return FromHeader(read);
    if (!appleHeaderName.empty()) {
      // The data part of an AppleDouble pair takes the name its header part gave.
      header.SetParameter("name", appleHeaderName);
      header.contentType.clear();
      header.contentSubtype.clear();
      appleHeaderName.clear();
    }
    const bool keep = KeepsStructure(part.header);
    if (keep) header.onlyMimeFields = false;
    auto child = MakePartReader(std::move(header), options_.noDecoding);
    child->enclosing = &part;
    child->depth = part.depth + 1;
    last = ReadPart(*child);
    if (keep && (last == BodyResult::Boundary || last == BodyResult::ClosingBoundary) &&
        !(EnsureLineStart(0) &&
          Write(BoundaryText(part, last == BodyResult::Boundary ? BoundaryMatch::Boundary : BoundaryMatch::Closing))))
      return BodyResult::Error;
    if (IsAppleDouble(part.header) && child->handler == PartHandler::AppleFile) {
      appleHeaderName = child->writtenFile;
      // A file the header part produced is not wanted, nor its line in the message.
      if (!child->removedFile.empty()) {
        ::unlink(child->removedFile.c_str());
        if (!TruncateTo(child->header.headerStart)) return BodyResult::Error;
      }
    }
  }
  if (last != BodyResult::ClosingBoundary) return last;
  return MultipartEpilogue(part);
}

}  // namespace tessel
