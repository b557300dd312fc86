// SPDX-License-Identifier: MIT
#include "store/Transfer.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "app/Dialogs.h"
#include "app/Directories.h"
#include "app/FileOps.h"
#include "app/Host.h"
#include "app/MailDirLock.h"
#include "app/Progress.h"
#include "file/BufferedFile.h"
#include "file/Log.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/MailboxName.h"
#include "store/StoreStrings.h"

namespace tessel {
namespace {

// Messages are copied as blocks; a larger buffer than the usual 4096 bytes keeps the system calls few.
constexpr int kMoveBufferSize = 64 * 1024;
constexpr std::size_t kCompactWindow = 1024 * 1024;
constexpr int kPercent = 100;

TransferToOutHook& ToOutHook() {
  static TransferToOutHook hook;
  return hook;
}

std::function<void()>& QueueHook() {
  static std::function<void()> hook;
  return hook;
}

std::function<std::optional<uint64_t>()>& FreeSpaceProbe() {
  static std::function<std::optional<uint64_t>()> probe;
  return probe;
}

std::optional<uint64_t> FreeBytes() {
  if (FreeSpaceProbe()) return FreeSpaceProbe()();
  struct statvfs fs {};
  if (::statvfs(MailDirectory().c_str(), &fs) != 0) return std::nullopt;
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// What a move took out of the source, kept until both tables of contents are safely written.
struct Moved {
  int index;
  std::unique_ptr<CSummary> summary;
};

bool Chosen(const CTocDoc& source, const CSummary* single, int index) {
  if (single) return source.GetSummary(index) == single;
  const TocObserver* view = source.GetMailboxView();
  return view && view->IsSelected(index);
}

void SelectAfterMove(CTocDoc& source, int place, bool single) {
  TocObserver* view = source.GetMailboxView();
  if (!view || source.NumSums() == 0) return;
  for (int i = place; i < source.NumSums(); ++i) {
    if (!view->IsSelected(i)) {
      view->SelectOnly(i);
      return;
    }
  }
  view->SelectOnly(single ? std::min(place, source.NumSums() - 1) : source.NumSums() - 1);
}

// With EasyOpen, moving exactly one message opens the unread message that now takes its place.
void OpenNextUnread(const CTocDoc& source, int place, int count) {
  if (count == 1 && GetIniShort(setting::EasyOpen) != 0 && place >= 0 && place < source.NumSums() &&
      source.GetSummary(place)->m_State == kStatusUnread)
    CurrentHost().OpenWindow({WindowKind::ReadMessage, source.MBFilename(), place});
}

// Deleting in the Trash ends like a move: the selection and EasyOpen follow the removed lines.
int DeleteInTrash(CTocDoc& trash, CSummary* single, bool redraw) {
  trash.SetRedraw(false);
  std::vector<int> leaving;
  for (int i = 0; i < trash.NumSums(); ++i) {
    if (UserInterrupted()) break;
    if (!Chosen(trash, single, i)) continue;
    CSummary* s = trash.GetSummary(i);
    if (s->m_MessageDoc) {
      if (!s->m_MessageDoc->CanCloseFrame()) break;
      s->m_MessageDoc->CloseDocument();
    }
    leaving.push_back(i);
    if (single) break;
  }
  const int deleted = static_cast<int>(leaving.size());
  // The line that followed the last deleted one, numbered as after the deletion.
  const int place = leaving.empty() ? -1 : leaving.back() - (deleted - 1);
  trash.RemoveSummaries(leaving);
  if (place >= 0) SelectAfterMove(trash, place, single != nullptr);
  if (redraw) trash.SetRedraw(true);
  OpenNextUnread(trash, place, deleted);
  trash.WriteToc(false);
  return deleted;
}

// Puts both mailboxes back as they were before the transfer: the target's new summaries out, its file cut
// back, the source's summaries in again.
void Rollback(CTocDoc& target, BufferedFile& targetFile, FilePos start, int targetCountBefore, CTocDoc* source,
              std::vector<Moved>& moved, int64_t targetTotalBefore, int64_t targetUsedBefore, bool targetFlagBefore) {
  std::vector<int> added;
  for (int i = targetCountBefore; i < target.NumSums(); ++i) added.push_back(i);
  target.RemoveSummaries(added);
  target.SetSpace(targetTotalBefore, targetUsedBefore, targetFlagBefore);
  if (targetFile.IsOpen()) targetFile.Truncate(start);
  if (!source || moved.empty()) return;
  // One pass puts every line back where it was: one insertion per line would cost the list's length each time.
  std::vector<int> places;
  std::vector<std::unique_ptr<CSummary>> summaries;
  for (std::size_t k = 0; k < moved.size(); ++k) {
    places.push_back(moved[k].index + static_cast<int>(k));
    summaries.push_back(std::move(moved[k].summary));
  }
  source->InsertSummaries(places, std::move(summaries));
}

}  // namespace

void SetTransferToOutHook(TransferToOutHook hook) { ToOutHook() = std::move(hook); }
void SetUpdateQueueStateHook(std::function<void()> hook) { QueueHook() = std::move(hook); }
void SetFreeSpaceProbe(std::function<std::optional<uint64_t>()> probe) { FreeSpaceProbe() = std::move(probe); }

int TransferMessages(CTocDoc* target, CSummary* single, bool closeWindows, bool copy, bool redraw, CTocDoc* source) {
  if (!target || !source) return 0;
  if (target == source) return target->IsTrash() ? DeleteInTrash(*target, single, redraw) : 0;

  BufferedFile targetFile(kMoveBufferSize, true);
  BufferedFile sourceFile(kMoveBufferSize, true);
  if (targetFile.Open(target->MBFilename(), kOpenWrite | kOpenCreate | kOpenAppend) < 0) return 0;
  if (!target->IsOut() && sourceFile.Open(source->MBFilename(), kOpenRead) < 0) return 0;
  const FilePos start = targetFile.Tell();
  if (start < 0) return 0;
  const int targetCountBefore = target->NumSums();
  const int64_t totalBefore = target->TotalSpace(), usedBefore = target->UsedSpace();
  const bool flagBefore = target->HasUnusedSpace();
  const bool sourceFlagBefore = source->HasUnusedSpace();

  if (!copy) source->SetRedraw(false);
  target->SetRedraw(false);
  std::vector<Moved> moved;
  std::vector<int> leaving;  // the source lines moved, removed together at the end
  int count = 0, place = -1;
  bool askedOut = false, queueChanged = false, failed = false;
  for (int i = 0; i < source->NumSums(); ++i) {
    if (UserInterrupted()) break;
    if (!Chosen(*source, single, i)) continue;
    CSummary* s = source->GetSummary(i);
    if (target->IsOut() && !s->IsComp() && !askedOut) {
      RegisterStoreDialogs();
      if (MessageDialog(kTransferToOutDialog) != kButtonOk) break;
      askedOut = true;
    }
    if (closeWindows && s->m_MessageDoc && !copy) {
      if (!s->m_MessageDoc->CanCloseFrame()) break;
      s->m_MessageDoc->CloseDocument();
    }
    if (target->IsOut()) {
      if (!ToOutHook()) {
        ErrorDialog(storestr::NoTransferToOut);
        break;
      }
      CSummary* made = ToOutHook()(*target, *s);
      if (!made) break;
      if (s->m_State == kStatusSent) {
        made->SetStatus(kStatusSent);
        made->SetDateText(s->DateText());
        made->m_Seconds = s->m_Seconds;
      }
    } else {
      const FilePos at = targetFile.Tell();
      if (at < 0) break;
      if (sourceFile.BlockMove(s->m_Offset, s->m_Length, targetFile) != kFileDone) {
        // The walk ends here; the messages moved so far stay moved, and the piece of this one goes.
        if (targetFile.Truncate(at) < 0) failed = true;
        break;
      }
      auto copied = std::make_unique<CSummary>();
      copied->CopyFrom(*s);
      copied->m_Offset = static_cast<int32_t>(at);
      if (source->IsOut() && copied->m_State != kStatusSent) copied->m_State = kStatusTransferred;
      target->AddSummary(std::move(copied), false);
    }
    ++count;
    if (!copy) {
      if (source->IsOut() && s->m_State == kStatusQueued) queueChanged = true;
      leaving.push_back(i);
    }
    if (single) break;
  }
  if (!leaving.empty()) {
    // One pass takes every moved line out of the source: one erase per line would cost the list's length
    // each time.
    std::vector<std::unique_ptr<CSummary>> taken = source->RemoveSummaries(leaving);
    for (std::size_t k = 0; k < taken.size(); ++k)
      moved.push_back({leaving[k] - static_cast<int>(k), std::move(taken[k])});
    place = moved.back().index;  // the line that followed the last moved message
  }

  // The target's bytes are on the disk before either table of contents says so.
  if (!failed && targetFile.Sync() != kFileOk) failed = true;
  target->SetReservedWord(0);
  if (failed || !target->WriteToc(false)) {
    Rollback(*target, targetFile, start, targetCountBefore, copy ? nullptr : source, moved, totalBefore, usedBefore,
             flagBefore);
    if (!copy) source->SetSpace(source->TotalSpace(), source->UsedSpace(), sourceFlagBefore);
    count = 0;
    moved.clear();
  }
  targetFile.Close();
  sourceFile.Close();
  if (!copy && place >= 0) SelectAfterMove(*source, place, single != nullptr);
  if (redraw) {
    source->SetRedraw(true);
    target->SetRedraw(true);
  }
  if (copy) return count;
  if (queueChanged && QueueHook()) QueueHook()();
  OpenNextUnread(*source, place, count);
  if (count > 0) source->WriteToc(false);
  return count;
}

bool CompactionDue(const CTocDoc& toc) {
  const int64_t unused = toc.UnusedSpace();
  if (unused <= 0) return false;
  const int64_t percent = GetIniShort(setting::CompactMailboxPercent);
  if (static_cast<int64_t>(unused) > static_cast<int64_t>(toc.TotalSpace()) * percent / kPercent) return true;
  const auto free = FreeBytes();
  if (!free) return false;
  return static_cast<uint64_t>(unused) > (*free / kPercent) * static_cast<uint64_t>(GetIniShort(setting::CompactDiskPercent));
}

namespace {

void RestoreOffsets(CTocDoc& toc, std::size_t copied) {
  for (std::size_t i = 0; i < copied; ++i) {
    CSummary* s = toc.GetSummary(static_cast<int>(i));
    s->m_Offset = s->m_SavedOffset;
  }
}

// Reads byte ranges of the old mailbox file through one large window, so that the many short ranges of a
// compaction read the file once from start to end rather than a whole buffer for every message.
class RangeReader {
 public:
  explicit RangeReader(BufferedFile& file) : file_(file), window_(kCompactWindow) {}

