// SPDX-License-Identifier: MIT
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/Directories.h"
#include "app/Dialogs.h"
#include "app/Host.h"
#include "app/Progress.h"
#include "pop/Pop.h"
#include "pop/PopStrings.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Keeps the saved records of an account's messages in step with the server, and deletes there what
// the settings let go. LookForMail lists the mailbox by unique id and merges the list into the
// records. Where the server gives no unique ids, ChooseMessages checks the records by position
// and, if they no longer fit, rebuilds them from the headers. DeletePass then picks the records to
// delete and sends the commands. They share records_, which CurrentAccountRecord reloads when the
// file has changed, and ChooseMessages relies on the uniqueIds flag that LookForMail clears.
constexpr std::string_view kRecordFileName = "lmos.dat";
constexpr int kIdentityLineSize = 512;
// As a threshold this makes no record old: no unsigned time is below 0.
constexpr uint32_t kNeverDelete = 0;
// The largest signed 32-bit value, so as a threshold it makes a record with any earlier time old.
constexpr uint32_t kDeleteEverything = 2147483647u;
constexpr int64_t kSecondsPerDay = 86400;

// Only blanks change, so "5 May" becomes "5-May"; a tab stays as it is.
std::string WithDashes(std::string_view text) {
  std::string result(text);
  std::replace(result.begin(), result.end(), ' ', '-');
  return result;
}

// Drops everything from the first line end on, then blanks and tabs at both ends. The result
// points into the caller's buffer and holds only until the next line is read into it.
std::string_view TrimmedToCr(std::string_view text) {
  text = text.substr(0, text.find_first_of("\r\n"));
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The line must end in a null character; one shorter than the prefix does not match, and an empty
// prefix matches every line.
bool StartsNoCase(const char* line, std::string_view prefix) {
  return strncasecmp(line, prefix.data(), prefix.size()) == 0;
}

}  // namespace

int64_t CPOP::RecordNow() const { return RecordClock(CurrentHost().Now()); }

// The pointer leads into records_ and is never null. A failed load is not reported here.
AccountRecord* CPOP::CurrentAccountRecord() {
  // Another process that held the mail directory since may have changed the records.
  if (!recordsLoaded_ || StampOf(MailDirectory() + std::string(kRecordFileName)) != recordsStamp_) LoadRecords();
  std::string name = GetIniText(setting::POPAccount);
  return &records_.Account(name.empty() ? kNoAccountName : std::string_view(name));
}

bool CPOP::LoadRecords() {
  // Set before the outcome is known, so a file that can't be loaded is not tried again at every
  // call, only when its stamp changes.
  recordsLoaded_ = true;
  const std::string path = MailDirectory() + std::string(kRecordFileName);
  // Taken before the file is read: if another process writes in between, the stamp is already out
  // of date and the next call loads again.
  recordsStamp_ = StampOf(path);
  return records_.Load(path);
}

bool CPOP::SaveRecords() {
  const std::string path = MailDirectory() + std::string(kRecordFileName);
  const bool saved = records_.Save(path);
  // Without the new stamp our own write would look like another process's change and force a
  // reload.
  if (saved) recordsStamp_ = StampOf(path);
  return saved;
}

void CPOP::PurgeDeleted() {
  if (AccountRecord* account = CurrentAccountRecord()) account->PurgeDeleted();
}

// Reads the lines that follow an accepted UIDL. On false the list may be partly filled, and
// LookForMail then leaves the records unmerged.
bool CPOP::ListWithUidl(std::vector<MessageRecord>& list) {
  ProgressSetMessage(LoadString(popstr::CollectingUidl));
  ProgressBar(0, {}, messageCount_);
  int64_t now = RecordNow();
  std::vector<char> line(kUidlLineSize);
  // One line per message STAT counted, and a margin for mail that arrived since.
  int lines = messageCount_ + kReplyLineLimit;
  ReplyLimit limit(lines, size_t(lines) * kUidlLineSize);
  for (;;) {
    int n = GetDataLine(line.data(), kUidlLineSize);
    if (n < 0) return false;
    if (n == 0) return true;
    if (!limit.Take(size_t(n))) {
      if (NetConnection* net = CurrentConnection()) net->ReportLongReply("UIDL", lines, size_t(lines) * kUidlLineSize);
      return false;
    }
    // RFC 1939, section 7: "n unique-id", the id made of printable characters without blanks.
    char* end = nullptr;
    // A line without digits gives 0 and is passed over below.
    long number = std::strtol(line.data(), &end, 10);
    std::string_view rest = TrimmedToCr(end);
    // With "3 abc x" the number is 3 and the id "abc". An id without a blank after it is cut at
    // kIdLimit, since find then gives the largest value.
    std::string_view uid = rest.substr(0, std::min(rest.find(' '), kIdLimit));
    if (number <= 0 || uid.empty()) continue;
    list.push_back(NewRecord(int(number), uid, kUndefined, now));
    ProgressStep(1);
  }
}

