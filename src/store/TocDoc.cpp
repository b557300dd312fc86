// SPDX-License-Identifier: MIT
#include "store/TocDoc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "app/Dialogs.h"
#include "app/Directories.h"
#include "app/FileOps.h"
#include "app/Host.h"
#include "app/MailDirLock.h"
#include "file/BufferedFile.h"
#include "file/Log.h"
#include "settings/AsciiText.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "settings/WholeFile.h"
#include "store/MailboxMap.h"
#include "store/MailboxName.h"
#include "store/RecordBytes.h"
#include "store/ScanReader.h"
#include "store/StoreStrings.h"

namespace tessel {
namespace {

// Header layout: offsets of each field in the 104-byte header.
constexpr std::size_t kHdrVersion = 0;
// Fields are addressed by these offsets rather than through a struct, so compiler padding cannot
// shift them. Bytes that no offset names, such as 72 to 101, are written as zero.
constexpr std::size_t kHdrName = 8;
constexpr std::size_t kHdrNameSize = 32;
constexpr std::size_t kHdrType = 40;
constexpr std::size_t kHdrReserved = 42;
constexpr std::size_t kHdrUnusedFlag = 44;
constexpr std::size_t kHdrRect = 46;
constexpr std::size_t kHdrWidths = 54;
constexpr std::size_t kHdrUnread = 70;
constexpr std::size_t kHdrCount = 102;
// The count is the last field, 102 + 2 = 104, and the first summary record follows it directly.
static_assert(kHdrCount + 2 == kTocHeaderSize);

// Tables of contents are read and written through a buffer of many records.
constexpr int kTocBufferSize = 64 * 1024;
// A batch is 256 * 218 = 55808 bytes, which fits into the 65536-byte buffer.
constexpr std::size_t kRecordsPerBatch = 256;
constexpr int32_t kSecondsPerDay = 86400;
constexpr std::size_t kMaxTitle = 32;

// Owns the open documents. They are held by pointer, so a CTocDoc* handed out stays valid when the
// vector grows or another document is closed.
std::vector<std::unique_ptr<CTocDoc>>& Docs() {
  static std::vector<std::unique_ptr<CTocDoc>> docs;
  return docs;
}

struct FileTimes {
  bool exists = false;
  int64_t mtime = 0;
  int64_t size = 0;
};

// Any failure of stat, not just a missing file, is reported as not existing.
FileTimes StatFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, static_cast<int64_t>(st.st_mtime), static_cast<int64_t>(st.st_size)};
}

// "/mail/In.mbx" gives "In", and "a.b.mbx" gives "a", as the name ends at its first dot. Without a
// slash, npos + 1 wraps to 0 and the whole path is the name.
std::string StemOf(std::string_view path) {
  std::string_view name = path.substr(path.find_last_of('/') + 1);
  return std::string(name.substr(0, name.find('.')));
}

}  // namespace

// Called just before a dialog is shown, from more than one place; the static flag makes later
// calls do nothing.
void RegisterStoreDialogs() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  auto text = [](int id) { return std::string(LoadString(id)); };
  RegisterDialogTemplate({kDamagedTocDialog, text(storestr::DamagedCaption), text(storestr::DamagedText),
                          {{kButtonOk, text(storestr::DamagedPleaseDo)}, {kButtonCancel, text(storestr::CancelButton)}},
                          false});
  RegisterDialogTemplate({kCorruptTocDialog, text(storestr::CorruptCaption), text(storestr::CorruptText),
                          {{kButtonOk, text(storestr::CorruptCreateNew)},
                           {kUseOldButton, text(storestr::CorruptUseOld)},
                           {kButtonCancel, text(storestr::CancelButton)}},
                          false});
  RegisterDialogTemplate({kTransferToOutDialog, text(storestr::ToOutCaption), text(storestr::ToOutText),
                          {{kButtonOk, text(storestr::YesButton)}, {kButtonCancel, text(storestr::CancelButton)}},
                          false});
}

// Only a file directly in the mail directory can be In, Out or Trash. With the directory "/mail/",
// "/mail/In.mbx" leaves "In.mbx" and can match, while "/mail/sub/In.mbx" leaves a slash and is
// Other.
MailboxType MailboxTypeOf(std::string_view mailboxPath, std::string_view name) {
  const std::string& dir = MailDirectory();
  if (mailboxPath.size() <= dir.size() || !EqualNoCase(mailboxPath.substr(0, dir.size()), dir))
    return MailboxType::Other;
  if (mailboxPath.substr(dir.size()).find('/') != std::string_view::npos) return MailboxType::Other;
  const std::string stem = StemOf(mailboxPath);
  // `name` becomes a view of `stem`, so `stem` has to live until the comparisons below are done.
  if (name.empty()) name = stem;
  static constexpr std::pair<int, MailboxType> kFixed[] = {
      {storestr::InName, MailboxType::In}, {storestr::OutName, MailboxType::Out}, {storestr::TrashName, MailboxType::Trash}};
  for (const auto& [id, type] : kFixed)
    if (EqualNoCase(name, LoadString(id))) return type;
  return MailboxType::Other;
}

// Takes the title out of a menu line: "-> &In\tX" gives "In" and "A && B" gives "A & B". The cut
// to 32 bytes comes first, so the arrow and the ampersands count towards it.
std::string TitleFromMenuText(std::string_view text) {
  text = text.substr(0, kMaxTitle);
  if (text.starts_with("-> ")) text.remove_prefix(3);
  std::string title;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\t') break;
    // The character after an ampersand is taken as it is, which turns a doubled one into one. An
    // ampersand at the very end has nothing to mark and stays.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    title += text[i];
  }
  return title;
}

CTocDoc::CTocDoc(std::string mailboxPath, std::string name)
    : m_Name(std::move(name)), m_MBFileName(std::move(mailboxPath)), m_TocFileName(m_MBFileName) {
  SetExtension(m_TocFileName, "toc");
  SetTypeFromPath();
}

CTocDoc::~CTocDoc() = default;

void CTocDoc::SetTypeFromPath() {
  m_Type = MailboxTypeOf(m_MBFileName, m_Name);
  // The flag is only cleared here. A mailbox that later turns into Other does not get it back.
  if (m_Type != MailboxType::Other) m_ReleaseOnClose = false;
}

