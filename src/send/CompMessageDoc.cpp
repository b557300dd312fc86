// SPDX-License-Identifier: MIT
#include "send/CompMessageDoc.h"

#include <algorithm>
#include <ctime>

#include "app/Dialogs.h"
#include "app/MailDirLock.h"
#include "app/Host.h"
#include "file/BufferedFile.h"
#include "mime/Charset.h"
#include "send/SendStrings.h"
#include "send/TextColumns.h"
#include "settings/AsciiText.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/Address.h"
#include "store/Dates.h"
#include "store/ScanReader.h"
#include "store/StoreStrings.h"
#include "store/Summary.h"
#include "store/TocDoc.h"
#include "store/Transfer.h"

namespace tessel {
namespace {

/// Longest part of the To field the who text is taken from.
constexpr size_t kWhoSource = 127;
/// Lines up to this length are never joined to the next by GuessParagraphs.
constexpr size_t kShortLine = 39;
constexpr std::string_view kCrLf = "\r\n";
/// Confirmation of Delete in the composition window ("&Trash them" is its first button).
constexpr int kDeleteMessagesDialog = 5530;

// Owns the open compositions. Each is held by its own unique_ptr, so the raw pointers handed out
// elsewhere stay valid while the vector grows, until CloseCompMessageDoc removes that document.
std::vector<std::unique_ptr<CCompMessageDoc>>& OpenDocs() {
  static std::vector<std::unique_ptr<CCompMessageDoc>> docs;
  return docs;
}

/// The separator line's format with English day and month names, whatever the process's locale.
std::string SeparatorLine(int64_t now) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  // A time that cannot be converted leaves all fields zero, so the name look-ups below yield "Sun"
  // and "Jan" instead of reading undefined values.
  if (!LocalTimeOf(static_cast<int32_t>(now), local)) local = std::tm{};
  std::string format = CRString(sendstr::kSeparatorFormat).str();
  std::string expanded;
  for (size_t i = 0; i < format.size(); ++i) {
    // Day and month names are put in before strftime runs, since it would take %a and %b from the
    // locale. Other conversions pass through for strftime to expand.
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'a' || format[i + 1] == 'b')) {
      expanded += format[i + 1] == 'a' ? kDays[local.tm_wday % 7] : kMonths[local.tm_mon % 12];
      ++i;
    } else {
      expanded.push_back(format[i]);
    }
  }
  char line[128];
  // strftime returns 0 when the result does not fit the buffer, which makes the line empty.
  size_t n = std::strftime(line, sizeof line, expanded.c_str(), &local);
  return std::string(line, n);
}

/// A header value on one stored line: leading blanks dropped, LF a space, CR dropped.
std::string OneLineValue(std::string_view value) {
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
  std::string line;
  for (char c : value) {
    if (c == '\r') continue;
    line.push_back(c == '\n' ? ' ' : c);
  }
  return line;
}

// Pairs each threading label with its value in the order they are stored. Empty values are
// included; the caller skips them.
std::array<std::pair<std::string_view, std::string>, 3> ThreadLines(const ThreadIds& thread) {
  return {{{LoadString(sendstr::kMessageIdLabel), thread.messageId},
           {LoadString(sendstr::kInReplyToLabel), thread.inReplyTo},
           {LoadString(sendstr::kReferencesLabel), thread.references}}};
}

// A line counts as a separator when ParseDate gets a date other than 0 from it.
// FormatStoredComposition uses this to find body lines that need a ">" in front.
bool IsSeparatorLike(std::string_view line) { return ParseDate(line, DateSource::Separator) != 0; }

void SetWhoFromTo(CSummary& summary, std::string_view to) {
  summary.SetWho(ExtractDisplayName(to.substr(0, std::min(to.size(), kWhoSource))));
}

}  // namespace

// Depends on the label strings having consecutive ids in the order of HeaderField, beginning with
// To. A field added to one must be added at the same place in the other.
std::string_view HeaderLabel(HeaderField field) { return LoadString(sendstr::kLabelTo + static_cast<int>(field)); }