// Returns 0 only when the connection is gone; a refused or incomplete listing still gives 1, with
// the records left unmerged.
int CPOP::LookForMail() {
  ProgressSetMessage(LoadString(popstr::LookingForMail));
  AccountRecord* account = CurrentAccountRecord();
  std::vector<MessageRecord> fresh;
  // An empty server needs no listing: its list is empty, and built without unique ids.
  bool haveList = messageCount_ <= 0;
  bool uniqueIds = false;
  if (messageCount_ > 0) {
    std::string reply;
    uniqueIds = SendCommand(LoadString(popstr::Uidl), {}, &reply, kReplyLineSize, false) > 0;
    if (uniqueIds) haveList = ListWithUidl(fresh);
    NetConnection* net = CurrentConnection();
    // Leaves before the merge and the save, so a lost connection can't pass for an emptied
    // mailbox.
    if (!net || net->IsBroken()) return 0;
    // Whether the server gives unique ids is learnt again at every check.
    if (!uniqueIds) account->uniqueIds = false;
  }
  if (haveList) account->Merge(std::move(fresh), uniqueIds);
  SaveRecords();
  return 1;
}

// Joins the Message-ID and the date of a Received field into one text, from which RecordIdentity
// and RecordHash make the pair. A hash of 0 tells the caller that no identity was found.
std::pair<std::string, uint32_t> CPOP::IdentityByHeaders(int n) {
  std::pair<std::string, uint32_t> none{std::string(kNoIdentity), 0};
  if (n < 1 || n > messageCount_) return none;
  std::string reply;
  if (SendCommand(LoadString(popstr::Top), FormatString(popstr::TopOneLine, n), &reply, kIdentityLineSize) < 0)
    return none;
  std::string_view received = LoadString(popstr::ReceivedField);
  std::string_view messageIdField = LoadString(popstr::MessageIdField);
  std::string date, messageId;
  bool receivedWithoutComma = false, inHeader = true;
  char line[kIdentityLineSize];
  for (;;) {
    int length = GetDataLine(line, sizeof line);
    if (length <= 0) break;
    // The body lines are still read to the end of the reply, or they would be taken for the answer
    // to the next command.
    if (!inHeader) continue;
    if (std::strcmp(line, "\r\n") == 0) {
      inHeader = false;
      continue;
    }
    if (date.empty()) {
      bool continuation = receivedWithoutComma && (line[0] == ' ' || line[0] == '\t');
      if (StartsNoCase(line, received) || continuation) {
        // What follows the first comma counts as the date: "a, b c" gives "b-c".
        const char* comma = std::strchr(line, ',');
        if (comma)
          date = WithDashes(TrimmedToCr(comma + 1));
        else
          receivedWithoutComma = true;
      }
    }
    if (messageId.empty() && StartsNoCase(line, messageIdField)) {
      std::string_view text(line);
      size_t open = text.find('<');
      if (open != std::string_view::npos) {
        size_t close = text.find('>', open);
        // An id without its closing bracket runs to the end of the line.
        std::string_view id = close == std::string_view::npos ? TrimmedToCr(text.substr(open))
                                                               : text.substr(open, close - open + 1);
        messageId = WithDashes(id);
      }
    }
  }
  // Both parts are needed; one alone gives no identity.
  if (date.empty() || messageId.empty()) return none;
  std::string identity = RecordIdentity(messageId + "-" + date);
  return {identity, RecordHash(identity)};
}

// Costs one TOP command per message, so ChooseMessages calls it only when the saved positions no
// longer fit.
bool CPOP::ListFromHeaders(std::vector<MessageRecord>& list) {
  ProgressSetMessage(LoadString(popstr::CollectingHeaders));
  ProgressBar(0, {}, messageCount_);
  int64_t now = RecordNow();
  for (int n = 1; n <= messageCount_; ++n) {
    auto [identity, hash] = IdentityByHeaders(n);
    NetConnection* net = CurrentConnection();
    // An empty identity can also come from a lost connection; this check keeps a broken listing
    // from being merged as a complete one.
    if (!net || net->IsBroken()) return false;
    ProgressStep(1);
    // A message without an identity gets no record, so the numbers in the list may have gaps.
    if (hash == 0) continue;
    MessageRecord record = NewRecord(n, kUndefined, identity, now);
    record.hash = hash;
    list.push_back(std::move(record));
  }
  return true;
}

