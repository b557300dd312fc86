// SPDX-License-Identifier: MIT
#include "pop/Intake.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <string_view>

#include "app/Dialogs.h"
#include "app/Host.h"
#include "app/Progress.h"
#include "file/BufferedFile.h"
#include "file/Log.h"
#include "mime/DisplayText.h"
#include "mime/HeaderState.h"
#include "mime/LineSource.h"
#include "mime/MimeReader.h"
#include "mime/MimeStrings.h"
#include "pop/MessageSplit.h"
#include "settings/StringTable.h"
#include "store/Dates.h"
#include "store/ScanReader.h"
#include "store/Summary.h"
#include "store/TocDoc.h"

namespace tessel {

namespace {

// Appends an incoming message to the mailbox file and turns the stored text into table-of-contents
// summaries. ReceiveMessage has StoreMessageText write the separator, header and body, and split
// the text when it is too long; then it adds the summaries, sets their subjects, flags and hash,
// and writes them out. The two share one file position, so each step must leave it where the next
// expects it, normally at the end of the stored text. Pieces of a split may arrive through a
// visitor while still in memory; otherwise the text is scanned back from the file.
constexpr std::size_t kDetailFieldLimit = 31;

// A sender or subject as the progress window shows it: encoded words decoded into UTF-8, cut to its first
// characters (never inside one).
std::string ShownDetailField(std::string_view stored) {
  std::string shown = DisplayHeaderText(stored);
  std::size_t at = 0;
  // Each round takes one lead byte and the continuation bytes (10xxxxxx) after it, so the limit
  // counts characters: a two-byte letter counts once, and 31 of them keep 62 bytes.
  for (std::size_t characters = 0; at < shown.size() && characters < kDetailFieldLimit; ++characters) {
    ++at;
    while (at < shown.size() && (static_cast<unsigned char>(shown[at]) & 0xC0) == 0x80) ++at;
  }
  shown.resize(at);
  return shown;
}

constexpr std::size_t kAbbreviationLength = 3;
constexpr int kYearBase = 1900;
constexpr std::string_view kLineEnd = "\r\n";

std::string Abbreviation(int stringId, int index) {
  const std::string_view all = LoadString(stringId);
  const std::size_t at = static_cast<std::size_t>(index) * kAbbreviationLength;
  return at < all.size() ? std::string(all.substr(at, kAbbreviationLength)) : std::string("???");
}

// The separator line must stay recognisable to every reader of the mailbox: its date is the local time now.
std::string SeparatorLine() {
  struct tm local {};
  const auto now = static_cast<int32_t>(CurrentHost().Now());
  // When the time cannot be converted, zeroed fields still give a line, with day 0 and year 1900.
  if (!LocalTimeOf(now, local)) local = tm{};
  return FormatString(mime_string::SeparatorFormat, Abbreviation(mime_string::SeparatorWeekdays, local.tm_wday),
                      Abbreviation(mime_string::SeparatorMonths, local.tm_mon), local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, local.tm_year + kYearBase) +
         std::string(kLineEnd);
}

void LogRetrieval(int stringId, const HeaderState& header) {
  const std::string text = FormatString(stringId, header.from, header.subject);
  WriteLog(kLogReceived, text.c_str(), static_cast<int>(text.size()));
}

// A message must end with a line end, or the next separator line would not begin a line.
bool EndWithLineEnd(BufferedFile& file, FilePos start) {
  const FilePos end = file.Tell();
  if (end <= start) return true;
  char last = 0;
  // Reading the last byte moves the shared position, so it is set back to the end before anything
  // is appended there.
  if (file.Seek(end - 1) < 0 || file.Read(&last, 1) != kFileDone || file.Seek(end) < 0) return false;
  return last == '\n' || file.Write(kLineEnd) >= 0;
}

// Expects a negative listSize and prints its magnitude, so -5000 shows 5000. Widening to 64 bits
// before the negation keeps the lowest int32_t from overflowing.
bool WritePartialWarning(BufferedFile& file, int32_t listSize) {
  const std::string warning = std::string(LoadString(mime_string::PartialWarning)) + std::string(kLineEnd) +
                              FormatString(mime_string::EstimatedSize,
                                           static_cast<unsigned long>(-static_cast<int64_t>(listSize))) +
                              std::string(kLineEnd);
  return file.Write(warning) >= 0;
}

// Joins id and date with a hyphen and turns blanks into hyphens: "<a@b>" and "1 Jan" give
// "<a@b>-1-Jan". If either part is missing the result is empty, not half an identity.
std::string IdentityText(const IdentityParts& parts) {
  if (parts.messageId.empty() || parts.receivedDate.empty()) return {};
  std::string text = parts.messageId + "-" + parts.receivedDate;
  for (char& c : text)
    if (c == ' ') c = '-';
  return text;
}

}  // namespace

int StoreMessageText(const IncomingMessage& message, MimeReader& reader, HeaderState& header,
                     const PieceVisitor& visit) {
  BufferedFile& file = message.mailFile;
  auto fail = [&] {
    LogRetrieval(mime_string::UnsuccessfullyRetrieved, header);
    return kIntakeFailed;
  };
  const FilePos start = file.Seek(0, kSeekEnd);
  if (start < 0 || file.Write(SeparatorLine()) < 0) return fail();
  header.remainingSize = message.listSize;
  const HeaderResult headerResult = reader.ReadHeader(header);
  if (headerResult == HeaderResult::Error) return fail();
  if (headerResult == HeaderResult::EndOfData) {
    // A message that ends inside its header still gets the empty line that ends a header, so the mailbox
    // stays readable and nothing received is lost.
    if (file.Write(kLineEnd) < 0) return fail();
  }
  const FilePos headerEnd = file.Tell();
  ProgressSetDetail(FormatString(mime_string::FromSubjectDetail, ShownDetailField(header.fromShown),
                                 ShownDetailField(header.subjectShown)));
  // The body is read only after a properly ended header; a message that ran out inside its header
  // has none.
  if (headerResult == HeaderResult::Ended && reader.ReadBody(header) != BodyResult::EndOfMessage) return fail();
  // Measured from the header's end, so an empty body gets no extra line end.
  if (!EndWithLineEnd(file, headerEnd)) return fail();
  if (message.listSize < 0 && !WritePartialWarning(file, message.listSize)) return fail();
  ProgressStep(message.listSize < 0 ? -int64_t{message.listSize} : message.listSize);
  // Taken after the added line end and warning, so both count towards the limit and belong to the
  // last piece.
  const FilePos end = file.Tell();
  int result = 1;
  // A text of exactly 55296 bytes stays whole. The split may also return 1, when it finds no way
  // to cut the text.
  if (end - start > kPartLimit) {
    result = SplitMessage(file, start, headerEnd, end, visit);
    if (result < 0) return fail();
  }
  LogRetrieval(mime_string::SuccessfullyRetrieved, header);
  return result;
}

IntakeResult ReceiveMessage(const IncomingMessage& message) {
  IntakeResult outcome;
  ReaderOptions options;
  options.noDecoding = message.noDecoding;
  options.listSize = message.listSize;
  MimeReader reader(message.lines, message.mailFile, options);
  HeaderState header;
  // The pieces of a split message are scanned while the split holds them, the last one first; their summaries
  // are added in the file's order afterwards.
  std::vector<std::unique_ptr<CSummary>> scanned;
  // Each piece's summaries are reversed as they are stored, so the whole vector runs backwards
  // through the file. If piece 2 gives C, D and piece 1 then gives A, B, it holds D, C, B, A, and
  // walking it from the back adds A, B, C, D.
  const PieceVisitor visit = [&](std::string_view text, FilePos at) {
    TextScanReader lines(text, static_cast<int32_t>(at));
    const std::size_t before = scanned.size();
    for (bool first = true;; first = false) {
      std::unique_ptr<CSummary> summary = message.toc.ScanDetached(lines, first);
      if (!summary) break;
      scanned.push_back(std::move(summary));
    }
    std::reverse(scanned.begin() + static_cast<std::ptrdiff_t>(before), scanned.end());
    return true;
  };
  const FilePos start = message.mailFile.Seek(0, kSeekEnd);
  const int result = start < 0 ? kIntakeFailed : StoreMessageText(message, reader, header, visit);
  // Decode errors and identity are filled in before the result is checked, so the caller gets them
  // for a failed message too.
  outcome.decodeErrors = reader.decodeErrors();
  outcome.identity = IdentityText(reader.identity());
  outcome.result = result;
  if (result < 0) return outcome;

  BufferedFile& file = message.mailFile;
  // Both a plain store and a split leave the position at the new end, which bounds the truncation
  // and the scan.
  const FilePos end = file.Tell();
  if (file.Truncate(end) < 0 || file.Seek(start) < 0) {
    outcome.result = kIntakeFailed;
    return outcome;
  }
  // Empty for an unsplit message, and also when some piece was too large for the split's block, as
  // the visitor is then not called at all.
  if (!scanned.empty()) {
    for (auto it = scanned.rbegin(); it != scanned.rend(); ++it)
      outcome.added.push_back(message.toc.AddScanned(std::move(*it)));
  } else {
    // The text was just written out: it is read back in large blocks, beside the file's own buffer.
    BlockScanReader lines(file, start, end);
    for (bool first = true;; first = false) {
      CSummary* summary = message.toc.ScanAppended(lines, first);
      if (!summary) break;
      outcome.added.push_back(summary);
    }
  }
  // The total in "i/n" is the number of summaries scanned, not the split's return value.
  const int pieces = static_cast<int>(outcome.added.size());
  for (int i = 1; i <= pieces; ++i) {
    CSummary& summary = *outcome.added[static_cast<std::size_t>(i - 1)];
    uint16_t flags = summary.m_Flags;
    if (result >= 2) {
      summary.SetSubject(NumberedSubject(summary.Subject(), i, pieces));
      if (i >= 2) flags |= kFlagSplitPiece;
    }
    // The reader saw the message as a whole, so every piece gets the attachment flag, whichever
    // one holds the attachment line.
    if (reader.attachmentLinePosition() != 0) flags |= kFlagHasAttachment;
    summary.SetFlags(flags);
    // Zero means no server record; the summary then keeps the hash it has.
    if (message.serverHash != 0) summary.m_Hash = message.serverHash;
  }
  // Written only now, so that subjects, flags and hash are already final.
  if (!message.toc.WriteSummariesAt(outcome.added)) {
    outcome.result = kIntakeFailed;
    return outcome;
  }
  if (file.Seek(0, kSeekEnd) < 0) outcome.result = kIntakeFailed;
  return outcome;
}

}  // namespace tessel
