// SPDX-License-Identifier: MIT
#include "pop/ServerRecords.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "settings/WholeFile.h"

namespace tessel {
namespace {

// Reads the record file into one list of message records for an account, writes it back, and
// updates the records around a mail check. Load hands the file's text to Parse, and Save writes
// what Format gives, so those two must agree on the words and the field order. Merge joins a new
// server listing to the saved records by hash, which is why RecordHash has to give the same value
// from run to run. ChosenMessages and NextToFetch then pick message numbers by the same test, and
// RecordAction tells how much of a message to fetch. The marks are enums with the values -1, 0 and
// 1.
constexpr uint32_t kHashModulus = 2147483629u;  // 0x7FFFFFED
constexpr size_t kMaxRecordLine = 4000;
constexpr size_t kRecordFields = 9;
constexpr std::string_view kVersionLine = "Version 1.5.2";
constexpr std::string_view kAccountStart = "#POPSTART";
constexpr std::string_view kAccountEnd = "#POPEND";
constexpr std::string_view kNoMessages = "NoMessages";
constexpr std::string_view kFileEnd = "This be the absolute end !";
constexpr std::string_view kNoHash = "noHash";
constexpr std::string_view kCrLf = "\r\n";

// The views point into text, which has to outlive them. A newline at the very end adds no empty
// line: "a\r\nb\n" gives "a" and "b". What goes past kMaxRecordLine in a line is dropped.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line.substr(0, kMaxRecordLine));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A run of blanks counts as one separator, so no field is empty. The fields have no escape for a
// blank, which is why RecordIdentity replaces blanks in the text it makes.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

// The three-state marks: a word of the mark's own length is 1 when it begins with "N" and -1 otherwise
// ("Ndel"/"delS"); the short word ("del") is 0.
int8_t ReadMark(std::string_view word, size_t markLength) {
  // The length is compared first, so front() is not reached for an empty word while markLength is
  // above zero.
  if (word.size() != markLength) return 0;
  return word.front() == 'N' ? 1 : -1;
}

int8_t ReadFlag(std::string_view word) { return !word.empty() && word.front() == 'N' ? 1 : 0; }

// ReadMark tells these words apart by length and first letter, so the words for 1 and -1 must have
// the same length and the word for 0 another. The same holds for SkipWord and ReadWord.
const char* DeleteWord(DeleteState s) {
  return s == DeleteState::Keep ? "Ndel" : s == DeleteState::Delete ? "del" : "delS";
}
const char* SkipWord(SkipState s) {
  return s == SkipState::Whole ? "Nskip" : s == SkipState::Partial ? "skip" : "skipP";
}
const char* ReadWord(ReadState s) {
  return s == ReadState::NotFetched ? "Nread" : s == ReadState::Fetched ? "read" : "readP";
}

// Takes digits alone, and leaves hash untouched when it returns false.
bool ParseHash(std::string_view field, uint32_t& hash) {
  uint64_t value = 0;
  if (field.empty()) return false;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint64_t(c - '0');
    // Checking after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow however long the field is. "4294967295" passes and "4294967296"
    // does not.
    if (value > UINT32_MAX) return false;
  }
  hash = uint32_t(value);
  return true;
}

// Record lines whose fourth field is "delete" or "noDelete" come from an older program: each of the five
// words is 1 when it names the state and 0 otherwise.
bool ParseOldFormMarks(const std::vector<std::string_view>& f, MessageRecord& record) {
  // Returns before anything is written to record, so the caller can go on to read the same fields
  // in the newer form.
  if (f[3] != "delete" && f[3] != "noDelete") return false;
  record.deleteState = f[3] == "delete" ? DeleteState::Keep : DeleteState::Delete;
  record.skip = f[4] == "skipped" ? SkipState::Whole : SkipState::Partial;
  record.save = f[5] == "save" ? 1 : 0;
  record.read = f[6] == "read" ? ReadState::NotFetched : ReadState::Fetched;
  record.get = f[7] == "get" ? GetState::None : GetState::Asked;
  return true;
}

// Fields after the ninth are ignored. The number stays 0 here, because it is not stored; Parse
// sets it from the position in the list.
bool ParseRecordLine(std::string_view line, MessageRecord& record) {
  auto f = SplitFields(line);
  if (f.size() < kRecordFields) return false;
  record.uid = f[0];
  record.identity = f[1];
  record.time = f[2];
  if (!ParseOldFormMarks(f, record)) {
    // The casts work because ReadMark's 1, 0 and -1 are the enum values themselves. "Ndel skip
    // Nsave read get" gives Keep, Partial, 1, Fetched and Asked.
    record.deleteState = DeleteState(ReadMark(f[3], 4));
    record.skip = SkipState(ReadMark(f[4], 5));
    record.save = ReadFlag(f[5]);
    record.read = ReadState(ReadMark(f[6], 5));
    record.get = ReadFlag(f[7]) ? GetState::None : GetState::Asked;
  }
  // A hash that is "noHash", not a number or too large is computed from the uid, as NewRecord does
  // for a message with a known uid.
  if (f[8] == kNoHash || !ParseHash(f[8], record.hash)) record.hash = RecordHash(record.uid);
  return true;
}

// "#POPSTART <joe> " gives "joe". Without "<" the result is empty; without ">" it is the rest of
// the line.
std::string_view BetweenBrackets(std::string_view line) {
  size_t open = line.find('<');
  if (open == std::string_view::npos) return {};
  size_t close = line.find('>', open + 1);
  return line.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
}

}  // namespace