// Accepts any beginning of a label, ignoring case, because callers pass the name without the colon
// that the labels end in. When several labels begin that way, the first in HeaderField order wins;
// an empty name would match the very first, so it is turned away at once.
std::optional<HeaderField> FieldOfLabel(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (int i = 0; i < kNumHeaders; ++i) {
    std::string_view label = HeaderLabel(static_cast<HeaderField>(i));
    if (StartsWithNoCase(label, name)) return static_cast<HeaderField>(i);
  }
  return std::nullopt;
}

// Links both ways: the document keeps the summary, and the summary points back at the document.
// The destructor and DetachSummary undo the back link.
CCompMessageDoc::CCompMessageDoc(CSummary* summary) : m_Sum(summary) {
  if (m_Sum) m_Sum->m_MessageDoc = this;
}

// The back link is cleared only if it still names this document, so a link that has since been set
// to another one survives.
CCompMessageDoc::~CCompMessageDoc() {
  if (m_Sum && m_Sum->m_MessageDoc == this) m_Sum->m_MessageDoc = nullptr;
}

// While a window is attached, its text is the current one and m_Headers may be behind, until
// TakeWindowTexts copies the fields over.
std::string CCompMessageDoc::GetHeader(HeaderField field) const {
  if (m_Window) return m_Window->GetHeader(field);
  return m_Headers[static_cast<size_t>(field)];
}

// Writes the document's own copy as well as the window's, so the value is still there once the
// window is detached.
void CCompMessageDoc::SetHeader(HeaderField field, std::string_view text) {
  m_Headers[static_cast<size_t>(field)] = text;
  if (m_Window) m_Window->SetHeader(field, text);
}

std::string CCompMessageDoc::GetBody() const { return m_Window ? m_Window->GetBody() : m_Body; }

void CCompMessageDoc::SetBody(std::string_view text) {
  m_Body = text;
  if (m_Window) m_Window->SetBody(text);
}

// Brings the document's copies up to date with what was typed. Without a window they already are
// the current texts, so nothing happens.
void CCompMessageDoc::TakeWindowTexts() {
  if (!m_Window) return;
  for (int i = 0; i < kNumHeaders; ++i) m_Headers[static_cast<size_t>(i)] = m_Window->GetHeader(static_cast<HeaderField>(i));
  m_Body = m_Window->GetBody();
}

bool CCompMessageDoc::OnSaveDocument() { return SaveToOut(*this); }

void CCompMessageDoc::CloseDocument() { CloseCompMessageDoc(this); }

// For a summary that goes away before its document. Afterwards m_Sum is null, and SaveToOut,
// ReadFromOut and DeleteComposition return false.
void CCompMessageDoc::DetachSummary() {
  if (m_Sum && m_Sum->m_MessageDoc == this) m_Sum->m_MessageDoc = nullptr;
  m_Sum = nullptr;
}

// Builds the stored form: separator line, one line for each header even when its value is empty,
// the threading lines that have a value, a blank line, then the body. ParseStoredComposition reads
// the same layout back, without the separator line, so the two must change together.
std::string FormatStoredComposition(const std::array<std::string, kNumHeaders>& headers, std::string_view body,
                                    int64_t now, const ThreadIds& thread) {
  std::string out = SeparatorLine(now);
  out += kCrLf;
  for (int i = 0; i < kNumHeaders; ++i) {
    out += HeaderLabel(static_cast<HeaderField>(i));
    out += ' ';
    out += OneLineValue(headers[static_cast<size_t>(i)]);
    out += kCrLf;
  }
  // Older readers of the Out mailbox pass over header lines they do not know.
  for (const auto& [label, value] : ThreadLines(thread)) {
    if (value.empty()) continue;
    out += label;
    out += ' ';
    out += OneLineValue(value);
    out += kCrLf;
  }
  out += kCrLf;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find('\n', pos);
    size_t next = end == std::string_view::npos ? body.size() : end + 1;
    // The piece keeps its line end, so copying it leaves the body's own LF or CR LF as it was.
    std::string_view line = body.substr(pos, next - pos);
    // Older readers take such a line for the start of the next message.
    if (IsSeparatorLike(line)) out.push_back('>');
    out += line;
    pos = next;
  }
  // Makes sure the next message appended to the file starts on a line of its own. An empty body
  // needs nothing, as the blank line before it has already ended with CR LF.
  if (!body.empty() && body.back() != '\n') out += kCrLf;
  return out;
}