// Searches from the end, where summaries just appended are found at once. Gives -1 for a summary
// that is not in the list.
int CTocDoc::IndexOf(const CSummary* summary) const {
  for (std::size_t i = m_Sums.size(); i-- > 0;)
    if (m_Sums[i].get() == summary) return static_cast<int>(i);
  return -1;
}

void CTocDoc::SetSpace(int64_t total, int64_t used, bool unusedFlag) {
  m_TotalSpace = total;
  m_UsedSpace = used;
  m_NeedsCompact = unusedFlag;
}

void CTocDoc::AddObserver(TocObserver* observer) { m_Observers.push_back(observer); }

void CTocDoc::RemoveObserver(TocObserver* observer) {
  m_Observers.erase(std::remove(m_Observers.begin(), m_Observers.end(), observer), m_Observers.end());
}

// Returns before the linear search when nobody listens. A summary that is being scanned and is not
// yet in the list has no index, so its changes are not announced.
void CTocDoc::NotifyChanged(const CSummary& summary, int col) {
  if (m_Observers.empty()) return;
  const int index = IndexOf(&summary);
  if (index < 0) return;
  for (auto* o : m_Observers) o->SummaryChanged(index, col);
}

void CTocDoc::NotifyListChanged() {
  for (auto* o : m_Observers) o->ListChanged();
}

void CTocDoc::SetRedraw(bool on) {
  for (auto* o : m_Observers) o->SetRedraw(on);
}

// `order` must name each old index exactly once; only its length is checked. {2, 0, 1} puts the
// old third summary first.
void CTocDoc::ApplyOrder(const std::vector<int>& order) {
  if (order.size() != m_Sums.size()) return;
  std::vector<std::unique_ptr<CSummary>> sorted;
  sorted.reserve(m_Sums.size());
  for (int old : order) sorted.push_back(std::move(m_Sums[static_cast<std::size_t>(old)]));
  m_Sums = std::move(sorted);
  m_Modified = true;
  NotifyListChanged();
}

// Takes ownership and returns a pointer that survives growth of the list, since only the
// unique_ptr moves. Both space totals rise; a caller that knows the real file size sets
// m_TotalSpace afterwards, as ReadToc does.
CSummary* CTocDoc::AddSummary(std::unique_ptr<CSummary> summary, bool select) {
  m_TotalSpace += summary->m_Length;
  m_UsedSpace += summary->m_Length;
  summary->m_TheToc = this;
  m_Sums.push_back(std::move(summary));
  const int index = NumSums() - 1;
  for (auto* o : m_Observers) o->SummaryAdded(index, select);
  m_Modified = true;
  return m_Sums.back().get();
}

// `index` is a hint that saves the search; if another summary stands there, the right place is
// looked up. The caller receives ownership, or nullptr when the summary is not in this list.
std::unique_ptr<CSummary> CTocDoc::RemoveSummary(CSummary* summary, int index) {
  if (index < 0 || index >= NumSums() || m_Sums[static_cast<std::size_t>(index)].get() != summary)
    index = IndexOf(summary);
  if (index < 0) return nullptr;
  m_UsedSpace -= summary->m_Length;
  // Done while the summary is still in the list and alive, so that the open composition can let go
  // of it.
  if (IsOut() && summary->m_State != kStatusSent && summary->m_MessageDoc) summary->m_MessageDoc->DetachSummary();
  // Only the summary leaves. The message's bytes stay in the mailbox file, so m_TotalSpace is not
  // lowered.
  m_NeedsCompact = true;
  std::unique_ptr<CSummary> taken = std::move(m_Sums[static_cast<std::size_t>(index)]);
  m_Sums.erase(m_Sums.begin() + index);
  m_Modified = true;
  // Observers are told after the removal and get the index the summary had before it.
  for (auto* o : m_Observers) o->SummaryRemoved(index);
  return taken;
}

// The returned pointer is dropped, which destroys the summary.
void CTocDoc::DeleteSummary(CSummary* summary, int index) { RemoveSummary(summary, index); }

// Takes many summaries out in one pass. `indexes` must be ascending, without duplicates and within
// the list. With five summaries and {1, 3}, places 1 and 3 are taken, 2 moves to 1 and 4 moves to
// 2, and the list is cut to three.
std::vector<std::unique_ptr<CSummary>> CTocDoc::RemoveSummaries(const std::vector<int>& indexes) {
  std::vector<std::unique_ptr<CSummary>> taken;
  if (indexes.empty()) return taken;
  taken.reserve(indexes.size());
  std::size_t kept = static_cast<std::size_t>(indexes.front());
  std::size_t next = 0;
  for (std::size_t i = kept; i < m_Sums.size(); ++i) {
    if (next < indexes.size() && static_cast<std::size_t>(indexes[next]) == i) {
      ++next;
      CSummary* summary = m_Sums[i].get();
      m_UsedSpace -= summary->m_Length;
      if (IsOut() && summary->m_State != kStatusSent && summary->m_MessageDoc) summary->m_MessageDoc->DetachSummary();
      taken.push_back(std::move(m_Sums[i]));
    } else {
      // The first index visited is itself a removed one, so `kept` is already behind `i` here and
      // no element is moved onto itself.
      m_Sums[kept++] = std::move(m_Sums[i]);
    }
  }
  m_Sums.resize(kept);
  m_NeedsCompact = true;
  m_Modified = true;
  for (auto* o : m_Observers) o->SummariesRemoved(indexes);
  return taken;
}

// Recent means unread and dated later than the time limit. With a limit of 7 days, that is after
// now - 604800 seconds. The first such summary settles the answer.
UnreadState CTocDoc::ComputeUnreadState() const {
  const int64_t recent = CurrentHost().Now() - static_cast<int64_t>(GetIniShort(setting::UnreadExpires)) * kSecondsPerDay;
  for (const auto& s : m_Sums)
    if (s->m_State == kStatusUnread && s->m_Seconds > recent) return UnreadState::Recent;
  return UnreadState::None;
}

void CTocDoc::ReportUnreadState() { SetUnreadMark(m_MBFileName, m_UnreadStatus); }