std::string RecordIdentity(std::string_view text) {
  std::string identity(text.substr(0, kIdLimit));
  std::replace(identity.begin(), identity.end(), ' ', '-');
  return identity;
}

// The text is read as one long binary number, highest bit first, keeping just the remainder. "A"
// is 65 and gives 66; an empty text gives 1. The results run from 1 to the modulus, so 0 does not
// occur.
uint32_t RecordHash(std::string_view text) {
  uint32_t n = 0;
  for (unsigned char byte : text) {
    for (int bit = 7; bit >= 0; --bit) {
      // n is below the modulus, which is below 2^31, so doubling fits in 32 bits and a single
      // subtraction brings it back into range.
      n *= 2;
      if (n >= kHashModulus) n -= kHashModulus;
      n += (byte >> bit) & 1;
      if (n >= kHashModulus) n -= kHashModulus;
    }
  }
  return n + 1;
}

int64_t RecordClock(int64_t utcSeconds) {
  // tzset fills in ::timezone, so it has to run first. The offset counts seconds west of UTC: one
  // hour east is -3600, and 1000 becomes 4600.
  tzset();
  return utcSeconds - ::timezone;
}

MessageRecord NewRecord(int number, std::string_view uid, std::string_view identity, int64_t now) {
  MessageRecord record;
  record.number = number;
  record.uid = uid;
  record.identity = identity;
  record.time = std::to_string(now);
  // Without a uid the identity is the one thing that tells messages apart. Merge relies on the
  // same choice being made at the next listing.
  record.hash = RecordHash(uid == kUndefined ? identity : uid);
  return record;
}

// A fetched message is fetched again when just its first lines came and the user asked for the
// rest. The threshold itself still counts as small: with 40000, a size of 40000 is fetched whole
// and 40001 gives FirstLines. ReadBefore is not sorted out here; IsChosen does that.
FetchAction RecordAction(const MessageRecord& record, long size, bool skipBigMessages, long bigMessageThreshold) {
  if (record.read == ReadState::Fetched)
    return record.skip == SkipState::Partial && record.get == GetState::Asked ? FetchAction::WholeAsked
                                                                               : FetchAction::Nothing;
  if (skipBigMessages && size > bigMessageThreshold) return FetchAction::FirstLines;
  return FetchAction::Whole;
}

MessageRecord* AccountRecord::Find(int number) {
  // The records are numbered 1, 2, ... in order, so the n-th is nearly always message n.
  if (number >= 1 && size_t(number) <= messages.size() && messages[size_t(number) - 1].number == number)
    return &messages[size_t(number) - 1];
  // Needed when numbers have gaps: with records 1 and 3, message 3 sits at index 1.
  for (auto& record : messages)
    if (record.number == number) return &record;
  return nullptr;
}

void AccountRecord::Insert(MessageRecord record) {
  auto at = std::lower_bound(messages.begin(), messages.end(), record.number,
                             [](const MessageRecord& r, int number) { return r.number < number; });
  messages.insert(at, std::move(record));
}

// Records 1, 2, 3 with 2 deleted become 1 and 2. Those still waiting as Delete stay. Positions
// shift, so a walk with NextToFetch has to be restarted afterwards.
void AccountRecord::PurgeDeleted() {
  std::erase_if(messages, [](const MessageRecord& r) { return r.deleteState == DeleteState::Deleted; });
  int number = 0;
  for (auto& record : messages) record.number = ++number;
}

void AccountRecord::Merge(std::vector<MessageRecord> fresh, bool freshUniqueIds) {
  // The pointers lead into messages, which must therefore stay unchanged until the loop is done.
  // When two saved records share a hash, emplace keeps the first.
  std::unordered_map<uint32_t, const MessageRecord*> saved;
  for (const auto& record : messages) saved.emplace(record.hash, &record);
  for (auto& record : fresh) {
    auto found = saved.find(record.hash);
    if (found == saved.end()) continue;
    const MessageRecord& old = *found->second;
    record.time = old.time;
    record.skip = old.skip;
    record.save = old.save;
    record.read = old.read;
    record.get = old.get;
    record.identity = old.identity;
    // A DELE that QUIT never confirmed did not happen: the message is still there and is deleted again.
    record.deleteState = old.deleteState == DeleteState::Deleted ? DeleteState::Delete : old.deleteState;
  }
  // Saved records without a match in the new listing are dropped here. Number, uid and hash are
  // those of the new listing.
  messages = std::move(fresh);
  uniqueIds = freshUniqueIds;
}