// Expects the text after the separator line, as ReadWholeMessage delivers it. Header lines are
// read up to the first blank line; one that has no colon or an unknown name is passed over, and if
// a name occurs twice the later value stays.
StoredComposition ParseStoredComposition(std::string_view text) {
  StoredComposition stored;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = next;
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    // Takes off just the one space that FormatStoredComposition puts after the label; further
    // blanks belong to the value.
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // The threading labels are compared whole, so the name keeps its colon here. FieldOfLabel gets
    // it without the colon and matches by prefix.
    const std::string_view name = line.substr(0, colon + 1);
    if (EqualNoCase(name, LoadString(sendstr::kMessageIdLabel))) stored.thread.messageId = value;
    if (EqualNoCase(name, LoadString(sendstr::kInReplyToLabel))) stored.thread.inReplyTo = value;
    if (EqualNoCase(name, LoadString(sendstr::kReferencesLabel))) stored.thread.references = value;
    auto field = FieldOfLabel(line.substr(0, colon));
    if (!field) continue;
    stored.headers[static_cast<size_t>(*field)] = value;
  }
  // Everything after the blank line is taken unchanged, including a ">" that was added before a
  // separator-like line. If there was no blank line, the body is empty.
  stored.body = text.substr(std::min(pos, text.size()));
  return stored;
}

bool IsBlankText(std::string_view text) { return TrimWhiteSpace(text).empty(); }

// Only To and Bcc are looked at: a message with nothing but a Cc is unsendable, and so is one
// whose To and Bcc hold only white space.
int16_t RecipientStatus(const CCompMessageDoc& doc) {
  bool recipient = !IsBlankText(doc.GetHeader(HeaderField::To)) || !IsBlankText(doc.GetHeader(HeaderField::Bcc));
  return recipient ? kStatusSendable : kStatusUnsendable;
}

// Adds a summary to Out and a document linked to it; nothing is written to the Out file until
// SaveToOut. The returned pointer belongs to OpenDocs. A null result means that Out or the new
// summary could not be had.
CCompMessageDoc* NewComposition(const CompositionTexts& texts, bool openWindow) {
  CTocDoc* out = GetOutToc();
  if (!out) return nullptr;
  auto summary = std::make_unique<CSummary>(out);
  CSummary* sum = out->AddSummary(std::move(summary), false);
  if (!sum) return nullptr;
  OpenDocs().push_back(std::make_unique<CCompMessageDoc>(sum));
  CCompMessageDoc* doc = OpenDocs().back().get();

  auto value = [](const std::optional<std::string>& text) { return text ? *text : std::string(); };
  doc->SetHeader(HeaderField::To, value(texts.to));
  // A missing From becomes the user's return address, while one given as an empty string stays
  // empty.
  doc->SetHeader(HeaderField::From, texts.from ? *texts.from : GetReturnAddress());
  doc->SetHeader(HeaderField::Subject, value(texts.subject));
  doc->SetHeader(HeaderField::Cc, value(texts.cc));
  doc->SetHeader(HeaderField::Bcc, value(texts.bcc));
  doc->SetHeader(HeaderField::Attachments, value(texts.attachments));
  doc->SetBody(value(texts.body));
  doc->m_Thread = texts.thread;
  // The id is chosen once, at creation, and stored with the headers, so later saves and re-reading
  // keep the same one. An id passed in by the caller is kept.
  if (doc->m_Thread.messageId.empty()) doc->m_Thread.messageId = NewMessageId();

  std::string to = doc->GetHeader(HeaderField::To);
  if (!to.empty()) SetWhoFromTo(*sum, to);
  sum->SetSubject(doc->GetHeader(HeaderField::Subject));
  // Unsendable at first, even with recipients given; SaveToOut works out the status from the
  // fields.
  sum->SetStatus(kStatusUnsendable);
  sum->SetFlags(CompositionDefaults());
  // The window is told the mailbox path and the index, so this has to come after the summary has
  // been added to Out.
  if (openWindow) CurrentHost().OpenWindow({WindowKind::Composition, out->MBFilename(), out->IndexOf(sum)});
  return doc;
}