  // Appends the bytes [offset, offset + length) to `to`; false when they could not all be copied.
  bool CopyTo(int64_t offset, int64_t length, BufferedFile& to) {
    while (length > 0) {
      if (offset < start_ || offset >= start_ + size_) {
        const ssize_t n = file_.ReadAt(offset, window_.data(), window_.size());
        if (n < 0) file_.ReportFileError("BlockMove [read]");
        if (n <= 0) return false;
        start_ = offset;
        size_ = n;
      }
      const int64_t from = offset - start_;
      const int64_t n = std::min(length, size_ - from);
      if (to.Write(window_.data() + from, n) != n) return false;
      offset += n;
      length -= n;
    }
    return true;
  }

 private:
  BufferedFile& file_;
  std::vector<char> window_;
  int64_t start_ = 0;
  int64_t size_ = 0;
};

// Copies every summary's message into the new file; contiguous messages go in one block. Returns the number of
// summaries copied, and sets `stopped` when the user asked to stop.
std::size_t CopyMessages(CTocDoc& toc, BufferedFile& from, BufferedFile& to, bool& stopped) {
  const std::size_t n = static_cast<std::size_t>(toc.NumSums());
  RangeReader reader(from);
  FilePos written = 0;
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i + 1;
    int64_t runEnd = static_cast<int64_t>(toc.GetSummary(static_cast<int>(i))->m_Offset) +
                     std::max<int32_t>(toc.GetSummary(static_cast<int>(i))->m_Length, 0);
    while (j < n && toc.GetSummary(static_cast<int>(j))->m_Offset == runEnd) {
      runEnd += std::max<int32_t>(toc.GetSummary(static_cast<int>(j))->m_Length, 0);
      ++j;
    }
    const int32_t runStart = toc.GetSummary(static_cast<int>(i))->m_Offset;
    if (!reader.CopyTo(runStart, runEnd - runStart, to)) return i;
    for (std::size_t k = i; k < j; ++k) {
      CSummary* s = toc.GetSummary(static_cast<int>(k));
      s->m_SavedOffset = s->m_Offset;
      s->m_Offset = static_cast<int32_t>(written + (s->m_Offset - runStart));
    }
    written += runEnd - runStart;
    ProgressStep(static_cast<int64_t>(j - i));
    i = j;
    if (UserInterrupted()) {
      stopped = true;
      return i;
    }
  }
  return i;
}

// Replaces the mailbox file by the compacted copy and the table of contents by one with the new offsets, so
// that at every moment one consistent pair is on the disk: the new table of contents is complete before the
// new mailbox file takes the old one's place, and the old mailbox file stays linked until both are in place.
bool ReplaceMailbox(CTocDoc& toc, const std::string& compacted) {
  const std::string& mailbox = toc.MBFilename();
  const std::string newToc = toc.TocFilename() + ".new";
  const std::string keep = mailbox + ".old";
  const bool flagBefore = toc.HasUnusedSpace();
  const int64_t totalBefore = toc.TotalSpace();
  toc.SetSpace(toc.UsedSpace(), toc.UsedSpace(), false);
  auto undo = [&] {
    toc.SetSpace(totalBefore, toc.UsedSpace(), flagBefore);
    DeleteFile(newToc);
    return false;
  };
  if (!toc.WriteTocTo(newToc)) return undo();
  DeleteFile(keep);
  // A file system without hard links still gets the atomic rename, only without the way back.
  const bool kept = ::link(mailbox.c_str(), keep.c_str()) == 0;
  if (RenameFile(compacted, mailbox) != kFileOpOk) {
    if (kept) DeleteFile(keep);
    return undo();
  }
  if (RenameFile(newToc, toc.TocFilename()) != kFileOpOk) {
    if (kept) RenameFile(keep, mailbox);
    return undo();
  }
  if (kept) DeleteFile(keep);
  toc.SetModifiedFlag(false);
  return true;
}

}  // namespace

int CompactMailbox(const MailboxNode* entry, CTocDoc* toc) {
  // A compaction renames new files over the mailbox: never while another program appends to the old one. It is
  // only put off (the next close or command does it), so it does not wait.
  MailDirLock lock(MailDirLock::Wait::None);
  if (!lock.Held()) {
    WriteLog(kLogToc, "Compaction put off: another Tessel program is changing the mail");
    return kCompactStopped;
  }
  bool openedHere = false;
  if (!toc) {
    if (!entry) return kCompactFailed;
    openedHere = OpenToc(entry->path, {}, false, true) == nullptr;
    toc = OpenToc(entry->path, entry->name, true);
    if (!toc) return kCompactFailed;
  }
  const bool single = !ProgressActive();
  auto finish = [&](int result) {
    if (openedHere && toc->ReleaseOnClose()) CloseToc(toc);
    if (single) ProgressEnd();
    return result;
  };
  // A mailbox without unused space is left alone before any progress is shown.
  if (!toc->HasUnusedSpace()) return finish(kCompactDone);
  if (single) ProgressSetMessage(LoadString(storestr::CompactingMailboxes));
  if (!toc->ReadToc(false)) return finish(kCompactFailed);
  ProgressBar(0, toc->GetTitle(), toc->NumSums());

  std::string compacted = toc->MBFilename();
  SetExtension(compacted, "tmp");
  BufferedFile from(kMoveBufferSize, true);
  BufferedFile to(kMoveBufferSize, true);
  if (from.Open(toc->MBFilename(), kOpenRead) < 0) return finish(kCompactFailed);
  if (to.Open(compacted, kOpenWrite | kOpenCreate | kOpenTruncate) < 0) return finish(kCompactStopped);

  bool stopped = false;
  const std::size_t copied = CopyMessages(*toc, from, to, stopped);
  const bool complete = !stopped && copied == static_cast<std::size_t>(toc->NumSums());
  bool written = complete && to.Sync() == kFileOk;
  written = to.Close() == kFileOk && written;
  from.Close();
  if (!written) {
    RestoreOffsets(*toc, copied);
    DeleteFile(compacted);
    return finish(stopped ? kCompactStopped : kCompactFailed);
  }
  if (!ReplaceMailbox(*toc, compacted)) {
    RestoreOffsets(*toc, copied);
    DeleteFile(compacted);
    ErrorDialog(storestr::CompactReplaceFailed, MailboxNameUtf8(toc->GetTitle()));
    return finish(kCompactFailed);
  }
  toc->NotifyListChanged();
  return finish(kCompactDone);
}

namespace {
bool CompactTree(const MailboxNode& folder, int& compacted) {
  bool allDone = true;
  for (const auto& child : folder.children) {
    if (child.kind == EntryKind::Folder) {
      allDone = CompactTree(child, compacted) && allDone;
      continue;
    }
    const bool wasOpen = OpenToc(child.path, {}, false, true) != nullptr;
    const CTocDoc* header = OpenToc(child.path, child.name, true);
    const bool due = header && header->HasUnusedSpace();
    const int result = CompactMailbox(&child, nullptr);
    if (result == kCompactStopped) allDone = false;
    if (due && result == kCompactDone) ++compacted;
    // A mailbox opened only for the compaction is closed again.
    CTocDoc* doc = wasOpen ? nullptr : OpenToc(child.path, {}, false, true);
    if (doc && doc->ReleaseOnClose()) CloseToc(doc);
  }
  return allDone;
}
}  // namespace

bool CompactAllMailboxes(int* compacted) {
  ProgressSetMessage(LoadString(storestr::CompactingMailboxes));
  int count = 0;
  const bool allDone = CompactTree(MailboxTree(), count);
  if (compacted) *compacted = count;
  ProgressEnd();
  return allDone;
}

bool EmptyTrash() {
  CTocDoc* trash = GetTrashToc();
  if (!trash) return false;
  trash->SetRedraw(false);
  if (trash->NumSums() > 0) {
    ProgressBar(0, LoadString(storestr::EmptyingTrash), trash->NumSums());
    std::vector<int> leaving;
    for (int i = 0; i < trash->NumSums(); ++i) {
      CSummary* s = trash->GetSummary(i);
      if (s->m_MessageDoc) s->m_MessageDoc->CloseDocument();
      leaving.push_back(i);
      ProgressStep(1);
      if (UserInterrupted()) break;
    }
    trash->RemoveSummaries(leaving);
  }
  if (trash->NumSums() == 0) {
    BufferedFile file(kFileBufferSize, true);
    if (file.Open(trash->MBFilename(), kOpenReadWrite | kOpenCreate | kOpenTruncate) >= 0) file.Close();
    trash->SetSpace(0, 0, false);
  }
  trash->WriteToc(false);
  trash->NotifyListChanged();
  trash->SetRedraw(true);
  ProgressEnd();
  return true;
}

bool CanCloseMailboxWindow(CTocDoc& toc, const StoredRect& normalRect) {
  if (!(toc.WindowRect() == normalRect)) {
    toc.SetWindowRect(normalRect);
    toc.SetModifiedFlag();
  }
  if (toc.Type() == MailboxType::Other) toc.SetReleaseOnClose(true);
  const bool superclose = GetIniShort(setting::MailboxSuperclose) != 0;
  for (const auto& s : toc.Summaries()) {
    if (!s->m_MessageDoc) continue;
    if (!superclose) {
      toc.SetReleaseOnClose(false);
      break;
    }
    if (!s->m_MessageDoc->CanCloseFrame()) {
      toc.SetReleaseOnClose(false);
      return false;
    }
  }
  if (CompactionDue(toc)) CompactMailbox(nullptr, &toc);
  return true;
}

void MailboxWindowClosed(CTocDoc& toc) {
  if (GetIniShort(setting::MailboxSuperclose) != 0)
    for (const auto& s : toc.Summaries())
      if (s->m_MessageDoc) s->m_MessageDoc->CloseDocument();
  if (CompactionDue(toc)) CompactMailbox(nullptr, &toc);
  if (toc.IsModified() && toc.Loaded()) toc.WriteToc(false);
  if (toc.ReleaseOnClose()) CloseToc(&toc);
}

}  // namespace tessel