void AccountRecord::MarkReadBefore(int first, bool deleteThem) {
  for (auto& record : messages) {
    if (record.number < 1 || record.number >= first) continue;
    // get stays Asked here, so IsChosen must look at ReadBefore before it looks at get.
    if (record.get == GetState::Asked) {
      record.read = ReadState::ReadBefore;
    } else if (record.skip == SkipState::Partial) {
      record.read = ReadState::ReadBefore;
      record.get = GetState::Marked;
    }
    if (deleteThem) record.deleteState = DeleteState::Delete;
  }
}

namespace {

bool IsChosen(const MessageRecord& record) {
  return record.read != ReadState::ReadBefore &&
         (record.read == ReadState::NotFetched || record.get == GetState::Asked);
}

}  // namespace

std::vector<int> AccountRecord::ChosenMessages() const {
  std::vector<int> chosen;
  for (const auto& record : messages)
    if (IsChosen(record)) chosen.push_back(record.number);
  return chosen;
}

// walk_ moves past a record before it is tested, so the next call goes on behind the one returned.
// After -1 the walk stays at its end until restart, or until records are added.
int AccountRecord::NextToFetch(bool restart) {
  if (restart) walk_ = 0;
  while (walk_ < messages.size()) {
    const MessageRecord& record = messages[walk_++];
    if (IsChosen(record)) return record.number;
  }
  return -1;
}

void RecordFile::Parse(std::string_view text) {
  accounts.clear();
  auto lines = SplitLines(text);
  size_t i = 0;
  while (i < lines.size()) {
    // The version line and the closing line have no start mark, so they are passed over here, as
    // is the end mark at which the inner loop stops.
    if (lines[i].find(kAccountStart) == std::string_view::npos) {
      ++i;
      continue;
    }
    AccountRecord account;
    account.name = BetweenBrackets(lines[i]);
    ++i;
    if (i < lines.size()) account.checkTime = lines[i++];
    if (i < lines.size()) ++i;  // the unique-ids flag is derived again at every check
    // After a line that is no record, the rest of this account is skipped up to its end mark; the
    // records before it are kept.
    bool listEnded = false;
    for (; i < lines.size() && lines[i].find(kAccountEnd) == std::string_view::npos; ++i) {
      if (listEnded || lines[i].find(kNoMessages) != std::string_view::npos) continue;
      MessageRecord record;
      if (ParseRecordLine(lines[i], record))
        account.messages.push_back(std::move(record));
      else
        listEnded = true;
    }
    // Records of deletions that QUIT never confirmed stay: the next listing still shows those messages, and
    // they must be deleted again rather than fetched again.
    int number = 0;
    for (auto& record : account.messages) record.number = ++number;
    accounts.push_back(std::move(account));
  }
}

// The order of the words is the order in which ParseRecordLine indexes its fields. An account
// without messages gets the kNoMessages line, which Parse skips.
std::string RecordFile::Format() const {
  std::ostringstream out;
  out << kVersionLine << kCrLf;
  for (const auto& account : accounts) {
    out << kAccountStart << " <" << account.name << "> " << kCrLf << account.checkTime << kCrLf
        << (account.uniqueIds ? 1 : 0) << kCrLf;
    if (account.messages.empty()) out << kNoMessages << kCrLf;
    for (const auto& r : account.messages)
      out << r.uid << ' ' << r.identity << ' ' << r.time << ' ' << DeleteWord(r.deleteState) << ' '
          << SkipWord(r.skip) << ' ' << (r.save ? "Nsave" : "save") << ' ' << ReadWord(r.read) << ' '
          << (r.get == GetState::None ? "Nget" : "get") << ' ' << r.hash << kCrLf;
    out << kAccountEnd << kCrLf;
  }
  out << kCrLf << kFileEnd << kCrLf;
  return out.str();
}

bool RecordFile::Load(const std::string& path) {
  accounts.clear();
  std::ifstream in(path, std::ios::binary);
  // A missing file is the normal first run and counts as success with no accounts.
  if (!in) return errno == ENOENT;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  Parse(text.str());
  return true;
}

bool RecordFile::Save(const std::string& path) const {
  std::string temp = path;
  size_t slash = temp.rfind('/');
  // "/a/lmos.dat" gives "/a/lmos.tmp", and a path without a slash gives "lmos.tmp". Staying in the
  // same directory lets the file be moved over the old one within one file system.
  temp.replace(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "lmos.tmp");
  return !ReplaceFile(path, Format(), {.tempPath = temp});
}

// accounts is a list, so a reference returned earlier stays valid when another account is
// appended. Parse and Load clear the list and end all such references.
AccountRecord& RecordFile::Account(std::string_view name) {
  for (auto& account : accounts)
    if (account.name == name) return account;
  accounts.push_back(AccountRecord{});
  accounts.back().name = name;
  return accounts.back();
}

}  // namespace tessel
