// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

/// Whether a message is to stay on the server.
enum class DeleteState : int8_t { Deleted = -1, Delete = 0, Keep = 1 };
/// Whether a message was fetched whole (or not yet) or only its first lines.
enum class SkipState : int8_t { Marked = -1, Partial = 0, Whole = 1 };
/// Whether a message was fetched by us, or read before by another program.
enum class ReadState : int8_t { ReadBefore = -1, Fetched = 0, NotFetched = 1 };
/// Whether the user asked for (the rest of) a message.
enum class GetState : int8_t { Marked = -1, Asked = 0, None = 1 };

/// What `RecordAction` tells the fetch to do with a message.
enum class FetchAction { Nothing = 0, Whole = 1, FirstLines = 2, WholeAsked = 3 };

/// The uid and identity of records that have none.
inline constexpr std::string_view kUndefined = "udef";
/// The identity of a message whose headers lack a Message-Id or a dated Received line; its hash is 0.
inline constexpr std::string_view kNoIdentity = "I'll gladly pay you Tuesday for a hamburger today.";
/// The account name used while `POPAccount` is empty; it has no "@" so it cannot be a real account.
inline constexpr std::string_view kNoAccountName = "(no POP account)";

/// What the program knows of one message on the server.
struct MessageRecord {
  int number = 0;  ///< number on the server in this session; not stored
  std::string uid{kUndefined};
  std::string identity{kUndefined};
  std::string time{kUndefined};
  uint32_t hash = 0;
  DeleteState deleteState = DeleteState::Keep;
  SkipState skip = SkipState::Whole;
  int8_t save = 1;  ///< 0: the user chose to leave the message on the server; no pass deletes it by age
  ReadState read = ReadState::NotFetched;
  GetState get = GetState::Asked;
};

/// The records of one POP account.
struct AccountRecord {
  std::string name;
  std::string checkTime = "0000";
  bool uniqueIds = false;
  std::vector<MessageRecord> messages;  ///< ascending by number

  /// The record of message number n, or nullptr.
  MessageRecord* Find(int number);
  /// Inserts a record before any record of an equal or higher number.
  void Insert(MessageRecord record);
  /// Removes the records deleted on the server and numbers the rest 1, 2, ...
  void PurgeDeleted();
  /// Carries the states of the saved records over to a new listing of the server (matched by hash) and takes
  /// the new listing. A deletion not confirmed by QUIT is asked for again.
  void Merge(std::vector<MessageRecord> fresh, bool freshUniqueIds);
  /// Marks the messages before first as read by another program; with deleteThem also to be deleted.
  void MarkReadBefore(int first, bool deleteThem);
  /// The numbers of the messages to fetch, in order: not read before, and not fetched yet or asked for.
  std::vector<int> ChosenMessages() const;
  /// Walks the messages to fetch: the number of the next one from the first record (restart) or after the one
  /// returned last; -1 at the end.
  int NextToFetch(bool restart);

 private:
  size_t walk_ = 0;  ///< index of the record after the one `NextToFetch` returned last
};

/// Longest uid or identity text a record keeps.
inline constexpr size_t kIdLimit = 99;

/// The identity text a record keeps for a message: blanks made "-", cut to kIdLimit. The header listing and the
/// storing of a fetched message both go through it, so the same message always gets the same text and hash.
std::string RecordIdentity(std::string_view text);

/// The hash of an identity: the bits of the text as a number modulo 2147483629, plus 1.
uint32_t RecordHash(std::string_view text);

/// The record time for a clock value: UTC seconds minus the C library's time-zone offset.
int64_t RecordClock(int64_t utcSeconds);

/// A new record with the new-record states, created at now (a `RecordClock` value).
MessageRecord NewRecord(int number, std::string_view uid, std::string_view identity, int64_t now);

/// What to do with a record's message of the given LIST size.
FetchAction RecordAction(const MessageRecord& record, long size, bool skipBigMessages, long bigMessageThreshold);

/// All accounts' records, as kept in "lmos.dat".
class RecordFile {
 public:
  /// Reads the text of a record file; damaged parts end the account they are in.
  void Parse(std::string_view text);
  /// The text of the record file.
  std::string Format() const;
  /// Loads the file; a missing or unreadable file gives no accounts. False only when it exists but cannot be read.
  bool Load(const std::string& path);
  /// Writes the file under a temporary name in the same directory, flushes it to disk and moves it over the old
  /// one; on failure the old file stays. Mode 0600.
  bool Save(const std::string& path) const;

  /// The account of that name, created and appended when missing.
  AccountRecord& Account(std::string_view name);

  std::list<AccountRecord> accounts;
};

}  // namespace tessel