// Reads the header, and unless `headerOnly` is set the records too, then checks them against the
// mailbox file. A table that is missing or cannot be opened is built from the mailbox; one that is
// damaged or does not fit goes to SalvageToc, with the records read so far still in m_Sums to be
// merged.
bool CTocDoc::ReadToc(bool headerOnly) {
  if (m_Loaded) return true;
  const FileTimes mailbox = StatFile(m_MBFileName);
  if (!mailbox.exists) return false;
  // Taken before anything below writes the table of contents.
  const FileTimes toc = StatFile(m_TocFileName);
  if (!toc.exists) return BuildToc();
  BufferedFile file(kTocBufferSize, false);
  if (file.Open(m_TocFileName, kOpenRead) < 0) return BuildToc();

  unsigned char header[kTocHeaderSize];
  if (file.Read(reinterpret_cast<char*>(header), kTocHeaderSize) != kFileDone) {
    file.Close();
    return SalvageToc(true);
  }
  m_Version = GetSigned16(header + kHdrVersion);
  // One byte longer than the field, so a name that fills all 32 bytes still ends in 0.
  char name[kHdrNameSize + 1] = {};
  for (std::size_t i = 0; i < kHdrNameSize && header[kHdrName + i] && header[kHdrName + i] != '\r' &&
                          header[kHdrName + i] != '\n';
       ++i)
    name[i] = static_cast<char>(header[kHdrName + i]);
  m_Name = name;
  // The type is worked out again from path and name; the type word stored in the header is not
  // used.
  SetTypeFromPath();
  m_Reserved = GetSigned16(header + kHdrReserved);
  m_NeedsCompact = GetSigned16(header + kHdrUnusedFlag) != 0;
  m_SavedPos = {GetSigned16(header + kHdrRect), GetSigned16(header + kHdrRect + 2),
                GetSigned16(header + kHdrRect + 4), GetSigned16(header + kHdrRect + 6)};
  for (std::size_t i = 0; i < kTocColumns; ++i) m_FieldWidth[i] = GetSigned16(header + kHdrWidths + 2 * i);
  // In the older column layout places 1 to 3 hold what now belongs in 4 to 6. The copies must come
  // before 0 to 2 are reset to -1. WriteHeader always writes the current version, so this has to
  // happen before any header is written.
  if (m_Version == kTocOldColumnsVersion) {
    auto& w = m_FieldWidth;
    w[6] = w[3];
    w[5] = w[2];
    w[4] = w[1];
    w[0] = w[1] = w[2] = -1;
    m_Version = kTocVersion;
  }
  const int16_t storedUnread = GetSigned16(header + kHdrUnread);
  // A value outside 0 to 2 becomes Unknown. ComputeUnreadState never returns that, so a full read
  // then stores a proper state.
  m_UnreadStatus = storedUnread >= 0 && storedUnread <= 2 ? static_cast<UnreadState>(storedUnread) : UnreadState::Unknown;
  const int count = Get16(header + kHdrCount);
  m_StoredCount = count;
  m_HeaderOnly = headerOnly;
  // m_Loaded stays false, so a later ReadToc(false) still reads the records.
  if (headerOnly) return true;

  m_Sums.clear();
  m_TotalSpace = m_UsedSpace = 0;
  // The number of records comes from the file size, since the count word wraps at 65536. A file of
  // 640 bytes holds (640 - 104) / 218 = 2 records with 100 bytes over, and so counts as cut short.
  const int64_t recordBytes = toc.size - static_cast<int64_t>(kTocHeaderSize);
  const bool cutShort = recordBytes % static_cast<int64_t>(kSummaryRecordSize) != 0;
  std::size_t records = static_cast<std::size_t>(recordBytes / static_cast<int64_t>(kSummaryRecordSize));
  std::vector<unsigned char> batch(kRecordsPerBatch * kSummaryRecordSize);
  m_Sums.reserve(records);
  bool readFailed = false;
  while (records > 0 && !readFailed) {
    const std::size_t n = std::min(records, kRecordsPerBatch);
    if (file.Read(reinterpret_cast<char*>(batch.data()), static_cast<FilePos>(n * kSummaryRecordSize)) != kFileDone) {
      // The failed batch is given up as a whole; the batches before it stay in the list for the
      // salvage.
      readFailed = true;
      break;
    }
    for (std::size_t i = 0; i < n; ++i) {
      auto sum = std::make_unique<CSummary>();
      sum->Deserialize(batch.data() + i * kSummaryRecordSize);
      AddSummary(std::move(sum), false);
    }
    records -= n;
  }
  file.Close();
  m_Loaded = true;
  if (cutShort || readFailed) return SalvageToc(true);

  // Replaces the sum AddSummary built up with the real size of the mailbox file. ValidateToc
  // measures offsets against it, so this must come first.
  m_TotalSpace = mailbox.size;
  UnreadState unread = ComputeUnreadState();
  const int64_t recent = CurrentHost().Now() - static_cast<int64_t>(GetIniShort(setting::UnreadExpires)) * kSecondsPerDay;
  // A table not written since the time limit shows no unread mark, even if a summary carries a
  // later date.
  if (unread == UnreadState::Recent && toc.mtime < recent) unread = UnreadState::None;
  if (unread != m_UnreadStatus) {
    m_UnreadStatus = unread;
    // Writes the header alone. This makes the table's file newer, which is why the date check
    // below uses the time in `toc`, taken before.
    if (MailDirLock::WritesAllowed() && !WriteToc(true)) return SalvageToc(true);
  }
  ReportUnreadState();
  // AddSummary set the flag for each record read, although the list still equals the file.
  // ValidateToc may set it again when it drops empty summaries.
  m_Modified = false;

  // The count word has 16 bits: a mailbox of more summaries stores the count modulo 65536.
  if (count != (NumSums() & 0xFFFF) || ValidateToc()) return SalvageToc(true);

  // Beside a writer that is appending, a newer mailbox is the message in flight, not a damaged table.
  if (MailDirLock::WritesAllowed() && mailbox.mtime > toc.mtime + GetIniShort(setting::TocDateLeeway)) {
    RegisterStoreDialogs();
    const int answer = MessageDialog(kCorruptTocDialog, MailboxNameUtf8(m_Name));
    // The user has already chosen to rebuild, so SalvageToc does not ask a second time.
    if (answer == kButtonOk) return SalvageToc(false);
    // Keeping the old table means writing it again: its date then passes the mailbox's and the
    // question does not return at the next opening. If that write fails, or the user cancels, the
    // document is left unloaded.
    if (answer != kUseOldButton || !WriteToc(false)) {
      m_Sums.clear();
      m_Loaded = false;
      return false;
    }
  }
  // Worked out from the actual space, in place of the flag stored in the header.
  m_NeedsCompact = UnusedSpace() != 0;
  // Remembers the file as it was read, for InStepWithDisk to compare with later.
  m_TocStamp = StampOf(m_TocFileName);
  return true;
}