namespace {

/// Reads the window's toolbar and fields into the summary and the document (SaveToOut step 1).
void TakeWindowState(CCompMessageDoc& doc, CSummary& sum) {
  if (!doc.Window()) return;
  // Drops all option bits except the runtime marks, so that options switched off in the toolbar do
  // not linger from the earlier flags.
  sum.SetFlags(static_cast<uint16_t>(sum.m_Flags & option::RuntimeMarks));
  ApplyToolbar(sum, doc.Window()->GetToolbar());
  doc.TakeWindowTexts();
  uint16_t flags = sum.m_Flags;
  // The mark follows the Attachments field, which is why the window's texts are taken before this
  // test.
  if (doc.GetHeader(HeaderField::Attachments).empty()) flags &= static_cast<uint16_t>(~option::HasAttachment);
  else flags |= option::HasAttachment;
  sum.SetFlags(flags);
  if (sum.m_TheToc) sum.m_TheToc->SetModifiedFlag(true);
}

/// Appends the stored form at the end of the Out file; the new copy's offset, or nullopt (reported).
std::optional<FilePos> AppendStoredForm(const std::string& path, const std::string& text) {
  BufferedFile file(kFileBufferSize);
  if (file.Open(path, kOpenWrite | kOpenCreate | kOpenAppend) < 0) return std::nullopt;
  // Taken before writing, the position is both where the new copy starts and the length to cut the
  // file back to on failure.
  FilePos offset = file.Tell();
  // Flushing here brings out a failed write while the file is still open and can be truncated.
  if (file.Write(text) < 0 || file.Flush() < 0) {
    // The half-written copy is taken off again, so the file ends where the last good message ends.
    file.Truncate(offset);
    file.Close();
    return std::nullopt;
  }
  if (file.Close() < 0) return std::nullopt;
  return offset;
}

/// Scans the new copy into the summary; the status, the send time and the date text stay as they were.
bool RescanCopy(CSummary& sum, const std::string& path, FilePos offset) {
  // The scan fills in the whole summary from the new copy, so these three values are set aside and
  // put back afterwards, whether or not the scan succeeded.
  const int16_t status = sum.m_State;
  const int32_t seconds = sum.m_Seconds;
  const std::string dateText(sum.DateText());
  // Cleared first so that no text from the previous copy can outlast the scan.
  sum.SetWho("");
  sum.SetSubject("");
  sum.SetDateText("");
  MailboxReader reader;
  if (!reader.Open(path, static_cast<int32_t>(offset))) return false;
  CurrentScanState() = ScanState{0, static_cast<int32_t>(offset)};
  int result = ScanMessage(reader, false, sum);
  reader.Close();
  sum.m_State = status;
  sum.m_Seconds = seconds;
  sum.SetDateText(dateText);
  return result != kScanFailed;
}

}  // namespace