// Tells whether the saved records still match the server's numbering, by comparing the last record
// with a known identity. With five records, two earlier ones marked Deleted and the fifth known,
// message 3 is tried first: a match means the deletions took effect. Otherwise message 5 is tried:
// a match means they did not.
bool CPOP::PositionCheck() {
  AccountRecord* account = CurrentAccountRecord();
  auto& saved = account->messages;
  if (saved.empty()) return true;
  int deleted = int(std::count_if(saved.begin(), saved.end(),
                                  [](const MessageRecord& r) { return r.deleteState == DeleteState::Deleted; }));
  auto known =
      std::find_if(saved.rbegin(), saved.rend(), [](const MessageRecord& r) { return r.identity != kUndefined; });
  // Without any identity there is nothing to compare, so the caller has to rebuild.
  if (known == saved.rend()) return false;
  std::string identity = known->identity;
  // The distance to rend is the record's position counted from 1, which is taken as its message
  // number.
  int m = int(saved.rend() - known);
  if (IdentityByHeaders(m - deleted).first == identity) {
    account->PurgeDeleted();
    return true;
  }
  if (deleted != 0 && IdentityByHeaders(m).first == identity) {
    // The server still holds these messages, so they are marked for DeletePass to delete again.
    for (auto& record : saved)
      if (record.deleteState == DeleteState::Deleted) record.deleteState = DeleteState::Delete;
    return true;
  }
  return false;
}

int CPOP::ChooseMessages(int first) {
  AccountRecord* account = CurrentAccountRecord();
  if (!account) return 0;
  bool leave = GetIniShort(setting::LeaveMailOnServer) != 0;
  if (!account->uniqueIds) {
    bool rebuilt = false;
    // The order of the tests matters: PositionCheck sends commands and may change the records, so
    // it runs last and only when needed.
    if (first <= messageCount_ && (leave || FetchMode() == 1) && !PositionCheck()) {
      std::vector<MessageRecord> list;
      if (!ListFromHeaders(list)) return 0;
      account->Merge(std::move(list), false);
      rebuilt = true;
    }
    if (!rebuilt) {
      // Messages beyond the saved records arrived since the last check.
      int64_t now = RecordNow();
      int known = int(account->messages.size());
      // With three saved records and five messages on the server, records 4 and 5 are added.
      for (int n = known + 1; n <= messageCount_; ++n) {
        MessageRecord record = NewRecord(n, kUndefined, kUndefined, now);
        // There is no id or header to hash yet, so the message number stands in.
        record.hash = RecordHash(std::to_string(n));
        account->Insert(std::move(record));
      }
    }
  }
  account->MarkReadBefore(first, !leave);
  return 1;
}

// Marks a message Deleted only when the server accepts the command; a refused one keeps its state
// and can be tried at the next pass.
int CPOP::DeletePass() {
  AccountRecord* account = CurrentAccountRecord();
  if (!account) return 0;
  uint32_t threshold = kNeverDelete;
  int64_t current = 0;
  int days = GetIniShort(setting::LeaveOnServerDays);
  if (!GetIniShort(setting::LeaveMailOnServer)) {
    threshold = kDeleteEverything;
    current = kDeleteEverything;
  } else if (GetIniShort(setting::DeleteMailFromServer) && days > 0) {
    // Record times and the current time are both on the record clock, so the age needs no zone correction.
    current = RecordNow();
    // With a current time of 1000000 and 7 days the threshold is 1000000 - 604800 = 395200.
    // Clamping at 0 matters: a negative value would become a huge unsigned one and make nearly
    // every record old.
    threshold = uint32_t(std::max<int64_t>(0, current - days * kSecondsPerDay));
  }
  if (!account->messages.empty()) {
    ProgressSetMessage(LoadString(popstr::CheckingRemove));
    ProgressBar(0, {}, int64_t(account->messages.size()));
    // These pointers lead into account->messages, so nothing may be added to or removed from it
    // until the commands are answered.
    std::vector<MessageRecord*> doomed;
    for (auto& record : account->messages) {
      if (record.deleteState == DeleteState::Deleted) continue;
      char* end = nullptr;
      unsigned long time = std::strtoul(record.time.c_str(), &end, 10);
      // The whole text must be a number; an empty or malformed time never makes a record old.
      bool dated = end != record.time.c_str() && *end == '\0';
      // Age alone does not remove a partly fetched message or one whose save is 0; an explicit
      // Delete mark does.
      bool old = dated && uint32_t(time) < threshold && record.skip != SkipState::Partial && record.save != 0;
      if (record.deleteState == DeleteState::Delete || old) doomed.push_back(&record);
    }
    // Every message here was stored by an earlier check (or marked by the user), so the commands may go ahead.
    const bool ahead = doomed.size() >= 2 && Pipelines();
    if (ahead) DeletePipelined(doomed);
    ProgressStep(int64_t(account->messages.size()));
    for (size_t i = 0; !ahead && i < doomed.size(); ++i) {
      MessageRecord& record = *doomed[i];
      std::string reply;
      int deleted = SendCommand(LoadString(popstr::Dele), std::to_string(record.number), &reply, kTopReplySize);
      if (deleted > 0) record.deleteState = DeleteState::Deleted;
      if (deleted == kNetCancelled) break;
    }
  }
  account->checkTime = std::to_string(current);
  // Saved after a cancelled pass too, so the deletions already accepted are not forgotten.
  SaveRecords();
  return 1;
}

}  // namespace tessel