// Returns true when a summary cannot be right, which sends the caller to SalvageToc. Each message
// must lie inside the mailbox file; the end is computed in 64 bits, so a large offset plus length
// does not wrap. Summaries of length 0 are not an error and are dropped.
bool CTocDoc::ValidateToc() {
  // Empty summaries leave together: one erase each would cost the list's length each time.
  std::vector<int> empty;
  for (std::size_t i = 0; i < m_Sums.size(); ++i) {
    const CSummary& s = *m_Sums[i];
    int problem = 0;
    if (s.m_Offset < 0)
      problem = storestr::OffsetNegative;
    else if (s.m_Length > 0 && static_cast<int64_t>(s.m_Offset) + s.m_Length > m_TotalSpace)
      problem = storestr::OffsetBeyondEnd;
    else if (s.m_Length < 0)
      problem = storestr::LengthNegative;
    if (problem != 0) {
      // Drops the empty summaries found so far before the list goes to the salvage. `s` stays
      // valid: it is not among them, and the others are moved by pointer only.
      RemoveSummaries(empty);
      const std::string detail =
          std::string(LoadString(problem)) +
          FormatString(storestr::ValidateDetail, static_cast<long>(s.m_Offset), static_cast<long>(s.m_Length),
                       static_cast<long>(m_TotalSpace), NumSums(), std::string(s.DateText()), std::string(s.Who()),
                       std::string(s.Subject()));
      WriteLog(kLogToc, detail);
      return true;
    }
    if (s.m_Length == 0) empty.push_back(static_cast<int>(i));
  }
  RemoveSummaries(empty);
  return false;
}

bool CTocDoc::BuildToc() {
  // A table of contents made from the mailbox file alone holds nothing the mailbox does not: lost in a crash it
  // is only built again, so it is written whole and moved over the old one as always, but not synced to the
  // disk. Every other write carries state the mailbox does not hold (statuses, summaries a salvage kept,
  // labels) and is synced.
  if (!ScanMailbox()) return false;
  if (MailDirLock::WritesAllowed()) return ReplaceToc(false);
  // Without the right to write, the list lives in memory only. Clearing the flag keeps it from
  // being taken for unsaved work.
  m_Modified = false;
  return true;
}

// Replaces the list with one made from the mailbox file alone and writes nothing to disk. On
// success the document is loaded, even if it held only a header before.
bool CTocDoc::ScanMailbox() {
  MailboxReader reader;
  if (!reader.Open(m_MBFileName, 0, MailboxRead::Ahead)) return false;
  m_Version = kTocVersion;
  SetTypeFromPath();
  m_HeaderOnly = false;
  m_Sums.clear();
  m_TotalSpace = m_UsedSpace = 0;
  ScanState& st = CurrentScanState();
  // The scan state is shared by the whole process. It is reset before and after the loop, so that
  // a separator date or position from one file does not reach the next scan.
  st = ScanState{};
  int result = kScanMore;
  while (result == kScanMore) {
    auto sum = std::make_unique<CSummary>(this);
    result = ScanMessage(reader, true, *sum);
    // The result that ends the loop can still bring a message: the last one of the file, or one
    // cut off inside its header. A length of 0 means there was none, as in an empty mailbox.
    if (result != kScanFailed && sum->m_Length != 0) AddSummary(std::move(sum), false);
  }
  reader.Close();
  st = ScanState{};
  m_Loaded = true;
  // After a read error the messages found so far are dropped, since a partial list would look like
  // the whole mailbox.
  if (result == kScanFailed) {
    m_Sums.clear();
    m_Loaded = false;
    return false;
  }
  m_NeedsCompact = false;
  NotifyListChanged();
  return true;
}

// Rebuilds a table without losing what only the old one knows. The scan finds where the messages
// really lie; an old summary then takes the place of the scanned one with the same offset and
// length, and brings its status, label and other stored fields with it.
bool CTocDoc::SalvageToc(bool ask) {
  // A reader beside a writer finds the table between two of the writer's steps: it rebuilds its own view of it,
  // quietly, and leaves the files to the writer.
  const bool mayWrite = MailDirLock::WritesAllowed();
  if (ask && mayWrite) {
    RegisterStoreDialogs();
    if (MessageDialog(kDamagedTocDialog, MailboxNameUtf8(m_Name)) != kButtonOk) {
      m_Sums.clear();
      m_Loaded = false;
      return false;
    }
  }
  // Moved aside first, because ScanMailbox clears m_Sums and would destroy the old summaries.
  std::vector<std::unique_ptr<CSummary>> old = std::move(m_Sums);
  m_Sums.clear();
  m_Loaded = false;
  // The old table stays on the disk until the merged one replaces it: the statuses it holds are not in the
  // mailbox, and the report below waits for the user.
  if (!ScanMailbox()) return false;

  // Where each offset first appears in the new list.
  std::unordered_map<int32_t, std::size_t> firstAt;
  for (std::size_t i = 0; i < m_Sums.size(); ++i) firstAt.emplace(m_Sums[i]->m_Offset, i);
  std::vector<bool> taken(m_Sums.size(), false);
  int used = 0;
  for (auto& o : old) {
    const auto it = firstAt.find(o->m_Offset);
    // Both offset and length must match, and each place is given once. With old entries (0, 500)
    // and (500, 300) and scanned ones (0, 500) and (500, 420), the first old summary is kept and
    // the second message keeps its scanned summary.
    if (it == firstAt.end() || taken[it->second] || m_Sums[it->second]->m_Length != o->m_Length) continue;
    o->m_TheToc = this;
    // The scanned summary in this place is destroyed, so pointers into the new list must not be
    // taken before this loop is done.
    m_Sums[it->second] = std::move(o);
    taken[it->second] = true;
    ++used;
  }
  NotifyListChanged();
  if (!mayWrite) {
    m_Modified = false;
    return true;
  }
  // Reports the old summaries used, the old ones there were, and the messages that have only a
  // scanned summary. The size of `old` still counts the entries moved out of it.
  ErrorDialog(storestr::SalvageReport, used, static_cast<int>(old.size()), NumSums() - used);
  return WriteToc(false);
}

