// SPDX-License-Identifier: MIT
#include "store/Summary.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "app/Dialogs.h"
#include "file/BufferedFile.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/Address.h"
#include "store/Dates.h"
#include "store/RecordBytes.h"
#include "store/ScanReader.h"
#include "store/StoreStrings.h"
#include "store/TocDoc.h"

namespace tessel {
namespace {

// Record layout: offsets of each field in the 218-byte record.
constexpr std::size_t kRecOffset = 0;
// The offsets leave no gaps: each is the previous one plus that field's width. The date takes 50 -
// 18 = 32 bytes, who and subject 64 each, the rectangle four 16-bit values.
constexpr std::size_t kRecLength = 4;
constexpr std::size_t kRecSeconds = 8;
constexpr std::size_t kRecStatus = 12;
constexpr std::size_t kRecFlags = 14;
constexpr std::size_t kRecPriority = 16;
constexpr std::size_t kRecDate = 18;
constexpr std::size_t kRecWho = 50;
constexpr std::size_t kRecSubject = 114;
constexpr std::size_t kRecRect = 178;
constexpr std::size_t kRecLabel = 186;
constexpr std::size_t kRecHash = 188;
constexpr std::size_t kRecReserved = 192;
// Fails the build when the offsets and the record size drift apart: 192 + 26 = 218.
static_assert(kRecReserved + 26 == kSummaryRecordSize);

// A fixed text field reads as a line of its exact size: it ends at the first 0, CR or LF byte.
template <std::size_t N>
void GetText(std::array<char, N>& field, const unsigned char* p) {
  field.fill('\0');
  for (std::size_t i = 0; i < N && p[i] != 0 && p[i] != '\r' && p[i] != '\n'; ++i) field[i] = static_cast<char>(p[i]);
  field[N - 1] = '\0';
}

// Writes exactly N bytes. The copy stops at N - 1, so the last byte is 0, and the padding
// overwrites whatever the caller's buffer held.
template <std::size_t N>
void PutText(unsigned char* p, const std::array<char, N>& field) {
  std::size_t n = 0;
  while (n < N - 1 && field[n] != '\0') ++n;
  std::memcpy(p, field.data(), n);
  std::memset(p + n, 0, N - n);
}

// Returns whether the field changed, comparing after the cut to N - 1 characters. In a 64-byte
// field a 100-character text is stored as 63; storing it again returns false, so no needless
// change is reported.
template <std::size_t N>
bool StoreText(std::array<char, N>& field, std::string_view text) {
  const std::size_t n = std::min(text.size(), N - 1);
  if (std::string_view(field.data(), std::strlen(field.data())) == text.substr(0, n)) return false;
  field.fill('\0');
  // An empty view may have a null data pointer, which memcpy must not get.
  if (n > 0) std::memcpy(field.data(), text.data(), n);
  return true;
}

// Header names are ASCII; comparing them needs no locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool StartsNoCase(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (Lower(line[i]) != Lower(name[i])) return false;
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

constexpr std::string_view kAttachmentConverted = "Attachment Converted: ";
constexpr std::string_view kPriorityHeaderPrefix = "X-Prior";
// The value is taken from this column whichever name matched the shorter prefix.
constexpr std::size_t kPriorityValueStart = 11;  // after "X-Priority:"
// The text must be longer than this: "X-Attachments: " with nothing after it has 15 characters and
// does not count.
constexpr std::size_t kAttachmentsLineMinimum = 16;

constexpr std::string_view kSeparatorStart = "From ";
// The first bytes of the only body lines the scan looks at: separator lines and attachment lines.
constexpr std::string_view kBodyLineInitials = "FA";
// SkipLines may pass over any body line with another initial, so a new kind of body line that
// ScanOne should see needs its first byte added here.
static_assert(kBodyLineInitials[0] == kSeparatorStart[0] && kBodyLineInitials[1] == kAttachmentConverted[0]);

// The separator test first looks for "From " itself: most lines are not separators.
int32_t SeparatorDate(std::string_view raw) {
  // 0 means "not a separator": a line that begins with "From " but yields no date stays ordinary
  // message text.
  if (!raw.starts_with(kSeparatorStart)) return 0;
  return ParseDate(LineText(raw), DateSource::Separator);
}

// An empty line's text: nothing before its CR or 0 byte.
bool EmptyText(std::string_view raw) { return raw.empty() || raw.front() == '\r' || raw.front() == '\0'; }

// What the header rules need to know about the mailbox and the kind of scan. With out set, the
// summary's name comes from the recipients instead of the sender.
struct ScanContext {
  bool out = false;
  bool in = false;
  bool rebuild = false;
};

// The header rules, on a raw header line; the first that applies is used. Rules of different initials never
// apply to the same line, so the line's initial picks the rules to try, in their order. The header names hold
// no CR or 0 byte: a name at the start of the raw line is at the start of its text too, and only a line a rule
// applies to is cut to its text.
void ScanHeaderLine(std::string_view raw, const ScanContext& ctx, CSummary& sum) {
  if (raw.empty()) return;
  auto is = [&](std::string_view name) { return StartsNoCase(raw, name); };
  // The text after the first n characters. The min matters for short lines: "X-Prior: 1" has 10
  // characters, and substr(11) would throw instead of giving an empty text.
  auto rest = [&](std::size_t n) {
    const std::string_view line = LineText(raw);
    return line.substr(std::min(n, line.size()));
  };
  auto attachments = [&] { return LineText(raw).size() > kAttachmentsLineMinimum; };
  switch (Lower(raw.front())) {
    case 'd':
      // The first Date: line that fills the date text counts; its time replaces the one ScanOne
      // took from the separator.
      if (is("Date:") && sum.DateText().empty()) {
        sum.m_Seconds = ParseDate(rest(5), DateSource::Header);
        SetDateFromHeader(sum, LineText(raw));
      }
      return;
    case 'f':
      // Overwrites a name set by an earlier Reply-To:, while Reply-To: itself only fills an empty
      // one. From: therefore wins in either order.
      if (is("From:") && !ctx.out) sum.SetWho(ExtractDisplayName(rest(5)));
      return;
    case 't':
    case 'c':
    case 'b':
      // The first of these lines that yields a name is used, whichever of the three it is.
      if (ctx.out && sum.Who().empty() && (is("To:") || is("Cc:") || is("Bcc:"))) {
        sum.SetWho(ExtractDisplayName(rest(raw.find(':') + 1)));
        // A recipient lifts the unsendable status ScanOne started with. A rebuild leaves it.
        if (!sum.Who().empty() && !ctx.rebuild) sum.SetStatus(kStatusSendable);
      }
      return;
    case 's':
      if (is("Subject:") && sum.Subject().empty()) {
        sum.SetSubject(Trim(rest(8)));
      } else if (is("Status:")) {
        if (rest(7).find_first_of("Rr") != std::string_view::npos) sum.m_State = kStatusRead;
      }
      return;
    case 'r':
      if (is("Reply-To:") && !ctx.out && sum.Who().empty()) sum.SetWho(ExtractDisplayName(rest(9)));
      return;
    case 'x':
      if (is(kPriorityHeaderPrefix)) {
        // The copy supplies the terminating 0 that atoi needs; a string_view has none.
        sum.SetPriorityFromHeader(std::string(rest(kPriorityValueStart)).c_str());
      } else if (is("X-Attachments:") && attachments()) {
        sum.m_Flags |= option::HasAttachment;
      }
      return;
    case 'a':
      if (is("Attachments:") && attachments()) sum.m_Flags |= option::HasAttachment;
      return;
    default:
      return;
  }
}

}  // namespace

CSummary::~CSummary() { Unlink(); }

// Clears the partners' pointers back to this summary before its own, so that none is left pointing
// at a destroyed object.
void CSummary::Unlink() {
  if (m_Link.answer) m_Link.answer->m_Link.original = nullptr;
  if (m_Link.original) m_Link.original->m_Link.answer = nullptr;
  m_Link.answer = m_Link.original = nullptr;
}

// Links are one to one: both sides first drop their earlier partner, and only then are joined. The
// original's status is kept on the answer's side.
void CSummary::LinkAnswer(CSummary& answer, int16_t originalStatus) {
  if (m_Link.answer) m_Link.answer->m_Link.original = nullptr;
  if (answer.m_Link.original) answer.m_Link.original->m_Link.answer = nullptr;
  m_Link.answer = &answer;
  answer.m_Link.original = this;
  answer.m_Link.originalStatus = originalStatus;
}

// A summary without a table of contents changes silently. ScanOne relies on this while it fills
// one in.
void CSummary::Changed(int col) {
  if (!m_TheToc) return;
  m_TheToc->SetModifiedFlag();
  m_TheToc->NotifyChanged(*this, col);
}

void CSummary::SetStatus(int16_t status) {
  // Setting the same value must not mark the table of contents modified, which would cause a
  // needless write.
  if (m_State == status) return;
  m_State = status;
  Changed(column::Status);
}

void CSummary::SetPriority(int16_t priority) {
  if (m_Priority == priority) return;
  m_Priority = priority;
  Changed(column::Priority);
}

// A null text means normal priority; a number outside the range is moved to the nearer end.
void CSummary::SetPriorityFromHeader(const char* text) {
  int priority = kPriorityNormal;
  if (text) {
    priority = std::atoi(text);
    if (priority < kPriorityHighest) priority = kPriorityHighest;
    if (priority > kPriorityLowest) priority = kPriorityLowest;
  }
  SetPriority(static_cast<int16_t>(priority));
}

void CSummary::SetWho(std::string_view text) {
  if (StoreText(m_From, text)) Changed(column::Who);
}

void CSummary::SetSubject(std::string_view text) {
  if (StoreText(m_Subject, text)) Changed(column::Subject);
}

void CSummary::SetDateText(std::string_view text) {
  if (StoreText(m_Date, text)) Changed(column::Date);
}

// Marks the table of contents modified but, unlike the setters above, sends no column notice.
void CSummary::SetFlags(uint16_t flags) {
  if (m_Flags == flags) return;
  m_Flags = flags;
  if (m_TheToc) m_TheToc->SetModifiedFlag();
}

std::string CSummary::GetWho() const {
  if (!Who().empty()) return std::string(Who());
  return std::string(LoadString(IsComp() ? storestr::NoRecipient : storestr::NoSender));
}

std::string CSummary::GetSubject() const {
  if (!Subject().empty()) return std::string(Subject());
  return std::string(LoadString(storestr::NoSubject));
}

// The ", " is passed only along with a date, so an undated message gets no stray separator.
std::string CSummary::GetTitle() const {
  const std::string date(DateText());
  return FormatString(storestr::TitleFormat, GetWho(), date.empty() ? "" : ", ", date, GetSubject());
}

// Copies the message's data but not its offset, links or table of contents, which belong to the
// summary's own place. Nothing is marked modified; that is left to the caller.
void CSummary::CopyFrom(const CSummary& other) {
  m_Length = other.m_Length;
  m_Seconds = other.m_Seconds;
  m_State = other.m_State;
  m_Flags = other.m_Flags;
  m_Priority = other.m_Priority;
  m_SavedPos = other.m_SavedPos;
  m_Label = other.m_Label;
  m_Hash = other.m_Hash;
  m_Date = other.m_Date;
  m_From = other.m_From;
  m_Subject = other.m_Subject;
}

// Must fill all 218 bytes, since WriteSummary passes an uninitialised buffer. PutText pads the
// texts and the last memset clears the reserved tail.
void CSummary::Serialize(unsigned char* record) const {
  Put32(record + kRecOffset, static_cast<uint32_t>(m_Offset));
  Put32(record + kRecLength, static_cast<uint32_t>(m_Length));
  Put32(record + kRecSeconds, static_cast<uint32_t>(m_Seconds));
  Put16(record + kRecStatus, static_cast<uint16_t>(m_State));
  // Runtime marks are masked out here and again in Deserialize, so they neither reach the file nor
  // come from it.
  Put16(record + kRecFlags, static_cast<uint16_t>(m_Flags & ~option::RuntimeMarks));
  Put16(record + kRecPriority, static_cast<uint16_t>(m_Priority));
  PutText(record + kRecDate, m_Date);
  PutText(record + kRecWho, m_From);
  PutText(record + kRecSubject, m_Subject);
  Put16(record + kRecRect, static_cast<uint16_t>(m_SavedPos.left));
  Put16(record + kRecRect + 2, static_cast<uint16_t>(m_SavedPos.top));
  Put16(record + kRecRect + 4, static_cast<uint16_t>(m_SavedPos.right));
  Put16(record + kRecRect + 6, static_cast<uint16_t>(m_SavedPos.bottom));
  Put16(record + kRecLabel, static_cast<uint16_t>(m_Label));
  Put32(record + kRecHash, m_Hash);
  std::memset(record + kRecReserved, 0, kSummaryRecordSize - kRecReserved);
}

// Reads the fields at the offsets Serialize writes; the two must change together. It assigns the
// members directly, so no change is reported.
void CSummary::Deserialize(const unsigned char* record) {
  m_Offset = static_cast<int32_t>(Get32(record + kRecOffset));
  m_Length = static_cast<int32_t>(Get32(record + kRecLength));
  m_Seconds = static_cast<int32_t>(Get32(record + kRecSeconds));
  m_State = static_cast<int16_t>(Get16(record + kRecStatus));
  m_Flags = static_cast<uint16_t>(Get16(record + kRecFlags) & ~option::RuntimeMarks);
  m_Priority = static_cast<int16_t>(Get16(record + kRecPriority));
  GetText(m_Date, record + kRecDate);
  GetText(m_From, record + kRecWho);
  GetText(m_Subject, record + kRecSubject);
  m_SavedPos.left = static_cast<int16_t>(Get16(record + kRecRect));
  m_SavedPos.top = static_cast<int16_t>(Get16(record + kRecRect + 2));
  m_SavedPos.right = static_cast<int16_t>(Get16(record + kRecRect + 4));
  m_SavedPos.bottom = static_cast<int16_t>(Get16(record + kRecRect + 6));
  m_Label = static_cast<int16_t>(Get16(record + kRecLabel));
  m_Hash = Get32(record + kRecHash);
}

// Decodes only the four leading fields, sparing the caller a whole CSummary. The order of the
// values must match the members of RecordPlace.
RecordPlace ReadRecordPlace(const unsigned char* record) {
  return {static_cast<int32_t>(Get32(record + kRecOffset)), static_cast<int32_t>(Get32(record + kRecLength)),
          static_cast<int32_t>(Get32(record + kRecSeconds)), static_cast<int16_t>(Get16(record + kRecStatus))};
}

// Returns 1 only when the whole record was written, otherwise -1.
int WriteSummary(BufferedFile& file, const CSummary& summary) {
  unsigned char record[kSummaryRecordSize];
  summary.Serialize(record);
  return file.Write(reinterpret_cast<const char*>(record), kSummaryRecordSize) ==
                 static_cast<FilePos>(kSummaryRecordSize)
             ? 1
             : -1;
}

// Returns 1 for a whole record. On other results the summary keeps its old contents, because
// decoding starts only after a full read.
int ReadSummary(BufferedFile& file, CSummary& summary) {
  char record[kSummaryRecordSize];
  const FilePos start = file.Tell();
  const int result = file.Read(record, kSummaryRecordSize);
  if (result != kFileDone) {
    // A record cut short is an error; a clean end of file is 0.
    return result == kFileEnd && file.Tell() != start ? kFileError : result;
  }
  summary.Deserialize(reinterpret_cast<const unsigned char*>(record));
  return 1;
}

// One state shared by all scans: it carries the position and the separator time from one message
// to the next, and the cached default flags. Two scans must not be interleaved, or each would
// continue from the other's position.
ScanState& CurrentScanState() {
  static ScanState state;
  return state;
}

namespace {

// One body for both readers; the mailbox reader's calls are then direct, not virtual.
template <class Reader>
int ScanOne(Reader& file, bool rebuild, CSummary& sum) {
  ScanState& st = CurrentScanState();
  ScanContext ctx;
  ctx.rebuild = rebuild;
  if (sum.m_TheToc) {
    ctx.out = sum.m_TheToc->IsOut();
    ctx.in = sum.m_TheToc->IsIn();
  }
  // The summary is not in the list yet: its setters need not tell the mailbox.
  CTocDoc* const mailbox = sum.m_TheToc;
  sum.m_TheToc = nullptr;
  // Puts the table of contents back on every way out, including the early returns on read errors.
  struct Restore {
    CSummary& s;
    CTocDoc* toc;
    ~Restore() { s.m_TheToc = toc; }
  } restore{sum, mailbox};

  std::string_view line;
  // A non-zero pending time means the previous call already read this message's separator.
  // st.position was left at that line's start, so it is the offset here.
  int32_t seconds = st.pendingSeconds;
  const int32_t offset = st.position;
  if (seconds == 0) {
    const int r = file.ReadLine(line);
    if (r < 0) return kScanFailed;
    if (r == 0) {
      // kScanEnd is also returned for the last message of the file; the zero length tells that
      // there was none.
      sum.m_Length = 0;
      return kScanEnd;
    }
    seconds = SeparatorDate(line);
  }
  // Moves past the separator, whether it was read just now or by the previous call.
  st.position = file.Position();
  sum.m_Seconds = seconds;
  if (ctx.out)
    sum.m_State = kStatusUnsendable;
  else if (rebuild)
    sum.m_State = ctx.in ? kStatusUnread : kStatusRead;
  sum.m_Offset = offset;

  bool headerEnded = false;
  for (;;) {
    if (headerEnded) {
      // In the body only separator lines and attachment lines matter: the reader may pass over the rest
      // without handing each one out.
      if (file.SkipLines(kBodyLineInitials) < 0) return kScanFailed;
      // The length is measured from st.position, so the skipped lines must be counted before the
      // next read.
      st.position = file.Position();
    }
    const int r = file.ReadLine(line);
    if (r < 0) return kScanFailed;
    if (r == 0) {
      st.pendingSeconds = 0;
      // st.position is the end of the last line handled, here the end of the file. A file that
      // ends before an empty line closed the header gives kScanUnfinished.
      sum.m_Length = st.position - offset;
      if (sum.DateText().empty()) SetDateFromHeader(sum, {});
      return headerEnded ? kScanEnd : kScanUnfinished;
    }
    if (const int32_t next = SeparatorDate(line); next != 0) {
      st.pendingSeconds = next;
      if (sum.DateText().empty()) SetDateFromHeader(sum, {});
      // The separator just read is not counted. With offset 0 and the next separator at 1000, the
      // length is 1000; st.position stays 1000 and becomes the next message's offset.
      sum.m_Length = st.position - offset;
      return kScanMore;
    }
    // The first empty line ends the header, and from then on every line handed out takes this
    // branch.
    if (headerEnded || EmptyText(line)) {
      // An "X-Attachments:" line has set the attachment bit by now; the options are still unset then, and a
      // rebuilt composition with attachments must not lose them (it would go out without MIME).
      if (rebuild && (sum.m_Flags & ~option::HasAttachment) == 0) {
        // A negative value means not read yet; the settings are then read once and kept for the
        // following messages.
        if (st.defaultFlags < 0) st.defaultFlags = CompositionDefaults();
        sum.m_Flags |= static_cast<uint16_t>(st.defaultFlags);
      }
      if (line.starts_with(kAttachmentConverted)) sum.m_Flags |= option::HasAttachment;
      headerEnded = true;
    } else {
      ScanHeaderLine(line, ctx, sum);
    }
    // Moved only after the line is known to belong to this message; the separator branch depends
    // on the old value.
    st.position = file.Position();
  }
}

}  // namespace

// Builds the option bits from the settings, one bit for each that is not 0. ScanOne gives them to
// rebuilt messages without options.
uint16_t CompositionDefaults() {
  struct Default {
    int settingNumber;
    uint16_t bit;
  };
  static constexpr Default kDefaults[] = {
      {setting::UseSignature, option::PrimarySignature}, {setting::SendMIME, option::SendMIME},
      {setting::SendUuencode, option::SendUuencode},     {setting::UseQP, option::UseQP},
      {setting::WordWrap, option::WordWrap},             {setting::TabsInBody, option::TabsInBody},
      {setting::KeepCopies, option::KeepCopies},         {setting::TextAsDoc, option::TextAsDoc},
  };
  uint16_t flags = 0;
  for (const Default& d : kDefaults)
    if (GetIniShort(d.settingNumber) != 0) flags |= d.bit;
  return flags;
}

// The cast picks the template instance. MailboxReader is final, so its calls can be bound directly
// in the per-line loop; other readers go through the virtual interface.
int ScanMessage(ScanReader& file, bool rebuild, CSummary& summary) {
  if (auto* mailbox = dynamic_cast<MailboxReader*>(&file)) return ScanOne(*mailbox, rebuild, summary);
  return ScanOne(file, rebuild, summary);
}

// Gives an empty name for a priority out of range, which would otherwise load an unrelated string.
// The highest priority maps to 2030, the one four steps below it to 2034.
std::string_view PriorityName(int priority) {
  if (priority < kPriorityHighest || priority > kPriorityLowest) return {};
  return LoadString(storestr::PriorityHighest + priority - kPriorityHighest);
}

}  // namespace tessel
