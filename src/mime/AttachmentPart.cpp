// SPDX-License-Identifier: MIT
// The attachment and AppleSingle handlers: the reader hands the part's lines to the savers and tells them
// where the part ended.
#include "mime/AppleFileSaver.h"
#include "mime/AttachmentHandler.h"
#include "mime/MimeParameters.h"
#include "mime/MimeStrings.h"
#include "mime/ReaderCore.h"
#include "mime/ReaderOutput.h"
#include "settings/StringTable.h"

namespace tessel {

// A boundary line begins with "--": no line that begins otherwise can end the part.
constexpr char kBoundaryStart = '-';

// Runs a saver (Line and End) over the part's lines up to the enclosing boundary or the end of the message;
// a saver that takes runs of whole lines (Lines) gets those where the source can hand them out.
template <class Saver>
static BodyResult FeedSaver(MimeReader::Impl& reader, const PartReader& part, Saver& saver) {
  for (;;) {
    if constexpr (requires { saver.Lines(std::string_view()); }) {
      if (const std::size_t limit = saver.RunLimit(); limit > 0) {
        const std::string_view run = reader.NextRun(limit, kBoundaryStart);
        if (!run.empty()) {
          if (saver.Lines(run)) continue;
          saver.End(false);
          return BodyResult::Error;
        }
      }
    }
    const int n = reader.NextLine();
    if (n < 0) {
      saver.End(false);
      return BodyResult::Error;
    }
    if (n == 0) return saver.End(false) ? BodyResult::EndOfMessage : BodyResult::Error;
    const BoundaryMatch match = reader.BoundaryOf(part.enclosing);
    if (match != BoundaryMatch::None) return saver.End(true) ? FromMatch(match) : BodyResult::Error;
    if (!saver.Line(reader.Line())) {
      saver.End(false);
      return BodyResult::Error;
    }
  }
}

BodyResult MimeReader::Impl::AttachmentPart(PartReader& part) {
  ReaderOutput output(*this);
  TransferDecoder* decoder = options_.noDecoding ? nullptr : part.decoder.get();
  AttachmentHandler saver(output, decoder, options_.noDecoding);
  HeaderState header = part.header;
  // Only a body part's header may be cut; the message's own header always stays.
  if (!part.enclosing) header.onlyMimeFields = false;
  const int64_t listSize = options_.listSize < 0 ? -int64_t{options_.listSize} : options_.listSize;
  const int64_t expected = listSize > consumed_ ? listSize - consumed_ : 0;
  const std::string subject = messageHeader_ ? messageHeader_->subject : std::string();
  if (!saver.Begin(header, subject, expected)) return BodyResult::Error;
  const BodyResult result = FeedSaver(*this, part, saver);
  return writeFailed_ ? BodyResult::Error : result;
}

BodyResult MimeReader::Impl::AppleFilePart(PartReader& part) {
  const HeaderState& h = part.header;
  if (options_.noDecoding) return TextPart(part);
  // As for text parts, a part header of MIME fields only is not part of what the user reads.
  if (part.enclosing && h.onlyMimeFields && !TruncateTo(h.headerStart)) return BodyResult::Error;
  ReaderOutput output(*this);
  AppleFileSaver saver(output, part.decoder.get());
  std::string fallback;
  if (const auto name = DecodedParameter(h.parameters, "name")) fallback = *name;
  else if (messageHeader_ && !messageHeader_->subject.empty()) fallback = messageHeader_->subject;
  else fallback = LoadString(mime_string::Untitled);
  if (!saver.Begin(fallback)) return BodyResult::Error;
  const BodyResult result = FeedSaver(*this, part, saver);
  part.writtenFile = saver.fileName();
  if (saver.wroteFile()) part.removedFile = saver.path();
  return writeFailed_ ? BodyResult::Error : result;
}

}  // namespace tessel