// Writes at the file's current position, so callers use it right after opening, at offset 0.
bool CTocDoc::WriteHeader(BufferedFile& file) const {
  unsigned char header[kTocHeaderSize] = {};
  Put16(header + kHdrVersion, kTocVersion);
  // At most 31 bytes are copied, so the zeroed field keeps a terminating 0.
  const std::size_t n = std::min(m_Name.size(), kHdrNameSize - 1);
  std::memcpy(header + kHdrName, m_Name.data(), n);
  Put16(header + kHdrType, static_cast<int16_t>(m_Type));
  Put16(header + kHdrReserved, m_Reserved);
  Put16(header + kHdrUnusedFlag, m_NeedsCompact ? 1 : 0);
  Put16(header + kHdrRect, m_SavedPos.left);
  Put16(header + kHdrRect + 2, m_SavedPos.top);
  Put16(header + kHdrRect + 4, m_SavedPos.right);
  Put16(header + kHdrRect + 6, m_SavedPos.bottom);
  for (std::size_t i = 0; i < kTocColumns; ++i) Put16(header + kHdrWidths + 2 * i, m_FieldWidth[i]);
  Put16(header + kHdrUnread, static_cast<int16_t>(m_UnreadStatus));
  // A document that holds only its header has an empty m_Sums and writes back the count it read;
  // otherwise the table would claim to be empty. The cast keeps the low 16 bits: 70000 summaries
  // are stored as 4464.
  Put16(header + kHdrCount, static_cast<int16_t>(m_HeaderOnly ? m_StoredCount : static_cast<int>(m_Sums.size())));
  return file.Write(reinterpret_cast<const char*>(header), kTocHeaderSize) == static_cast<FilePos>(kTocHeaderSize);
}

// With `headerOnly` the first 104 bytes are overwritten in place and the records stay as they are.
// Otherwise the whole table is replaced. The header path leaves m_Modified alone, since changed
// summaries may still wait to be written.
bool CTocDoc::WriteToc(bool headerOnly) {
  if (!MailDirLock::WritesAllowed()) return false;
  if (headerOnly) {
    BufferedFile file(kFileBufferSize, true);
    if (file.Open(m_TocFileName, kOpenReadWrite | kOpenCreate) < 0) return false;
    const bool ok = WriteHeader(file) && file.Close() == kFileOk;
    if (ok) m_TocStamp = StampOf(m_TocFileName);
    return ok;
  }
  return ReplaceToc(true);
}

bool CTocDoc::ReplaceToc(bool sync) {
  // The new table of contents is written beside the old one and moved over it only when complete, so a
  // failed write (a full disk) leaves the old one in place.
  const std::string fresh = m_TocFileName + ".new";
  if (!WriteTocTo(fresh, sync)) return false;
  BufferedFile file(kFileBufferSize, true);
  if (file.Open(fresh, kOpenRead) < 0 || file.Rename(m_TocFileName, true) < 0) {
    // Removes the finished but unused new file, so that no stray copy is left beside the table.
    DeleteFile(fresh);
    return false;
  }
  ReportUnreadState();
  // Reached only after the rename, so a failed write leaves the list marked as modified and it can
  // be written again.
  m_Modified = false;
  m_TocStamp = StampOf(m_TocFileName);
  return true;
}

bool CTocDoc::WriteTocTo(const std::string& path, bool sync) {
  // The header stores the unread state, so it is computed before the header is written. If the
  // write fails, the earlier value comes back and still matches the table on disk.
  const UnreadState before = m_UnreadStatus;
  m_UnreadStatus = ComputeUnreadState();
  BufferedFile file(kTocBufferSize, true);
  bool ok = file.Open(path, kOpenWrite | kOpenCreate | kOpenTruncate) >= 0;
  if (ok) {
    ok = WriteHeader(file);
    for (std::size_t i = 0; ok && i < m_Sums.size(); ++i) ok = WriteSummary(file, *m_Sums[i]) == 1;
    ok = ok && (!sync || file.Sync() == kFileOk);
    // Close stands on the left so that it also runs after a failed write, and its own failure
    // makes the whole write fail.
    ok = file.Close() == kFileOk && ok;
  }
  if (!ok) {
    m_UnreadStatus = before;
    DeleteFile(path);
  }
  return ok;
}

// Puts a summary back at a given place, the counterpart of RemoveSummary. Unlike AddSummary it
// leaves m_TotalSpace alone: the message's bytes count as already being in the file. An index
// outside the list goes to the nearest end.
CSummary* CTocDoc::InsertSummary(int index, std::unique_ptr<CSummary> summary) {
  index = std::clamp(index, 0, NumSums());
  m_UsedSpace += summary->m_Length;
  summary->m_TheToc = this;
  CSummary* placed = summary.get();
  m_Sums.insert(m_Sums.begin() + index, std::move(summary));
  for (auto* o : m_Observers) o->SummaryAdded(index, false);
  m_Modified = true;
  return placed;
}

// The counterpart of RemoveSummaries: `indexes` are ascending places in the finished list.
// Inserting X and Y at {1, 3} into A B C moves C to 4, puts Y at 3, moves B to 2 and puts X at 1,
// giving A X B Y C.
void CTocDoc::InsertSummaries(const std::vector<int>& indexes, std::vector<std::unique_ptr<CSummary>> summaries) {
  if (indexes.empty() || indexes.size() != summaries.size()) return;
  const std::size_t oldSize = m_Sums.size();
  m_Sums.resize(oldSize + summaries.size());
  // Filled from the end: each kept summary moves once, to its place after the insertions below it.
  std::size_t from = oldSize;
  std::size_t to = m_Sums.size();
  for (std::size_t k = summaries.size(); k-- > 0;) {
    // Negative indexes become 0, and those too large become the last place still free.
    const std::size_t place = std::min(static_cast<std::size_t>(std::max(indexes[k], 0)), to - 1);
    while (to - 1 > place && from > 0) m_Sums[--to] = std::move(m_Sums[--from]);
    CSummary* summary = summaries[k].get();
    m_UsedSpace += summary->m_Length;
    summary->m_TheToc = this;
    m_Sums[--to] = std::move(summaries[k]);
  }
  m_Modified = true;
  for (auto* o : m_Observers) o->SummariesInserted(indexes);
}

