// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/FileOps.h"
#include "store/Summary.h"

namespace tessel {

class BufferedFile;
class ScanReader;

/// Size of the table-of-contents header that precedes the records.
inline constexpr std::size_t kTocHeaderSize = 104;
/// Version word written into every table of contents.
inline constexpr int16_t kTocVersion = 42;
/// Version word ("1.") of the older column layout.
inline constexpr int16_t kTocOldColumnsVersion = 11825;
/// Number of mailbox-window column widths in the header.
inline constexpr std::size_t kTocColumns = 8;
/// Largest message text read into one window.
inline constexpr int32_t kMaxMessageText = 63488;

/// Kind of mailbox, as stored in the header.
enum class MailboxType : int16_t { In = 0, Out = 1, Trash = 2, Other = 3 };

/// Unread state of a mailbox (also the mailbox tree's unread mark).
enum class UnreadState : int16_t { Unknown = 0, Recent = 1, None = 2 };

/// A view of a mailbox's list (the mailbox window): told what changed, asked what is selected.
class TocObserver {
 public:
  virtual ~TocObserver() = default;
  /// A line was added at `index`; `select` asks to select it.
  virtual void SummaryAdded(int index, bool select) { (void)index, (void)select; }
  /// The line at `index` was removed.
  virtual void SummaryRemoved(int index) { (void)index; }
  /// The lines at `indexes` (ascending, numbered as before the change) were removed in one change. By
  /// default each is told to SummaryRemoved in turn, at its index at that moment (`indexes[k] - k`); a view
  /// that can take the whole run at once overrides this.
  virtual void SummariesRemoved(const std::vector<int>& indexes) {
    for (std::size_t k = 0; k < indexes.size(); ++k) SummaryRemoved(indexes[k] - static_cast<int>(k));
  }
  /// Lines were added at `indexes` (ascending, numbered as after the change) in one change. By default each is
  /// told to SummaryAdded in turn, lowest first, which numbers each as at that moment.
  virtual void SummariesInserted(const std::vector<int>& indexes) {
    for (int index : indexes) SummaryAdded(index, false);
  }
  /// A column of the line at `index` changed.
  virtual void SummaryChanged(int index, int col) { (void)index, (void)col; }
  /// The whole list changed (rebuilt, compacted, emptied).
  virtual void ListChanged() {}
  /// Stops (false) or resumes (true) redrawing during a long change.
  virtual void SetRedraw(bool on) { (void)on; }
  /// True when the line is selected.
  virtual bool IsSelected(int index) const { (void)index; return false; }
  /// Makes the line the only selected one.
  virtual void SelectOnly(int index) { (void)index; }
};

/// An open mailbox: its table of contents and the list of its summaries.
class CTocDoc {
 public:
  /// A document of the mailbox file; nothing is read until ReadToc or BuildToc.
  CTocDoc(std::string mailboxPath, std::string name);
  ~CTocDoc();
  CTocDoc(const CTocDoc&) = delete;
  CTocDoc& operator=(const CTocDoc&) = delete;

  /// The display name (the window title).
  const std::string& GetTitle() const { return m_Name; }
  /// Sets the display name (written with the next header).
  void SetTitle(std::string_view name) { m_Name = name; }
  /// The mailbox file's path.
  const std::string& MBFilename() const { return m_MBFileName; }
  /// The table of contents' path: the mailbox path with the extension "toc".
  const std::string& TocFilename() const { return m_TocFileName; }
  /// In, Out, Trash or another mailbox.
  MailboxType Type() const { return m_Type; }
  bool IsIn() const { return m_Type == MailboxType::In; }
  bool IsOut() const { return m_Type == MailboxType::Out; }
  bool IsTrash() const { return m_Type == MailboxType::Trash; }

  /// Reads the table of contents (or only its header); checks, rebuilds or salvages it as needed.
  bool ReadToc(bool headerOnly = false);
  /// Builds every summary by scanning the mailbox file, then writes the table of contents.
  bool BuildToc();
  /// True when a summary lies outside the mailbox file (summaries of length 0 are dropped on the way).
  bool ValidateToc();
  /// Rebuilds from the mailbox file, keeping old summaries whose offset and length still match.
  bool SalvageToc(bool ask);
  /// Writes the header and, unless `headerOnly`, every record.
  bool WriteToc(bool headerOnly = false);
  /// Writes a complete table of contents into another file, fsynced unless `sync` is false; the compaction's
  /// new one.
  bool WriteTocTo(const std::string& path, bool sync = true);
  /// Rewrites one summary's record in place.
  bool WriteSummaryAt(const CSummary& summary);
  /// Rewrites several summaries' records in place with one open of the table of contents; false at the
  /// first that cannot be written (or is not in this mailbox).
  bool WriteSummariesAt(const std::vector<CSummary*>& summaries);
  /// Makes summaries just appended to the list durable in place: their records, then the header with the new
  /// count, synced to the disk. The table on the disk must hold the list before them (write it whole first).
  bool CommitAppended(const std::vector<CSummary*>& appended);
  /// True when the table on the disk is the one this program last read or wrote.
  bool InStepWithDisk() const;
  /// Takes in what another program changed in the table since: messages it appended join the list; any other
  /// change re-reads the list when no view shows it and nothing is unsaved. False when it stays out of step.
  bool RefreshFromDisk();

