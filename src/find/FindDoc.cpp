// SPDX-License-Identifier: MIT
#include "find/FindDoc.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "app/Dialogs.h"
#include "app/Progress.h"
#include "find/BlockSearcher.h"
#include "find/FindStrings.h"
#include "mime/Charset.h"
#include "mime/DisplayText.h"
#include "send/CompMessageDoc.h"
#include "settings/AsciiText.h"
#include "store/MailboxMap.h"
#include "store/MailboxName.h"
#include "store/TocDoc.h"

namespace tessel {
namespace {

// Walks the mailboxes outside the trash, message by message, to the next place that holds a text,
// and remembers that place so that a later call can go on from it. Find must come first: it builds
// the searcher, and the Next functions do nothing until a search has found something or was
// stopped. They turn the remembered place into a start for SearchFrom, which opens the mailboxes
// and hands their messages to TestMessage. The tests share one searcher, whose match length
// belongs to its last successful search. A mailbox opened just for the search is held in
// m_OpenedToc until LeaveMailbox.
constexpr std::array<FindField, kNumHeaders + 1> kOutgoingFields = {
    FindField::To,  FindField::From,        FindField::Subject, FindField::Cc,
    FindField::Bcc, FindField::Attachments, FindField::Body};

// Goes depth first in the tree's own order, so a folder's mailboxes stand where the folder does.
// The prefix grows on the way down: mailbox "b" in folder "a" gets the display path "a/b".
void AddToOrder(const MailboxNode& folder, const std::string& prefix, std::vector<CFindDoc::OrderEntry>& order) {
  for (const auto& child : folder.children) {
    if (child.kind == EntryKind::Trash) continue;
    if (child.kind == EntryKind::Folder) {
      AddToOrder(child, prefix + child.name + "/", order);
    } else {
      order.push_back({child.path, child.name, prefix + child.name});
    }
  }
}

// A path that is not in the order gives order.size(), which callers must test for before using the
// result as an index.
std::size_t PositionIn(const std::vector<CFindDoc::OrderEntry>& order, std::string_view path) {
  for (std::size_t i = 0; i < order.size(); ++i)
    if (EqualNoCase(order[i].path, path)) return i;
  return order.size();
}

// Compares addresses without looking into `toc`, so it can be asked about a table of contents that
// was closed in the meantime.
bool IsOpen(const CTocDoc* toc) {
  const auto open = OpenTocs();
  return std::find(open.begin(), open.end(), toc) != open.end();
}

}  // namespace

std::size_t FindTextCut(std::string_view text) {
  if (!IsValidUtf8(text)) return std::min(text.size(), kFindTextLimit);
  std::size_t characters = 0;
  // Counts the bytes that begin a character and returns the offset of the first one beyond the
  // limit, so no character is split. With a limit of 2, "aßc" is cut at 3, after both bytes of
  // "ß"; a text of exactly the limit stays whole.
  for (std::size_t at = 0; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && characters++ == kFindTextLimit) return at;
  return text.size();
}

std::string_view FindFieldName(FindField field) {
  switch (field) {
    case FindField::Text:
      return "text";
    case FindField::Body:
      return "body";
    case FindField::SummaryWho:
      return "who";
    case FindField::SummaryDate:
      return "date";
    case FindField::SummarySubject:
      return "subject";
    // The other fields are headers, numbered one above their HeaderField, hence the minus one. A
    // label without a colon would come back whole, because substr takes npos as "to the end".
    default: {
      const std::string_view label = HeaderLabel(static_cast<HeaderField>(static_cast<int>(field) - 1));
      return label.substr(0, label.find(':'));
    }
  }
}

CFindDoc::CFindDoc() = default;

CFindDoc::~CFindDoc() { LeaveMailbox(); }

// Built from the tree anew on each call, so a position in it holds for that call alone. This is
// why a place keeps the mailbox's path and not its number.
std::vector<CFindDoc::OrderEntry> CFindDoc::SearchOrder() {
  std::vector<OrderEntry> order;
  AddToOrder(MailboxTree(), "", order);
  return order;
}

FindResult CFindDoc::Find(const FindOptions& options, const FindPlace& start) {
  LeaveMailbox();
  m_Options = options;
  // Cut before the searcher is built, so that the text searched for is also the one the dialogs
  // name.
  m_Options.text.resize(FindTextCut(m_Options.text));
  m_Searcher = std::make_unique<BlockSearcher>(m_Options.text, m_Options.matchCase);
  m_FoundAny = false;
  m_CanContinue = false;
  m_Place = {};
  if (m_Options.text.empty()) return FindResult::NotFound;
  return SearchFrom(start, false);
}

FindResult CFindDoc::Next() {
  if (!m_CanContinue) return FindResult::NotFound;
  return SearchFrom(m_Place, false);
}

// After a match in message 4 the place has an offset of at least 1, so the search goes on at 5.
// After a stop behind message 4 the place is already the start of 5 and is kept.
FindResult CFindDoc::NextMessage() {
  if (!m_CanContinue) return FindResult::NotFound;
  FindPlace place = m_Place;
  // A place at the very start of a message has not been searched yet (the search stopped just before it).
  if (place.field != FindField::Text || place.offset != 0) ++place.index;
  place.field = FindField::Text;
  place.offset = 0;
  return SearchFrom(place, false);
}

FindResult CFindDoc::NextMailbox() {
  if (!m_CanContinue) return FindResult::NotFound;
  const auto order = SearchOrder();
  const std::size_t pos = PositionIn(order, m_Place.mailboxPath);
  // Also true for a mailbox that has left the order: its position is order.size(), so the search
  // ends here too.
  if (pos + 1 >= order.size()) return End();
  return SearchFrom({order[pos + 1].path, 0, FindField::Text, 0}, false);
}

FindResult CFindDoc::FindAgain() {
  if (!m_Searcher || m_Options.text.empty() || m_Place.mailboxPath.empty()) return FindResult::NotFound;
  return SearchFrom(m_Place, true);
}

FindResult CFindDoc::SearchFrom(FindPlace place, bool oneMessage) {
  // The mailbox files may have changed since the last step (new mail, a compaction): read them afresh.
  m_Searcher->Close();
  m_SearcherFile.clear();
  const auto order = SearchOrder();
  std::size_t pos = PositionIn(order, place.mailboxPath);
  if (pos == order.size()) {
    // FindAgain is bound to one message, which is out of reach without its mailbox. The other
    // searches start over at the first mailbox instead.
    if (oneMessage) return FindResult::NotFound;
    pos = 0;
    place = {};
  }
  const int textId = m_Options.summariesOnly ? findstr::SearchingSummaries : findstr::SearchingMessages;
  for (; pos < order.size(); ++pos) {
    const std::string& path = order[pos].path;
    const std::string& name = order[pos].displayPath;
    // The index and offset belong to the place's own mailbox. Carried into the next one, they
    // would skip its first messages.
    if (!EqualNoCase(place.mailboxPath, path)) place = {path, 0, FindField::Text, 0};
    // Has to be asked before the call below opens the mailbox. The answer decides whether the
    // search owns the table of contents and lets it go later, or leaves it to whoever had it open.
    const bool wasOpen = OpenToc(path, {}, false, true) != nullptr;
    // The mailbox's own name: the title a table of contents keeps is never a path.
    CTocDoc* toc = OpenToc(path, order[pos].name);
    if (!toc) continue;
    // At most one mailbox is held for the search. This must precede the assignment below, because
    // LeaveMailbox empties m_OpenedToc and would otherwise close the new one.
    if (m_OpenedToc && m_OpenedToc != toc) LeaveMailbox();
    if (!wasOpen) m_OpenedToc = toc;
    ProgressSetMessage(FormatString(textId, MailboxNameUtf8(name)));
    ProgressBar(place.index, {}, toc->NumSums());
    for (int i = std::max(place.index, 0); i < toc->NumSums(); ++i) {
      const FindPlace from = i == place.index ? place : FindPlace{path, i, FindField::Text, 0};
      FindMatch match;
      if (TestMessage(*toc, i, from, match)) {
        match.mailboxPath = path;
        match.mailboxName = name;
        match.index = i;
        m_Match = match;
        // One past the start of the match, so that Next finds later and overlapping matches too.
        m_Place = {path, i, match.field, match.offset + 1};
        m_FoundAny = true;
        m_CanContinue = true;
        ProgressEnd();
        return FindResult::Found;
      }
      ProgressStep(1);
      if (oneMessage) break;
      if (UserInterrupted()) {
        // The message at `i` has been tested by now, so going on at `i + 1` neither skips nor
        // repeats one. Behind the last message, the loop above finds nothing left and moves on to
        // the next mailbox.
        m_Place = {path, i + 1, FindField::Text, 0};
        m_CanContinue = true;
        ProgressEnd();
        return FindResult::Stopped;
      }
    }
    if (oneMessage) break;
  }
  if (oneMessage) {
    ProgressEnd();
    // Back to the start of the same message, so that the next FindAgain comes round to its first
    // match.
    m_Place.field = FindField::Text;
    m_Place.offset = 0;
    ErrorDialog(findstr::NoMoreInstances, m_Options.text);
    return FindResult::NoMore;
  }
  return End();
}

FindResult CFindDoc::End() {
  // Saved before the reset below, since it chooses between "no more" and "not found" in both the
  // dialog and the result.
  const bool foundAny = m_FoundAny;
  LeaveMailbox();
  m_FoundAny = false;
  m_CanContinue = false;
  m_Place = {};
  ProgressEnd();
  ErrorDialog(foundAny ? findstr::NoMoreInstances : findstr::NotFound, m_Options.text);
  return foundAny ? FindResult::NoMore : FindResult::NotFound;
}

void CFindDoc::LeaveMailbox() {
  if (m_Searcher) m_Searcher->Close();
  m_SearcherFile.clear();
  // The member is emptied first, so a second call has nothing to close. IsOpen must be asked
  // before the pointer is followed, as the mailbox may have been closed elsewhere since the search
  // opened it.
  CTocDoc* toc = std::exchange(m_OpenedToc, nullptr);
  // A mailbox opened only for the search is let go again, unless a window took it up meanwhile.
  if (!toc || !IsOpen(toc) || toc->GetMailboxView()) return;
  // An open message still needs its mailbox, even when no mailbox window shows it.
  for (const auto& summary : toc->Summaries())
    if (summary->m_MessageDoc) return;
  CloseToc(toc);
}

// The tests fill in the field, offset and length of `match`; SearchFrom adds the mailbox and the
// index. Searching summaries takes precedence, so outgoing messages are then tested by their
// summary too.
bool CFindDoc::TestMessage(CTocDoc& toc, int index, const FindPlace& from, FindMatch& match) {
  if (m_Options.summariesOnly) return TestSummary(toc, index, from, match);
  if (toc.GetSummary(index)->IsComp()) return TestOutgoing(toc, index, from, match);
  return TestReceived(toc, index, from, match);
}

bool CFindDoc::TestSummary(CTocDoc& toc, int index, const FindPlace& from, FindMatch& match) {
  // A summary counts once: a place past its start means it matched already.
  if (from.field != FindField::Text || from.offset != 0) return false;
  const CSummary& summary = *toc.GetSummary(index);
  const std::pair<FindField, std::string_view> texts[] = {{FindField::SummaryWho, summary.Who()},
                                                          {FindField::SummaryDate, summary.DateText()},
                                                          {FindField::SummarySubject, summary.Subject()}};
  for (const auto& [field, text] : texts) {
    int64_t at = m_Searcher->FindIn(text);
    // A sender or subject in encoded words is also looked for as the mailbox window shows it (the offset
    // then counts in that text).
    if (at < 0 && field != FindField::SummaryDate && text.find("=?") != std::string_view::npos)
      at = m_Searcher->FindIn(field == FindField::SummaryWho ? DisplayWho(summary) : DisplaySubject(summary));
    if (at < 0) continue;
    match.field = field;
    match.offset = at;
    match.length = static_cast<int64_t>(m_Searcher->MatchLength());
    return true;
  }
  return false;
}

bool CFindDoc::TestReceived(CTocDoc& toc, int index, const FindPlace& from, FindMatch& match) {
  const CSummary& summary = *toc.GetSummary(index);
  if (summary.m_Length <= 0 || summary.m_Offset < 0) return false;
  // Messages of one mailbox share the open file. The name is noted after Open has succeeded, so a
  // failed file is tried again for the next message.
  if (m_SearcherFile != toc.MBFilename()) {
    if (!m_Searcher->Open(toc.MBFilename())) return false;
    m_SearcherFile = toc.MBFilename();
  }
  const int64_t begin = summary.m_Offset;
  const int64_t end = begin + summary.m_Length;
  // The text starts after the separator line.
  const int64_t lineEnd = m_Searcher->FindByte('\n', begin, end);
  if (lineEnd < 0) return false;
  // Offsets in places and matches count from here, not from the start of the file. With a message
  // at 1000 whose first line feed is at 1040, a match at 1050 gets the offset 9.
  const int64_t textStart = lineEnd + 1;
  const int64_t start = textStart + std::max<int64_t>(from.offset, 0);
  // Text in encoded words is found as the message window shows it; the header is looked at only for them,
  // and before the rest, so that the message is read forwards only.
  const int64_t word = m_Searcher->FindHeaderWord(lineEnd, end);
  const auto decoded = word >= 0 ? FindInHeaderWords(textStart, word, start, end, end) : std::nullopt;
  int64_t at = m_Searcher->Find(start, end);
  // May still be the length of a hit inside FindInHeaderWords when Find fails, but then it is
  // replaced below or goes unused.
  int64_t length = static_cast<int64_t>(m_Searcher->MatchLength());
  // The earlier match wins; at the same position the plain one is kept.
  if (decoded && (at < 0 || decoded->first < at)) {
    at = decoded->first;
    length = decoded->second;
  }
  if (at < 0) return false;
  match.field = FindField::Text;
  match.offset = at - textStart;
  match.length = length;
  return true;
}

// Searches the header fields as they are shown and maps a hit back to the stored bytes, returning
// its file position and stored length. That length can differ from the searched text's. Offsets
// into the header count from `textStart`, and a hit must begin at `start` or later and ahead of
// `before`.
std::optional<std::pair<int64_t, int64_t>> CFindDoc::FindInHeaderWords(int64_t textStart, int64_t word, int64_t start,
                                                                       int64_t before, int64_t end) {
  // A header longer than a block is looked at in its first block only.
  const int64_t headerEnd = std::min(m_Searcher->FindHeaderEnd(word, end),
                                     textStart + static_cast<int64_t>(BlockSearcher::kDefaultBlockSize));
  std::string& header = m_HeaderBytes;
  // A read error from FindHeaderEnd is negative, so it ends here as well.
  if (headerEnd <= word || !m_Searcher->ReadRange(textStart, headerEnd, header)) return std::nullopt;
  const auto first = static_cast<std::size_t>(std::max<int64_t>(start - textStart, 0));
  const auto limit = static_cast<std::size_t>(before - textStart);
  std::vector<ShownHeaderPiece>& pieces = m_HeaderPieces;
  // The fields before the one that holds the first word have none.
  std::size_t fieldStart = static_cast<std::size_t>(word - textStart);
  for (;;) {
    fieldStart = fieldStart == 0 ? std::string::npos : header.rfind('\n', fieldStart - 1);
    fieldStart = fieldStart == std::string::npos ? 0 : fieldStart + 1;
    if (fieldStart == 0 || (header[fieldStart] != ' ' && header[fieldStart] != '\t')) break;
  }
  // Each field (its continuation lines with it) that holds a word and ends after the search's start.
  while (fieldStart < header.size() && fieldStart < limit) {
    std::size_t fieldEnd = header.find('\n', fieldStart);
    // A line feed before a space or tab does not end the field. In "To: a\n b\nCc: c" the one at 5
    // is passed over, the field ends at 8 and the next starts at 9.
    while (fieldEnd != std::string::npos && fieldEnd + 1 < header.size() &&
           (header[fieldEnd + 1] == ' ' || header[fieldEnd + 1] == '\t'))
      fieldEnd = header.find('\n', fieldEnd + 1);
    if (fieldEnd == std::string::npos) fieldEnd = header.size();
    const std::string_view field = std::string_view(header).substr(fieldStart, fieldEnd - fieldStart);
    // A field without a word is left to the plain Find in TestReceived.
    if (fieldEnd > first && field.find("=?") != std::string_view::npos) {
      const std::string& shown = m_HeaderShown = DisplayHeaderTextPieces(field, pieces);
      const auto pieceAt = [&](std::size_t shownAt) {
        const auto startsAfter = [](std::size_t at, const ShownHeaderPiece& piece) { return at < piece.shownBegin; };
        // The last piece that begins at or before the position. The step back relies on the pieces
        // ascending and on the first one not beginning later than the position.
        return std::prev(std::upper_bound(pieces.begin(), pieces.end(), shownAt, startsAfter));
      };
      for (int64_t hit = m_Searcher->FindIn(shown); hit >= 0;
           hit = m_Searcher->FindIn(shown, static_cast<std::size_t>(hit) + 1)) {
        const auto hitAt = static_cast<std::size_t>(hit);
        // Counted as at least one byte, so that `hitEnd - 1` below never falls before the hit.
        const std::size_t hitEnd = hitAt + std::max<std::size_t>(m_Searcher->MatchLength(), 1);
        // A match inside an encoded word selects the whole word, which the window shows decoded.
        const auto head = pieceAt(hitAt), tail = pieceAt(hitEnd - 1);
        // In an exact piece, positions carry over byte by byte: shown from 10 and stored from 30,
        // a hit at 12 lies at 32. In any other piece the hit widens to the piece's stored start,
        // here 30, and likewise to its stored end.
        const std::size_t storedStart = fieldStart + head->storedBegin + (head->exact ? hitAt - head->shownBegin : 0);
        const std::size_t storedEnd =
            fieldStart + (tail->exact ? tail->storedBegin + (hitEnd - tail->shownBegin) : tail->storedEnd);
        if (storedStart >= limit) break;
        // After a match in an encoded word the search resumes one byte past the word's start.
        // Further hits in that word map to its start again and are passed over, so Next leaves the
        // word.
        if (storedStart < first) continue;
        return std::pair{textStart + static_cast<int64_t>(storedStart), static_cast<int64_t>(storedEnd - storedStart)};
      }
    }
    fieldStart = fieldEnd + 1;
  }
  return std::nullopt;
}

bool CFindDoc::TestOutgoing(CTocDoc& toc, int index, const FindPlace& from, FindMatch& match) {
  CSummary& summary = *toc.GetSummary(index);
  // The slots run parallel to kOutgoingFields, headers by number and the body last. The two orders
  // must stay the same, or a match is reported in the wrong field.
  std::array<std::string, kNumHeaders + 1> texts;
  if (CCompMessageDoc* doc = FindCompMessageDoc(summary)) {
    // An open composition window holds the newest text.
    if (doc->Window()) doc->TakeWindowTexts();
    for (int i = 0; i < kNumHeaders; ++i)
      texts[static_cast<std::size_t>(i)] = doc->GetHeader(static_cast<HeaderField>(i));
    texts[kNumHeaders] = doc->GetBody();
  } else {
    std::string stored;
    if (!ReadWholeMessage(summary, stored)) return false;
    StoredComposition parsed = ParseStoredComposition(stored);
    for (int i = 0; i < kNumHeaders; ++i)
      texts[static_cast<std::size_t>(i)] = std::move(parsed.headers[static_cast<std::size_t>(i)]);
    texts[kNumHeaders] = std::move(parsed.body);
  }
  // FindField::Text is not among the outgoing fields, so a search from the start of a message
  // keeps 0 and begins with To.
  std::size_t first = 0;
  for (std::size_t i = 0; i < kOutgoingFields.size(); ++i)
    if (kOutgoingFields[i] == from.field) first = i;
  for (std::size_t i = first; i < kOutgoingFields.size(); ++i) {
    // The offset applies to the place's own field alone: from Subject at 5, Subject is searched
    // from 5 and Cc from 0.
    const int64_t offset = i == first && from.field != FindField::Text ? std::max<int64_t>(from.offset, 0) : 0;
    const int64_t at = m_Searcher->FindIn(texts[i], static_cast<std::size_t>(offset));
    if (at < 0) continue;
    match.field = kOutgoingFields[i];
    match.offset = at;
    match.length = static_cast<int64_t>(m_Searcher->MatchLength());
    return true;
  }
  return false;
}

}  // namespace tessel