bool CTocDoc::WriteSummaryAt(const CSummary& summary) {
  const int index = IndexOf(&summary);
  if (index < 0) return false;
  BufferedFile file(kFileBufferSize, true);
  if (file.Open(m_TocFileName, kOpenReadWrite | kOpenCreate) < 0) return false;
  // Records have a fixed size, so the place in the list gives the place in the file: index 2
  // starts at 104 + 2 * 218 = 540.
  const FilePos at = static_cast<FilePos>(kTocHeaderSize) + static_cast<FilePos>(kSummaryRecordSize) * index;
  bool ok = file.Seek(at) == at && WriteSummary(file, summary) == 1;
  return file.Close() == kFileOk && ok;
}

// Overwrites the records of these summaries in place, leaving the header and its count untouched.
// Summaries with neighbouring indexes should follow each other in the vector to save seeks.
bool CTocDoc::WriteSummariesAt(const std::vector<CSummary*>& summaries) {
  if (summaries.empty()) return true;
  if (!MailDirLock::WritesAllowed()) return false;
  BufferedFile file(kFileBufferSize, true);
  if (file.Open(m_TocFileName, kOpenReadWrite | kOpenCreate) < 0) return false;
  bool ok = true;
  // No record starts at -1, so the first one always seeks.
  FilePos next = -1;
  for (const CSummary* summary : summaries) {
    const int index = IndexOf(summary);
    // Computed before the index is checked. For a summary not in the list it is -114, but the test
    // of `index` comes first and the value is not used.
    const FilePos at = static_cast<FilePos>(kTocHeaderSize) + static_cast<FilePos>(kSummaryRecordSize) * index;
    // The pieces of one message lie side by side: one seek for a run of records.
    ok = index >= 0 && (at == next || file.Seek(at) == at) && WriteSummary(file, *summary) == 1;
    if (!ok) break;
    next = at + static_cast<FilePos>(kSummaryRecordSize);
  }
  ok = file.Close() == kFileOk && ok;
  if (ok) m_TocStamp = StampOf(m_TocFileName);
  return ok;
}

// Makes appended messages part of the stored table: first their records, then the header with the
// new count. `appended` must already be in the list, because the header takes its count from
// m_Sums; hence the need for a fully loaded document.
bool CTocDoc::CommitAppended(const std::vector<CSummary*>& appended) {
  if (!MailDirLock::WritesAllowed() || !m_Loaded || m_HeaderOnly) return false;
  if (!WriteSummariesAt(appended)) return false;
  // The count goes last: a reader, or the next start after a crash, sees either the list before or the list after.
  BufferedFile file(kFileBufferSize, true);
  if (file.Open(m_TocFileName, kOpenReadWrite) < 0) return false;
  bool ok = WriteHeader(file) && file.Sync() == kFileOk;
  ok = file.Close() == kFileOk && ok;
  if (ok) m_TocStamp = StampOf(m_TocFileName);
  return ok;
}

// A document without a loaded list has nothing that could be out of date, so it counts as in step.
bool CTocDoc::InStepWithDisk() const { return !m_Loaded || m_HeaderOnly || StampOf(m_TocFileName) == m_TocStamp; }

// Takes over what another process wrote to the table. If the messages shown are still the first
// ones on disk, with the same offsets and lengths, they are updated in place and new ones are
// appended; anything else is left to RereadUnshown.
bool CTocDoc::RefreshFromDisk() {
  if (InStepWithDisk()) return true;
  // Taken before the bytes are read: if the file changes in between, the stored stamp will not
  // match and the next call reads again.
  const FileStamp stamp = StampOf(m_TocFileName);
  const std::string bytes = ReadWholeFile(m_TocFileName).value_or(std::string());
  if (bytes.size() < kTocHeaderSize) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // The header's count decides, not the file size, so records written ahead of their count are not
  // taken yet.
  const std::size_t count = Get16(data + kHdrCount);
  if (kTocHeaderSize + count * kSummaryRecordSize > bytes.size() || count < m_Sums.size()) return RereadUnshown();
  std::vector<std::unique_ptr<CSummary>> disk;
  for (std::size_t i = 0; i < count; ++i) {
    auto summary = std::make_unique<CSummary>();
    summary->Deserialize(data + kTocHeaderSize + i * kSummaryRecordSize);
    disk.push_back(std::move(summary));
  }
  for (std::size_t i = 0; i < m_Sums.size(); ++i)
    if (m_Sums[i]->m_Offset != disk[i]->m_Offset || m_Sums[i]->m_Length != disk[i]->m_Length) return RereadUnshown();
  // The same messages, perhaps with new states (a send marks them sent), and perhaps more appended (a check, an
  // import): the summaries shown stay the same objects. States changed here and not yet written win.
  const bool modified = m_Modified;
  const std::size_t known = m_Sums.size();
  if (!modified)
    for (std::size_t i = 0; i < known; ++i) m_Sums[i]->Deserialize(data + kTocHeaderSize + i * kSummaryRecordSize);
  for (std::size_t i = known; i < disk.size(); ++i) AddSummary(std::move(disk[i]));
  m_Modified = modified;
  // AddSummary has already announced the appended summaries; this is for the known ones, whose
  // fields may have changed without a notice.
  if (!modified && known > 0) NotifyListChanged();
  // The file may hold more than the sum of the lengths, so the total is raised to its size but not
  // lowered.
  m_TotalSpace = std::max<int64_t>(m_TotalSpace, StatFile(m_MBFileName).size);
  m_TocStamp = stamp;
  return true;
}

// Any other change (a compaction, a transfer out of the mailbox) needs the whole list read again, which only a
// list that no window shows and that holds nothing unsaved can do. A message window or a composition holds its
// summary too, so a list with an open message is kept as well.
bool CTocDoc::RereadUnshown() {
  const bool messageOpen =
      std::any_of(m_Sums.begin(), m_Sums.end(), [](const auto& summary) { return summary->m_MessageDoc != nullptr; });
  if (!m_Observers.empty() || m_Modified || messageOpen) {
    WriteLog(kLogToc, FormatString(storestr::ChangedElsewhere, m_TocFileName));
    return false;
  }
  m_Sums.clear();
  // ReadToc returns at once for a loaded document, so the flag must be cleared for it to read
  // again.
  m_Loaded = false;
  return ReadToc(false);
}

// The reader starts at the file's current position, so the caller must have placed the file at the
// appended message.
CSummary* CTocDoc::ScanAppended(BufferedFile& file, bool setPosition) {
  BufferedScanReader reader(file, static_cast<int32_t>(file.Tell()));
  return ScanAppended(reader, setPosition);
}