  /// Appends a summary (it now belongs to this mailbox) and returns it.
  CSummary* AddSummary(std::unique_ptr<CSummary> summary, bool select = false);
  /// Puts a summary back into the list at `index` (undoing a removal: the file size does not change).
  CSummary* InsertSummary(int index, std::unique_ptr<CSummary> summary);
  /// Puts summaries back at `indexes` (ascending, numbered as after the change; one summary each) in one pass
  /// and tells the views once (undoing RemoveSummaries: the file size does not change).
  void InsertSummaries(const std::vector<int>& indexes, std::vector<std::unique_ptr<CSummary>> summaries);
  /// Takes a summary out of the list; index -1 finds it. The caller gets it back.
  std::unique_ptr<CSummary> RemoveSummary(CSummary* summary, int index = -1);
  /// Removes and destroys a summary.
  void DeleteSummary(CSummary* summary, int index = -1);
  /// Takes the summaries at `indexes` (ascending, no index twice) out of the list in one pass and tells the
  /// views once; the caller gets them back in the same order.
  std::vector<std::unique_ptr<CSummary>> RemoveSummaries(const std::vector<int>& indexes);
  /// Scans the message at the open mailbox file's position and adds its summary; none when it is empty.
  CSummary* ScanAppended(BufferedFile& file, bool setPosition);
  /// As ScanAppended, over the lines of `reader`, which reads this mailbox's file from the message's position.
  CSummary* ScanAppended(ScanReader& reader, bool setPosition);
  /// The scan of ScanAppended without adding the summary (nullptr at the end or on a read error), so that
  /// messages scanned out of order can be added in the file's order.
  std::unique_ptr<CSummary> ScanDetached(ScanReader& reader, bool setPosition);
  /// Adds a summary ScanDetached gave at the end of the list.
  CSummary* AddScanned(std::unique_ptr<CSummary> summary);
  /// Gives the mailbox a new display name and/or mailbox path (the caller renames the mailbox file).
  bool RenameToc(std::string_view newName, std::string_view newMailboxPath);
  /// For a mailbox read for its header only: the summary of one message, found in the records without making
  /// a summary of every other, with its list index; by index, or with `offset` the first message that begins
  /// there. None when the table is not as sound as a full read needs it (its size and count disagree, it is
  /// older than the mailbox, a record lies outside the mailbox file or is empty) or no message is found: then
  /// the list is read whole. The summary belongs to no list; WritePeeked stores a change to it.
  std::optional<std::pair<int, std::unique_ptr<CSummary>>> PeekSummary(int index, std::optional<int32_t> offset = {});
  /// Writes a summary found by PeekSummary back in place (synced), and the header when the mailbox's unread
  /// state changed with it.
  bool WritePeeked(int index, const CSummary& summary);
  /// The message's text without its separator line, at most kMaxMessageText bytes.
  bool ReadMessageText(const CSummary& summary, std::string& buffer);

  /// The summaries in display order.
  const std::vector<std::unique_ptr<CSummary>>& Summaries() const { return m_Sums; }
  /// The number of summaries.
  int NumSums() const { return static_cast<int>(m_Sums.size()); }
  /// The summary at a list index (0 to NumSums() - 1).
  CSummary* GetSummary(int index) const { return m_Sums[static_cast<std::size_t>(index)].get(); }
  /// The index of a summary in the list; -1 when it is not there.
  int IndexOf(const CSummary* summary) const;
  /// True when the summaries (not only the header) are loaded.
  bool Loaded() const { return m_Loaded; }

  /// Mailbox file size, sum of the summaries' lengths, and the difference.
  int64_t TotalSpace() const { return m_TotalSpace; }
  int64_t UsedSpace() const { return m_UsedSpace; }
  int64_t UnusedSpace() const { return m_TotalSpace - m_UsedSpace; }
  bool HasUnusedSpace() const { return m_NeedsCompact; }
  /// Sets the counts after the mailbox file was replaced or emptied.
  void SetSpace(int64_t total, int64_t used, bool unusedFlag);

