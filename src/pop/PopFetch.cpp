// SPDX-License-Identifier: MIT
#include <algorithm>
#include <unordered_set>

#include "app/Dialogs.h"
#include "app/Directories.h"
#include "app/FileOps.h"
#include "app/Host.h"
#include "app/Progress.h"
#include "file/BufferedFile.h"
#include "pop/Intake.h"
#include "pop/Pop.h"
#include "pop/PopStrings.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/Summary.h"
#include "store/TocDoc.h"

namespace tessel {
namespace {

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

CPOP::~CPOP() = default;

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
bool CPOP::CommitStored(MessageRecord& record, const IntakeResult& stored, long size) {
  NoteStored(record, CurrentAccountRecord()->uniqueIds, stored);
  if (inFile_->Sync() != kFileOk || !inToc_->CommitAppended(stored.added)) {
    stored_ -= int(stored.added.size());
    return false;
  }
  record.get = GetState::None;
  record.read = ReadState::Fetched;
  record.skip = size >= 0 ? SkipState::Whole : SkipState::Partial;
  return SaveRecords();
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
  int count = 0;
  for (int n = account->NextToFetch(true); n >= 0; n = account->NextToFetch(false)) ++count;
  if (count == 0) return 1;
  CTocDoc* in = GetInToc();
  if (!in) return 0;
  // Each message's summaries are added to the table on the disk in place, so it must hold the list as it is now.
  if (in->IsModified() && !in->WriteToc(false)) return 0;
  BufferedFile file(kBulkBufferSize);
  if (file.Open(in->MBFilename(), kOpenReadWrite | kOpenCreate | kOpenAppend) < 0) return 0;
  inFile_ = &file;
  inToc_ = in;
  in->SetRedraw(false);
  ProgressSetCounter(LoadString(popstr::MessagesLeft), count);
  // A check stopped between storing a message and saving its record left the message in In with the record's
  // hash on its summaries: it is taken as fetched, not stored twice.
  std::unordered_set<uint32_t> storedHashes;
  for (const auto& summary : in->Summaries())
    if (summary->m_Hash != 0) storedHashes.insert(summary->m_Hash);
  int result = 1;
  for (int n = account->NextToFetch(true); n >= 0; n = account->NextToFetch(false)) {
    if (MessageRecord* known = account->Find(n);
        known && known->read == ReadState::NotFetched && storedHashes.count(known->hash)) {
      known->read = ReadState::Fetched;
      known->get = GetState::None;
      known->skip = SkipState::Whole;
      SaveRecords();
      ProgressCountDown();
      continue;
    }
    int fetched = FetchMessage(n);
    if (fetched < 0) {
      result = 0;
      break;
    }
    MessageRecord* record = account->Find(n);
    record->get = GetState::None;
    if (fetched > 0) {
      newMail_ = 1;
      record->read = ReadState::Fetched;
      record->skip = CurrentMessageSize() >= 0 ? SkipState::Whole : SkipState::Partial;
    }
    ProgressCountDown();
  }
  file.Close();
  inFile_ = nullptr;
  in->SetRedraw(true);
  if (in->IsModified()) in->WriteToc(false);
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