CSummary* CTocDoc::ScanAppended(ScanReader& reader, bool setPosition) {
  std::unique_ptr<CSummary> sum = ScanDetached(reader, setPosition);
  return sum ? AddScanned(std::move(sum)) : nullptr;
}

// Scans one message without adding it, so observers hear nothing until AddScanned. The summary is
// already tied to this mailbox, because the scan needs it for the In and Out rules. Gives nullptr
// after a read error or when no message was there.
std::unique_ptr<CSummary> CTocDoc::ScanDetached(ScanReader& reader, bool setPosition) {
  ScanState& st = CurrentScanState();
  // Starts afresh at the reader's position. Without `setPosition` the scan goes on from the last
  // call, including the date of a separator line that call had already read.
  if (setPosition) {
    st.position = reader.Position();
    st.pendingSeconds = 0;
  }
  auto sum = std::make_unique<CSummary>(this);
  const int result = ScanMessage(reader, false, *sum);
  if (result == kScanFailed || sum->m_Length == 0) return nullptr;
  return sum;
}

CSummary* CTocDoc::AddScanned(std::unique_ptr<CSummary> summary) {
  CSummary* added = AddSummary(std::move(summary), false);
  m_Reserved = 0;
  return added;
}

// Moves the table to match a renamed mailbox file, then stores a new name in its header. A missing
// table is no error.
bool CTocDoc::RenameToc(std::string_view newName, std::string_view newMailboxPath) {
  if (!newMailboxPath.empty() && newMailboxPath != m_MBFileName) {
    std::string newToc(newMailboxPath);
    SetExtension(newToc, "toc");
    // The paths are changed only after the file has moved, so after a failure the document still
    // points to the old table.
    if (FileAccess(m_TocFileName, false) && RenameFile(m_TocFileName, newToc) != kFileOpOk) return false;
    m_MBFileName = newMailboxPath;
    m_TocFileName = newToc;
  }
  if (!newName.empty() && newName != m_Name) {
    m_Name = newName;
    return WriteToc(true);
  }
  return true;
}

// Fetches one summary, by offset if given and otherwise by index, without loading the list of a
// document that has only its header. An empty result means the table is not plain enough for this
// and the caller needs a full ReadToc.
std::optional<std::pair<int, std::unique_ptr<CSummary>>> CTocDoc::PeekSummary(int index,
                                                                             std::optional<int32_t> offset) {
  if (m_Loaded || !m_HeaderOnly) return std::nullopt;
  const FileTimes mailbox = StatFile(m_MBFileName);
  const FileTimes toc = StatFile(m_TocFileName);
  // The same date test as in ReadToc, where it leads to a question to the user; here the case is
  // left to that full read.
  if (!mailbox.exists || !toc.exists || mailbox.mtime > toc.mtime + GetIniShort(setting::TocDateLeeway))
    return std::nullopt;
  const int64_t recordBytes = toc.size - static_cast<int64_t>(kTocHeaderSize);
  if (recordBytes < 0 || recordBytes % static_cast<int64_t>(kSummaryRecordSize) != 0) return std::nullopt;
  std::size_t records = static_cast<std::size_t>(recordBytes / static_cast<int64_t>(kSummaryRecordSize));
  if (static_cast<int>(records & 0xFFFF) != m_StoredCount) return std::nullopt;
  BufferedFile file(kTocBufferSize, false);
  if (file.Open(m_TocFileName, kOpenRead) < 0 || file.Seek(static_cast<FilePos>(kTocHeaderSize)) < 0)
    return std::nullopt;
  const int64_t recent = CurrentHost().Now() - static_cast<int64_t>(GetIniShort(setting::UnreadExpires)) * kSecondsPerDay;
  std::vector<unsigned char> batch(kRecordsPerBatch * kSummaryRecordSize);
  std::unique_ptr<CSummary> found;
  int foundIndex = -1;
  bool othersRecent = false;
  // Does not stop at the match: each record has to be checked, and the unread state depends on all
  // of them.
  for (int i = 0; records > 0;) {
    const std::size_t n = std::min(records, kRecordsPerBatch);
    if (file.Read(reinterpret_cast<char*>(batch.data()), static_cast<FilePos>(n * kSummaryRecordSize)) != kFileDone)
      return std::nullopt;
    for (std::size_t k = 0; k < n; ++k, ++i) {
      const unsigned char* record = batch.data() + k * kSummaryRecordSize;
      const RecordPlace place = ReadRecordPlace(record);
      // What a full read would drop or salvage changes the list's indexes: that read must be made.
      if (place.offset < 0 || place.length <= 0 || static_cast<int64_t>(place.offset) + place.length > mailbox.size)
        return std::nullopt;
      // Once a summary is found, later records fall through to the unread test, so `othersRecent`
      // covers every record except the found one.
      if (!found && (offset ? place.offset == *offset : i == index)) {
        found = std::make_unique<CSummary>();
        found->Deserialize(record);
        foundIndex = i;
      } else if (place.state == kStatusUnread && place.seconds > recent) {
        othersRecent = true;
      }
    }
    records -= n;
  }
  file.Close();
  if (!found) return std::nullopt;
  // The unread state a full read would find, and store; a table untouched since the time limit has none.
  m_PeekOthersRecent = othersRecent && toc.mtime >= recent;
  // Kept apart from the others because the caller may change this summary's status; WritePeeked
  // then combines the new status with m_PeekOthersRecent.
  const bool foundRecent = found->m_State == kStatusUnread && found->m_Seconds > recent && toc.mtime >= recent;
  const UnreadState unread = m_PeekOthersRecent || foundRecent ? UnreadState::Recent : UnreadState::None;
  if (unread != m_UnreadStatus) {
    m_UnreadStatus = unread;
    // The document still has only its header, so WriteHeader stores the count it read.
    if (MailDirLock::WritesAllowed()) WriteToc(true);
  }
  ReportUnreadState();
  return std::make_pair(foundIndex, std::move(found));
}

