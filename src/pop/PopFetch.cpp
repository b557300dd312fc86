// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/Dialogs.h"
#include "app/Directories.h"
#include "app/FileOps.h"
#include "app/Host.h"
#include "app/Progress.h"
#include "file/BufferedFile.h"
#include "mime/AttachmentSyncBatch.h"
#include "pop/Intake.h"
#include "pop/Pop.h"
#include "pop/PopStrings.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "settings/WholeFile.h"
#include "store/Summary.h"
#include "store/TocDoc.h"

namespace tessel {
namespace {

// Beside the records: the message a check is storing.
constexpr std::string_view kJournalName = "lmos.jnl";
constexpr std::string_view kJournalStored = "stored";

std::string Text(int id) { return std::string(LoadString(id)); }

void RegisterPopDialogs() {
  RegisterDialogTemplate({kBadDecodeDialog, Text(popstr::BadDecodeCaption), Text(popstr::BadDecodeText),
                          {{kFirstOwnButton, Text(popstr::LeaveIt)},
                           {kFirstOwnButton + 1, Text(popstr::GetRidOfIt)},
                           {kFirstOwnButton + 2, Text(popstr::DownloadAsText)}},
                          false});
  RegisterDialogTemplate(
      {kNewMailDialog, Text(popstr::NewMailCaption), Text(popstr::NewMailText), {{kButtonOk, "OK"}}, false});
  RegisterDialogTemplate(
      {kNoNewMailDialog, Text(popstr::NoNewMailCaption), Text(popstr::NoNewMailText), {{kButtonOk, "OK"}}, false});
}

}  // namespace

CPOP::CPOP() { RegisterPopDialogs(); }

CPOP::~CPOP() { CloseJournal(); }

void CPOP::NoteStored(MessageRecord& record, bool uniqueIds, const IntakeResult& stored) {
  if (!stored.identity.empty()) {
    record.identity = RecordIdentity(stored.identity);
    if (!uniqueIds) record.hash = RecordHash(record.identity);
  }
  // The server hash lets the mailbox window ask for the rest of a message left on the server.
  for (CSummary* summary : stored.added) {
    summary->m_Hash = record.hash;
    if (firstNewIndex_ < 0 && summary->m_State == kStatusUnread) firstNewIndex_ = inToc_->IndexOf(summary);
  }
  if (!stored.added.empty()) inToc_->SetModifiedFlag();
  stored_ += int(stored.added.size());
}

// The message's text, attachments and summaries reach the disk first; then its record says it was fetched, so a
// check that is stopped at any point after this neither loses it nor stores it again.
bool CPOP::CommitStored(MessageRecord& record, const IntakeResult& stored, long size, int64_t start) {
  NoteStored(record, CurrentAccountRecord()->uniqueIds, stored);
  if (!AttachmentSyncBatch::SyncCurrent() || inFile_->Sync() != kFileOk || !inToc_->CommitAppended(stored.added) ||
      !WriteJournal(record.hash, start, true)) {
    stored_ -= int(stored.added.size());
    return false;
  }
  record.get = GetState::None;
  record.read = ReadState::Fetched;
  record.skip = size >= 0 ? SkipState::Whole : SkipState::Partial;
  return SaveRecords();
}

std::string CPOP::JournalPath() { return MailDirectory() + std::string(kJournalName); }

// The journal names the message being stored: its record's hash, where its text begins in In, and, once its
// text and summaries are on the disk, the word "stored". It is on the disk before the text, so a check stopped at
// any point is finished by the next one.
// Messages made durable together are named one line each, all "stored".
std::string CPOP::JournalLine(uint32_t hash, int64_t offset, bool stored) {
  return std::to_string(hash) + " " + std::to_string(offset) + (stored ? " " + std::string(kJournalStored) : "") +
         "\r\n";
}

bool CPOP::WriteJournal(uint32_t hash, int64_t offset, bool stored) {
  // Replaced whole, never rewritten in place: a journal cut short would name nothing.
  return !ReplaceFile(JournalPath(), JournalLine(hash, offset, stored), {.tempPath = JournalPath() + ".new"});
}

// Each further message of a batch adds where it begins. The line is not synced: the batch's first line is, and a
// line lost with the power can only make the next check keep a message and fetch it again, never lose one.
void CPOP::AppendJournal(uint32_t hash, int64_t offset) {
  const int fd = journalFd_ >= 0 ? journalFd_ : ::open(JournalPath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  const std::string line = JournalLine(hash, offset, false);
  if (::write(fd, line.data(), line.size()) < 0) {
  }
  if (fd != journalFd_) ::close(fd);
}

bool CPOP::StartJournal(uint32_t hash, int64_t offset) {
  CloseJournal();
  if (!WriteJournal(hash, offset, false)) return false;
  journalFd_ = ::open(JournalPath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  return true;
}

// Appended, not replaced: the lines before stay true, and one sync of the one file holds the lot.
bool CPOP::SealJournal(const std::string& lines) {
  if (journalFd_ < 0) return false;
  std::string_view rest = lines;
  while (!rest.empty()) {
    const ssize_t n = ::write(journalFd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(size_t(n));
  }
  return ::fdatasync(journalFd_) == 0;
}

void CPOP::CloseJournal() {
  if (journalFd_ >= 0) ::close(journalFd_);
  journalFd_ = -1;
}

// The journal of a pipelined fetch is one file for the whole check: each batch adds where its messages begin
// and, once they are on the disk, a line "stored" for each. The batch's seal also names where the next batch
// will begin, so that batch needs no sync of its own before its text is written.
bool CPOP::CommitBatch(Batch& batch) {
  if (!batch.open) return true;
  batch.open = false;
  bool held = AttachmentSyncBatch::SyncCurrent() && inFile_->Sync() == kFileOk && inToc_->CommitAppended(batch.added);
  const bool sealing = held;
  if (held) {
    const int64_t next = inFile_->Seek(0, kSeekEnd);
    if (next < 0 || !SealJournal(batch.journal + JournalLine(0, next, false))) {
      // Without its open journal, the batch is named stored by a journal written whole.
      CloseJournal();
      held = !ReplaceFile(JournalPath(), batch.journal, {.tempPath = JournalPath() + ".new"});
    }
  }
  held = held && SaveRecords();
  // What follows takes the batch out of the mailbox again, so the journal must no longer call any of it stored.
  if (!held && sealing && !StartJournal(0, batch.start)) DeleteFile(JournalPath());
  if (!held) {
    for (auto& [record, before] : batch.records) *record = before;
    stored_ -= int(batch.added.size());
    IntakeResult all;
    all.added = batch.added;
    DropFailedMessage(all, batch.start, batch.oldCount, batch.oldTotal, batch.oldUsed, batch.oldUnused);
  }
  batch = Batch{};
  return held;
}

// A check stopped while it stored a message is finished here. Stored whole (its text and summaries on the disk),
// only its record was not saved: the record says fetched. Otherwise what it left at the journal's offset (a piece
// of text, with a summary when a rebuilt table took it for a message) is removed, and it is fetched again; but
// anything another program stored after it stays, so nothing but the piece is ever removed.
void CPOP::RecoverInterruptedMessage(CTocDoc& in, AccountRecord& account) {
  const std::optional<std::string> journal = ReadWholeFile(JournalPath());
  if (!journal) return;
  // One line per message. Messages made durable are "stored"; the lines after the last of those (a message in
  // flight, or a batch of them) name where the text not yet made durable begins.
  std::vector<uint32_t> stored;
  std::vector<int64_t> starts;  // where the messages of a batch not yet made durable begin
  for (size_t at = 0; at < journal->size();) {
    size_t end = std::min(journal->find('\n', at), journal->size());
    const std::string line = journal->substr(at, end - at);
    at = end + 1;
    char word[16] = {};
    unsigned long lineHash = 0;
    long long lineOffset = -1;
    const int got = std::sscanf(line.c_str(), "%lu %lld %15s", &lineHash, &lineOffset, word);
    if (got <= 0) continue;
    if (got == 3 && std::string_view(word) == kJournalStored) {
      stored.push_back(uint32_t(lineHash));
      starts.clear();
    } else if (got >= 2 && lineOffset >= 0) {
      starts.push_back(lineOffset);
    }
  }
  if (!stored.empty()) {
    for (auto& record : account.messages) {
      if (std::find(stored.begin(), stored.end(), record.hash) == stored.end() ||
          record.read != ReadState::NotFetched)
        continue;
      record.read = ReadState::Fetched;
      record.get = GetState::None;
      record.skip = SkipState::Whole;
    }
    SaveRecords();
  }
  if (!starts.empty()) {
    const int64_t offset = starts.front();
    std::vector<CSummary*> after;
    for (const auto& summary : in.Summaries())
      if (summary->m_Offset >= offset) after.push_back(summary.get());
    // A rebuilt table may have taken the stopped batch's messages (and the piece of the last) for messages.
    const bool onlyThePiece = std::all_of(after.begin(), after.end(), [&](const CSummary* summary) {
      return std::find(starts.begin(), starts.end(), summary->m_Offset) != starts.end();
    });
    if (onlyThePiece && in.TotalSpace() >= offset &&
        ::truncate(in.MBFilename().c_str(), static_cast<off_t>(offset)) == 0) {
      for (CSummary* piece : after) in.DeleteSummary(piece);
      in.SetSpace(offset, in.UsedSpace(), in.UsedSpace() != offset);
      if (!after.empty()) in.WriteToc(false);
    }
  }
  DeleteFile(JournalPath());
}

// A message that could not be stored whole leaves nothing behind: no summary and no piece of its text.
void CPOP::DropFailedMessage(const IntakeResult& stored, int64_t start, int oldCount, int64_t oldTotal,
                             int64_t oldUsed, bool oldUnused) {
  if (!stored.added.empty() || inToc_->NumSums() > oldCount) {
    while (inToc_->NumSums() > oldCount) inToc_->DeleteSummary(inToc_->GetSummary(inToc_->NumSums() - 1));
    inToc_->SetSpace(oldTotal, oldUsed, oldUnused);
  }
  if (start >= 0) inFile_->Truncate(start);
}

int CPOP::FetchLoop() {
  AccountRecord* account = CurrentAccountRecord();
  if (!account) return 0;
  newMail_ = 0;
  if (FileAccess(JournalPath(), false))
    if (CTocDoc* stopped = GetInToc()) RecoverInterruptedMessage(*stopped, *account);
  int count = 0;
  for (int n = account->NextToFetch(true); n >= 0; n = account->NextToFetch(false)) ++count;
  if (count == 0) return 1;
  CTocDoc* in = GetInToc();
  if (!in) return 0;
  // Each message's summaries are added to the table on the disk in place, so it must hold the list as it is now
  // (and this list must hold what another program wrote since).
  if (!in->RefreshFromDisk() || (in->IsModified() && !in->WriteToc(false))) return 0;
  BufferedFile file(kBulkBufferSize);
  if (file.Open(in->MBFilename(), kOpenReadWrite | kOpenCreate | kOpenAppend) < 0) return 0;
  inFile_ = &file;
  inToc_ = in;
  // The attachments of the messages stored are synced with the messages' text, a commit at a time.
  AttachmentSyncBatch attachments;
  in->SetRedraw(false);
  ProgressSetCounter(LoadString(popstr::MessagesLeft), count);
  int result = 1;
  // A server that takes commands ahead gets them in windows; the sizes come in one listing first. Without it
  // (or when the listing leaves out a message to fetch) each command waits for the reply to the one before.
  std::vector<long> sizes;
  bool ahead = count >= 2 && Pipelines() && ListSizes(sizes);
  for (int n = account->NextToFetch(true); ahead && n >= 0; n = account->NextToFetch(false))
    ahead = n < int(sizes.size()) && sizes[size_t(n)] >= 0;
  result = ahead ? FetchPipelined(*account, sizes) : FetchSerial(*account);
  file.Close();
  inFile_ = nullptr;
  in->SetRedraw(true);
  if (in->IsModified()) in->WriteToc(false);
  CloseJournal();
  DeleteFile(JournalPath());
  return result;
}

void CPOP::NewMailNotice(CTocDoc* in, bool gotNewMail, int flags) {
  Host& host = CurrentHost();
  if (newMail_ == 1) {
    if (!in) in = GetInToc();
    if (gotNewMail && GetIniShort(setting::OpenInMailbox) && in)
      host.OpenWindow({WindowKind::Mailbox, in->MBFilename(), firstNewIndex_});
    if (GetIniShort(setting::Sound)) {
      std::string sound = GetIniText(setting::NewMailSound);
      if (!sound.empty() && sound.find('/') == std::string::npos) sound = MailDirectory() + sound;
      host.PlaySound(!sound.empty() && FileAccess(sound, false) ? sound : std::string());
    }
    if (GetIniShort(setting::Alert)) MessageDialog(kNewMailDialog);
  } else if (!(flags & ActAutomatic) && GetIniShort(setting::Alert)) {
    ProgressEnd();
    MessageDialog(kNoNewMailDialog);
  }
}

}  // namespace tessel