// Saves by appending a complete new copy to Out and pointing the summary at it; the previous copy
// is not overwritten but counted as unused space. The order matters: window state, append, rescan,
// space figures, status, and the index only after the copy is in the file.
bool SaveToOut(CCompMessageDoc& doc) {
  // Another program may be appending to Out or compacting it: the copy waits for it, or is not made.
  MailDirLock lock;
  if (!lock.Held()) {
    MailDirLock::ReportBusy();
    return false;
  }
  CSummary* sum = doc.m_Sum;
  if (!sum || !sum->m_TheToc) return false;
  CTocDoc& out = *sum->m_TheToc;
  TakeWindowState(doc, *sum);
  // Comes after TakeWindowState, so toolbar changes reach the summary even when the texts are
  // unchanged and no new copy is needed.
  if (doc.SavedOnce() && !doc.IsModified()) return true;

  std::array<std::string, kNumHeaders> headers;
  for (int i = 0; i < kNumHeaders; ++i) headers[static_cast<size_t>(i)] = doc.GetHeader(static_cast<HeaderField>(i));
  std::string text = FormatStoredComposition(headers, doc.GetBody(), CurrentHost().Now(), doc.m_Thread);
  auto offset = AppendStoredForm(out.MBFilename(), text);
  if (!offset) return false;

  // Kept so that after a failed scan the summary can point at the previous copy again. The old
  // length is also needed for the space figures below.
  const int32_t oldLength = sum->m_Length;
  const int32_t oldOffset = sum->m_Offset;
  if (!RescanCopy(*sum, out.MBFilename(), *offset)) {
    sum->m_Offset = oldOffset;
    sum->m_Length = oldLength;
    return false;
  }
  sum->m_Offset = static_cast<int32_t>(*offset);
  sum->m_Length = static_cast<int32_t>(text.size());
  // The file grows by the new copy, while the used part swaps the old length for the new. With
  // 1000 bytes total and used, an old copy of 200 and a new one of 250, total becomes 1250 and
  // used 1050, leaving 200 unused.
  int64_t total = out.TotalSpace() + sum->m_Length;
  int64_t used = out.UsedSpace() - oldLength + sum->m_Length;
  out.SetSpace(total, used, out.HasUnusedSpace() || doc.SavedOnce() || total != used);

  // A queued message stays queued when saved again; any other status is replaced according to the
  // recipients.
  if (sum->m_State != kStatusQueued) sum->SetStatus(RecipientStatus(doc));
  if (doc.Window()) doc.Window()->SetTitle(sum->GetTitle());
  out.SetModifiedFlag(true);
  out.WriteToc(false);
  doc.SetSavedOnce(true);
  doc.SetModified(false);
  return true;
}

// Reads the summary's byte range from its mailbox and removes the separator line. On failure the
// text is left empty; a file error is also reported, but a summary without a mailbox returns false
// silently.
bool ReadWholeMessage(const CSummary& summary, std::string& text) {
  text.clear();
  if (!summary.m_TheToc) return false;
  const std::string& path = summary.m_TheToc->MBFilename();
  BufferedFile file(kFileBufferSize);
  const int32_t length = std::max<int32_t>(summary.m_Length, 0);
  text.resize(static_cast<size_t>(length));
  if (file.Open(path, kOpenRead) < 0 || file.Seek(summary.m_Offset) != summary.m_Offset ||
      (length > 0 && file.Read(text.data(), length) != kFileDone)) {
    text.clear();
    ErrorDialog(storestr::ReadError, path);
    return false;
  }
  size_t lf = text.find('\n');
  // Without any LF the text is all separator line, so nothing remains.
  text.erase(0, lf == std::string::npos ? text.size() : lf + 1);
  return true;
}

// Each path is ended by a semicolon and set off by a space: attaching "a" and then "b" gives "a;
// b;". The document is marked modified so that the next save writes a new copy.
void AttachFile(CCompMessageDoc& doc, std::string_view path) {
  std::string field = doc.GetHeader(HeaderField::Attachments);
  if (!field.empty()) field += ' ';
  field += path;
  field += ';';
  doc.SetHeader(HeaderField::Attachments, field);
  doc.SetModified(true);
}