// Writes back a summary that PeekSummary gave, at the index it gave. It relies on
// m_PeekOthersRecent from that call, so the two belong together, with no full read between them.
bool CTocDoc::WritePeeked(int index, const CSummary& summary) {
  if (!MailDirLock::WritesAllowed() || m_Loaded || !m_HeaderOnly || index < 0) return false;
  BufferedFile file(kFileBufferSize, true);
  if (file.Open(m_TocFileName, kOpenReadWrite) < 0) return false;
  const FilePos at = static_cast<FilePos>(kTocHeaderSize) + static_cast<FilePos>(kSummaryRecordSize) * index;
  bool ok = file.Seek(at) == at && WriteSummary(file, summary) == 1;
  ok = ok && file.Sync() == kFileOk;
  ok = file.Close() == kFileOk && ok;
  if (!ok) return false;
  const int64_t recent = CurrentHost().Now() - static_cast<int64_t>(GetIniShort(setting::UnreadExpires)) * kSecondsPerDay;
  const bool recentHere = summary.m_State == kStatusUnread && summary.m_Seconds > recent;
  // If the only recent unread message has just been read, both parts are false, the state becomes
  // None and the header is rewritten.
  const UnreadState unread = m_PeekOthersRecent || recentHere ? UnreadState::Recent : UnreadState::None;
  if (unread != m_UnreadStatus) {
    m_UnreadStatus = unread;
    ok = WriteToc(true);
  }
  m_TocStamp = StampOf(m_TocFileName);
  ReportUnreadState();
  return ok;
}

// Gives the message without its first line, the separator. Any failure empties the buffer and is
// reported to the user.
bool CTocDoc::ReadMessageText(const CSummary& summary, std::string& buffer) {
  auto fail = [&] {
    buffer.clear();
    buffer.shrink_to_fit();
    ErrorDialog(storestr::ReadError, m_MBFileName);
    return false;
  };
  BufferedFile file(kFileBufferSize, true);
  if (file.Open(m_MBFileName, kOpenRead) < 0) return fail();
  // A negative length is treated as an empty message.
  int32_t length = std::max<int32_t>(summary.m_Length, 0);
  // A message that is too long is cut to the limit and the user is told, but the part that was
  // read still counts as success.
  if (length > kMaxMessageText) {
    length = kMaxMessageText;
    ErrorDialog(storestr::MessageTooLarge, summary.GetTitle(), 64, 65535u);
  }
  buffer.resize(static_cast<std::size_t>(length));
  if (file.Seek(summary.m_Offset) != summary.m_Offset) return fail();
  if (length > 0 && file.Read(buffer.data(), length) != kFileDone) return fail();
  const std::size_t lf = buffer.find('\n');
  // If there is no line end, the whole text is the separator line and nothing remains.
  buffer.erase(0, lf == std::string::npos ? buffer.size() : lf + 1);
  return true;
}

// Returns the open document for a mailbox, or opens it. The pointer belongs to the list of open
// documents and is valid until CloseToc. A document opened for its header only is read in full
// once a caller asks for more.
CTocDoc* OpenToc(std::string_view mailboxPath, std::string_view name, bool headerOnly, bool existingOnly) {
  // Registers the refresh once, at the first call: whenever the mail directory lock is acquired,
  // the loaded tables catch up with what others wrote.
  static const bool listening = [] {
    MailDirLock::AddAcquireListener(RefreshChangedTocs);
    return true;
  }();
  (void)listening;
  auto& docs = Docs();
  for (auto& doc : docs) {
    if (!EqualNoCase(doc->MBFilename(), mailboxPath)) continue;
    // `existingOnly` and `headerOnly` accept the document as it is, even if its list is not
    // loaded.
    if (headerOnly || existingOnly || doc->Loaded()) return doc.get();
    return doc->ReadToc(false) ? doc.get() : nullptr;
  }
  if (existingOnly) return nullptr;
  const std::string path(mailboxPath);
  if (!FileAccess(path, false)) {
    ErrorDialog(storestr::MailboxMissing, path);
    return nullptr;
  }
  const std::string title = TitleFromMenuText(name);
  auto doc = std::make_unique<CTocDoc>(path, title);
  // Without a table there is no header to read, so the mailbox is scanned and fully loaded even
  // when only the header was asked for.
  const bool ok = FileAccess(doc->TocFilename(), false) ? doc->ReadToc(headerOnly) : doc->BuildToc();
  if (!ok) return nullptr;
  // The name the mailbox tree shows wins over the one stored. It reaches the file with the next write of the whole
  // table, not now: a header written here would make the table look newer than a mailbox another program changed.
  if (!title.empty() && title != doc->GetTitle()) {
    doc->SetTitle(title);
    if (doc->Loaded()) doc->SetModifiedFlag();
  }
  if (doc->GetTitle().empty()) doc->SetTitle(StemOf(path));
  // Added only after a successful read, so a mailbox that failed to open leaves no entry and the
  // next call tries again.
  docs.push_back(std::move(doc));
  return docs.back().get();
}

namespace {
// The file name comes from the same string table as the names MailboxTypeOf compares with, so the
// mailbox gets its fixed type.
CTocDoc* OpenFixed(int nameId) {
  const std::string name(LoadString(nameId));
  return OpenToc(MailDirectory() + name + ".mbx", name);
}
}  // namespace

CTocDoc* GetInToc() { return OpenFixed(storestr::InName); }
CTocDoc* GetOutToc() { return OpenFixed(storestr::OutName); }
CTocDoc* GetTrashToc() { return OpenFixed(storestr::TrashName); }

// A separate list of pointers, so a caller can close documents while going through it.
std::vector<CTocDoc*> OpenTocs() {
  std::vector<CTocDoc*> all;
  for (auto& doc : Docs()) all.push_back(doc.get());
  return all;
}

// Writes unsaved changes, then destroys the document and with it its summaries. A pointer that is
// not in the list is ignored.
void CloseToc(CTocDoc* toc) {
  auto& docs = Docs();
  for (auto it = docs.begin(); it != docs.end(); ++it) {
    if (it->get() != toc) continue;
    if (toc->IsModified() && toc->Loaded()) toc->WriteToc(false);
    // Ends all use of `toc` and makes the iterator invalid, so the loop must be left here.
    docs.erase(it);
    return;
  }
}

void CloseAllTocs() {
  while (!Docs().empty()) CloseToc(Docs().back().get());
}

// Documents with only a header are skipped, as they have no list to update.
void RefreshChangedTocs() {
  for (auto& doc : Docs())
    if (doc->Loaded()) doc->RefreshFromDisk();
}

// Handles at most one table per call, so a caller can spread the writing over several calls. False
// means that no loaded table was waiting.
bool WriteFirstModifiedToc() {
  for (auto& doc : Docs()) {
    if (doc->IsModified() && doc->Loaded()) {
      doc->WriteToc(false);
      return true;
    }
  }
  return false;
}

}  // namespace tessel