  /// Modified: the table of contents must be written back.
  bool IsModified() const { return m_Modified; }
  void SetModifiedFlag(bool modified = true) { m_Modified = modified; }
  /// Release-on-close: the document is discarded when its last window closes.
  bool ReleaseOnClose() const { return m_ReleaseOnClose; }
  void SetReleaseOnClose(bool release) { m_ReleaseOnClose = release; }
  /// The unread state as last computed or read.
  UnreadState GetUnreadState() const { return m_UnreadStatus; }
  /// The header's reserved word at offset 42 (kept as read; 0 once messages are added).
  int16_t ReservedWord() const { return m_Reserved; }
  void SetReservedWord(int16_t word) { m_Reserved = word; }
  /// The mailbox window's rectangle and column widths as stored in the header.
  const StoredRect& WindowRect() const { return m_SavedPos; }
  void SetWindowRect(const StoredRect& rect) { m_SavedPos = rect; }
  const std::array<int16_t, kTocColumns>& ColumnWidths() const { return m_FieldWidth; }
  void SetColumnWidths(const std::array<int16_t, kTocColumns>& widths) { m_FieldWidth = widths; }

  /// Views attach here; the first one attached is the mailbox window that answers about the selection.
  void AddObserver(TocObserver* observer);
  void RemoveObserver(TocObserver* observer);
  TocObserver* GetMailboxView() const { return m_Observers.empty() ? nullptr : m_Observers.front(); }
  /// Tells every view about a change.
  void NotifyChanged(const CSummary& summary, int col);
  void NotifyListChanged();
  void SetRedraw(bool on);
  /// Puts the summaries into a new order: `order[i]` is the old index of the summary that goes to place i
  /// (a permutation of 0 to NumSums() - 1). Marks the table of contents modified and tells the views.
  void ApplyOrder(const std::vector<int>& order);

 private:
  /// Builds every summary by scanning the mailbox file; writes nothing.
  bool ScanMailbox();
  /// Writes every record beside the table of contents and moves the new file over it.
  bool ReplaceToc(bool sync);
  bool RereadUnshown();
  UnreadState ComputeUnreadState() const;
  void ReportUnreadState();
  bool WriteHeader(BufferedFile& file) const;
  void SetTypeFromPath();

  std::string m_Name;
  std::string m_MBFileName;
  std::string m_TocFileName;
  MailboxType m_Type = MailboxType::Other;
  int16_t m_Version = kTocVersion;
  int16_t m_Reserved = 0;
  bool m_NeedsCompact = false;
  StoredRect m_SavedPos{0, 0, 0, 0};
  std::array<int16_t, kTocColumns> m_FieldWidth{-1, -1, -1, -1, -1, -1, -1, -1};
  UnreadState m_UnreadStatus = UnreadState::Unknown;
  std::vector<std::unique_ptr<CSummary>> m_Sums;
  // Wider than the 32-bit offsets, so that a damaged table's lengths cannot overflow the sums.
  int64_t m_TotalSpace = 0;
  int64_t m_UsedSpace = 0;
  bool m_Modified = false;
  bool m_ReleaseOnClose = true;
  bool m_Loaded = false;
  bool m_HeaderOnly = false;  ///< only the header was read: its count is written back as it was
  int m_StoredCount = 0;
  bool m_PeekOthersRecent = false;  ///< PeekSummary saw a recent unread message besides the one it found
  FileStamp m_TocStamp;  ///< the table as this program last read or wrote it
  std::vector<TocObserver*> m_Observers;
};

/// The open mailbox with this mailbox path, or a new one read from its files; none on failure.
CTocDoc* OpenToc(std::string_view mailboxPath, std::string_view name = {}, bool headerOnly = false,
                 bool existingOnly = false);
/// The three fixed mailboxes of the mail directory.
CTocDoc* GetInToc();
CTocDoc* GetOutToc();
CTocDoc* GetTrashToc();
/// Every open mailbox document.
std::vector<CTocDoc*> OpenTocs();
/// Discards an open mailbox document (written first when modified).
void CloseToc(CTocDoc* toc);
/// Writes back and discards every open mailbox document (program exit; tests).
void CloseAllTocs();
/// The idle pass's write-back: writes the first modified open table of contents; true when one was written.
bool WriteFirstModifiedToc();
/// Brings every open mailbox up to date with what another program changed (called as the mail directory's lock
/// is taken).
void RefreshChangedTocs();
/// The mailbox type that a mailbox path and name give (In, Out, Trash only directly in the mail directory).
MailboxType MailboxTypeOf(std::string_view mailboxPath, std::string_view name);
/// A menu text made a title: at most 32 characters, "-> " dropped, "&" marks removed, cut at a tab.
std::string TitleFromMenuText(std::string_view text);

}  // namespace tessel