// Replaces texts and thread ids with the stored ones, but only once the message has been read
// completely; a failed read leaves the document as it was.
bool ReadFromOut(CCompMessageDoc& doc) {
  CSummary* sum = doc.m_Sum;
  if (!sum || !sum->m_TheToc) return false;
  std::string text;
  if (!ReadWholeMessage(*sum, text)) return false;
  StoredComposition stored = ParseStoredComposition(text);
  for (int i = 0; i < kNumHeaders; ++i)
    doc.SetHeader(static_cast<HeaderField>(i), stored.headers[static_cast<size_t>(i)]);
  doc.SetBody(stored.body);
  doc.m_Thread = stored.thread;
  // The copy in Out counts as a save, so SaveToOut can skip an unmodified document and
  // DeleteComposition does not treat it as a never-saved draft.
  doc.SetSavedOnce(true);
  return true;
}

// Compares addresses, so it finds the document of this very summary object, not of an equal one.
CCompMessageDoc* FindCompMessageDoc(const CSummary& summary) {
  for (const auto& doc : OpenDocs())
    if (doc->m_Sum == &summary) return doc.get();
  return nullptr;
}

// Keeps to one document per summary: an open one is returned as it is, with its unsaved changes,
// and only otherwise is the stored copy read. If that fails, the new document is closed again and
// the result is null.
CCompMessageDoc* GetCompMessageDoc(CSummary& summary) {
  if (CCompMessageDoc* open = FindCompMessageDoc(summary)) return open;
  OpenDocs().push_back(std::make_unique<CCompMessageDoc>(&summary));
  CCompMessageDoc* doc = OpenDocs().back().get();
  if (!ReadFromOut(*doc)) {
    CloseCompMessageDoc(doc);
    return nullptr;
  }
  return doc;
}

// Closes without saving, and destroys the document, so the caller's pointer is dead afterwards. A
// pointer that is not in the list is ignored before it is followed.
void CloseCompMessageDoc(CCompMessageDoc* doc) {
  auto& docs = OpenDocs();
  auto it = std::find_if(docs.begin(), docs.end(), [&](const auto& d) { return d.get() == doc; });
  if (it == docs.end()) return;
  if (CompositionWindow* window = doc->Window()) {
    // Detached before it is closed, so the document no longer reaches for a window that is going
    // away.
    doc->AttachWindow(nullptr);
    window->Close();
  }
  // Moved out before the erase, so the document is already off the list when its destructor runs
  // at the end of the function.
  std::unique_ptr<CCompMessageDoc> gone = std::move(*it);
  docs.erase(it);
}

void CloseAllCompMessageDocs() {
  while (!OpenDocs().empty()) CloseCompMessageDoc(OpenDocs().back().get());
}

namespace {

// True when the first character of a UTF-8 text takes two columns (a CJK character, which wrapping cuts from the
// next one without a blank).
bool StartsWide(std::string_view text) { return !text.empty() && Utf8PrefixForColumns(text, 1) == 0; }

// Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character, then tests
// that character. Text that is empty or has no lead byte is not wide.
bool EndsWide(std::string_view text) {
  size_t start = text.size();
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  return start > 0 && StartsWide(text.substr(start - 1));
}

}  // namespace

// Undoes word wrap by joining a line to the next when it is long enough, does not end in ".", "?"
// or "!", and the next line does not look like a new paragraph. Each line is judged by its own
// length, not by that of the paragraph joined so far.
std::string GuessParagraphs(std::string_view body) {
  // A UTF-8 text counts its lines in columns, as word wrap counts them.
  const bool utf8 = IsUtf8Text(body);
  std::string out;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t lf = body.find('\n', pos);
    if (lf == std::string_view::npos) {
      out += body.substr(pos);
      break;
    }
    std::string_view line = body.substr(pos, lf - pos);
    std::string_view next = body.substr(lf + 1);
    std::string_view content = TrimWhiteSpace(line);
    char last = content.empty() ? '\0' : content.back();
    // A quoted line, an empty line, a tab or at least two spaces start a paragraph; a single
    // leading space does not. When nothing follows, the final line end is kept.
    bool nextStartsParagraph = next.empty() || next.front() == '>' || next.front() == '\r' || next.front() == '\n' ||
                               next.front() == '\t' || next.starts_with("  ");
    // Forty bytes are long, 39 are not, and a CR before the LF counts as one. In UTF-8, 20
    // two-column characters already exceed the 39 columns.
    const bool longLine = utf8 ? Utf8PrefixForColumns(line, kShortLine) < line.size() : line.size() > kShortLine;
    bool join = longLine && !nextStartsParagraph && last != '.' && last != '?' && last != '!';
    if (join) {
      // Blanks and the CR at the end go first, so a joined pair gets one space at most from this
      // side.
      while (!line.empty() && (IsBlank(line.back()) || line.back() == '\r'))
        line.remove_suffix(1);
      out += line;
      if (!utf8 || !EndsWide(line) || !StartsWide(next)) out += ' ';
    } else {
      out += body.substr(pos, lf + 1 - pos);
    }
    pos = lf + 1;
  }
  return out;
}

// Takes the current texts, from the window if there is one. Unlike the stored form it has no
// separator or threading lines, and header values are not folded to one line.
std::string CompositionAsText(const CCompMessageDoc& doc, bool includeHeaders, bool guessParagraphs) {
  std::string out;
  if (includeHeaders) {
    for (int i = 0; i < kNumHeaders; ++i) {
      auto field = static_cast<HeaderField>(i);
      out += HeaderLabel(field);
      out += ' ';
      out += doc.GetHeader(field);
      out += kCrLf;
    }
    out += kCrLf;
  }
  out += guessParagraphs ? GuessParagraphs(doc.GetBody()) : doc.GetBody();
  return out;
}

bool SaveCompositionAsText(const CCompMessageDoc& doc, const std::string& path) {
  std::string text = CompositionAsText(doc, GetIniShort(setting::IncludeHeaders) != 0,
                                       GetIniShort(setting::GuessParagraphs) != 0);
  BufferedFile file(kFileBufferSize);
  if (file.Open(path, kOpenWrite | kOpenCreate | kOpenTruncate) < 0) return false;
  if (file.Write(text) < 0) {
    file.Close();
    return false;
  }
  // Buffered data may reach the disk only on closing, so a failed close counts as a failed save.
  return file.Close() == 0;
}

// A composition neither saved nor modified is simply dropped; any other is saved and moved to the
// trash, after a question where one is due. False means it was cancelled or could not be carried
// out.
bool DeleteComposition(CCompMessageDoc& doc) {
  CSummary* sum = doc.m_Sum;
  if (!sum || !sum->m_TheToc) return false;
  CTocDoc* out = sum->m_TheToc;
  if (!doc.SavedOnce() && !doc.IsModified()) {
    // The document goes first because its destructor still writes to the summary. From here on the
    // doc reference must not be used.
    CloseCompMessageDoc(&doc);
    out->DeleteSummary(sum);
    return true;
  }
  // No question is asked for a message already sent, or when the EasyDelete setting is on.
  if (sum->m_State != kStatusSent && GetIniShort(setting::EasyDelete) == 0) {
    DialogRequest request;
    request.dialogId = kDeleteMessagesDialog;
    request.caption = CRString(sendstr::kDeleteCaption).str();
    request.text = CRString(sendstr::kDeleteText).str();
    request.buttons = {{kButtonOk, CRString(sendstr::kTrashThem).str()},
                       {kButtonCancel, CRString(sendstr::kDeleteCancel).str()}};
    if (ShowLoggedDialog(request) != kButtonOk) return false;
  }
  // Saved first so that the copy moved to the trash holds the latest text; if saving fails,
  // nothing is moved.
  if (!SaveToOut(doc)) return false;
  CTocDoc* trash = GetTrashToc();
  if (!trash) return false;
  return TransferMessages(trash, sum, true, false, true, out) > 0;
}

}  // namespace tessel
