// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/FileOps.h"
#include "mime/LineSource.h"
#include "net/NetConnection.h"
#include "pop/ServerRecords.h"

namespace tessel {

struct AppHooks;
class BufferedFile;
class CSummary;
class CTocDoc;
struct IntakeResult;

/// Action bits of `CheckMail`.
inline constexpr int ActGetPassword = 0x001;
inline constexpr int ActConnection = 0x002;
inline constexpr int ActServer = 0x004;
inline constexpr int ActLogin = 0x008;
inline constexpr int ActFetch = 0x010;
inline constexpr int ActServerCleanup = 0x020;
inline constexpr int ActSend = 0x040;
inline constexpr int ActAutomatic = 0x400;
/// The Check Mail command and the start-up check.
inline constexpr int kCheckMailCommand = 0x3FF;
/// The periodic check.
inline constexpr int kCheckMailAutomatic = 0x7FF;
/// The sender's check when queued mail goes out through a POP3 session of its own.
inline constexpr int kCheckMailForSending = 0x4F;

/// The mode the check passes to the send-queued driver.
inline constexpr int kSendModeCheck = 4;
/// A send-queued result that counts as failure of the step.
inline constexpr int kSendFailed = 2;

/// The send-queued driver as the mail check calls it, with the mode; returns its result (kSendFailed fails).
using SendQueuedHook = std::function<int(int mode)>;
/// Installs the send-queued driver; without one the send steps do nothing.
void SetSendQueuedHook(SendQueuedHook hook);

/// Dialog templates of the check.
inline constexpr int kBadDecodeDialog = 4540;
inline constexpr int kNewMailDialog = 4561;
inline constexpr int kNoNewMailDialog = 4563;

/// Sizes of the reply buffers of the POP3 commands.
inline constexpr int kGreetingSize = 1400;
inline constexpr int kShortReplySize = 32;
inline constexpr int kTopReplySize = 128;
inline constexpr int kUidlLineSize = 4000;
/// The progress bar of a message fetched in part counts its twenty lines, not its size.
inline constexpr int kPartialBarTotal = 1600;
/// Most fetch commands a pipelining server is sent ahead of their replies, and most DELE commands at once.
inline constexpr int kPipelineWindow = 32;

/// The POP3 client: one object for the life of the program, created at the first check.
class CPOP {
 public:
  CPOP();
  ~CPOP();

  /// Runs the steps of a mail check that the action bits switch on; 1 when new mail was stored, else 0.
  int CheckMail(int flags);

  /// Makes the password known (asking when needed); 1, or -1 when the user cancelled.
  int GetPassword();
  /// Forgets the remembered password and the saved ones.
  static void ForgetPassword();
  /// Opens the connection to the POP3 server of `POPAccount`; true when connected.
  bool ConnectToServer();
  /// Greeting, USER/PASS or APOP, STAT; the message count or negative.
  int Login();
  /// Sends command + argument and reads the reply into reply (CR LF cut); 1 for "+OK", -1 for "-ERR" (told to
  /// the user when reportErrors is set), or the connection's negative result.
  int SendCommand(std::string_view command, std::string_view argument = {}, std::string* reply = nullptr,
                  int replySize = kReplyLineSize, bool reportErrors = true);
  /// Reads the reply to a command (named shown in a fault) into answer, CR LF cut: 1 for "+OK", 0 for "-ERR",
  /// or the connection's negative result.
  int ReadReply(std::string& answer, std::string_view shown, int replySize = kReplyLineSize);
  /// True when `POPPipelining` is on and the server's CAPA lists PIPELINING (asked once per session).
  bool Pipelines();
  /// One line of a multi-line reply, unstuffed, with ">" before separator-looking lines; 0 at its end.
  int GetDataLine(char* buffer, int size);
  /// The first message to consider (LAST, or the search by "Status:" headers), 0 when the records decide; -1.
  int FirstMessageToFetch();
  /// Fetches and stores message n, deleting it on the server when the settings say so; negative on failure.
  int FetchMessage(int n);
  /// QUIT (unless aborted) and close; 1.
  int Quit(bool aborted);

  /// The records of `POPAccount` (the file is loaded at the first use).
  AccountRecord* CurrentAccountRecord();
  /// Lists the server's messages (UIDL) and merges the listing into the records; 1 or 0.
  int LookForMail();
  /// Decides which messages to fetch; first from `FirstMessageToFetch`. 1 or 0.
  int ChooseMessages(int first);
  /// Deletes on the server what the settings say and saves the records; 1 or 0.
  int DeletePass();
  /// Removes the records of messages deleted on the server (after QUIT was accepted).
  void PurgeDeleted();
  /// Writes "lmos.dat"; false when the old file had to stay.
  bool SaveRecords();
  /// Reads "lmos.dat" into the records; a missing or unreadable file gives none. False when unreadable.
  bool LoadRecords();

  /// Fetches the chosen messages into In; 1, or 0 when a fetch failed or In could not be opened.
  int FetchLoop();
  /// Tells the user whether new mail came.
  void NewMailNotice(CTocDoc* in, bool gotNewMail, int flags);

  /// 1 when `FirstUnreadNormal` is on, else 3 with `UsePOPLast`, else 2.
  static int FetchMode();
  /// 1 when this check stored at least one message.
  int NewMail() const { return newMail_; }
  /// True when a step of the last check failed (a check that found no mail has not failed).
  bool Failed() const { return failed_; }
  /// True when the user cancelled the last check (the password prompt or a network wait).
  bool Cancelled() const { return cancelled_; }
  /// Messages stored by the last check.
  int StoredCount() const { return stored_; }
  /// The message count reported by STAT.
  int MessageCount() const { return messageCount_; }
  /// The records of all accounts.
  RecordFile& Records() { return records_; }

 private:
  struct Step;
  static const Step kSteps[];

  int StepPassword();
  int StepCreateConnection();
  int StepSendBefore();
  int StepConnect();
  int StepLogin();
  int StepSendLoggedIn();
  int StepLookForMail();
  int StepFetchReady();
  int StepFetch();
  int StepServerCleanup();
  int StepQuit();
  int StepSendAfter();
  int StepDestroyConnection();
  int StepNewMailTest();
  int StepNotice();
  int SendQueued();
  void NoteFailure(int step, int result);

  /// What storing one RETR or TOP reply came to.
  struct StoreOutcome {
    int result = -1;      ///< as ReceiveMessage: 1 or more when stored, negative when nothing was kept
    bool again = false;   ///< the user asked for the message again, as text
    bool remove = false;  ///< the server's copy may be deleted
  };
  /// Messages stored one after another and made durable together: their text is synced, their summaries
  /// written, the journal marks them stored once for the lot and their records are saved, before any of their
  /// DELEs goes out.
  struct Batch {
    bool open = false;
    int64_t start = -1;  ///< where the first one's text begins in In, and the mailbox before it
    int oldCount = 0;
    int64_t oldTotal = 0, oldUsed = 0;
    bool oldUnused = false;
    std::vector<CSummary*> added;
    std::vector<std::pair<MessageRecord*, MessageRecord>> records;  ///< each with its state before
    std::string journal;
  };
  /// Stores the reply whose "+OK" was read; with a batch, its commit waits for `CommitBatch`.
  StoreOutcome StoreReply(MessageRecord& record, int n, long size, bool noDecoding, Batch* batch = nullptr);
  /// Makes the batch durable; on failure nothing of it stays and its records are as before. True when it held.
  bool CommitBatch(Batch& batch);
  void ReportRefusal(std::string_view shown, const std::string& answer);
  bool ListSizes(std::vector<long>& sizes);
  int FetchPipelined(AccountRecord& account, const std::vector<long>& sizes);
  int FetchSerial(AccountRecord& account);
  /// `FetchMessage` into a batch: the message is left for `CommitBatch`, and n joins toDelete when its server copy
  /// may go once the batch holds.
  int FetchMessage(int n, Batch* batch, std::vector<int>* toDelete);
  void DeletePipelined(const std::vector<MessageRecord*>& doomed);

  void NoteStored(MessageRecord& record, bool uniqueIds, const IntakeResult& stored);
  bool CommitStored(MessageRecord& record, const IntakeResult& stored, long size, int64_t start);
  static std::string JournalPath();
  static bool WriteJournal(uint32_t hash, int64_t offset, bool stored);
  static std::string JournalLine(uint32_t hash, int64_t offset, bool stored);
  void AppendJournal(uint32_t hash, int64_t offset);
  /// Starts the journal of a pipelined fetch with its first message, on the disk before any of its text; the
  /// journal then stays open for what follows. False when it could not be written.
  bool StartJournal(uint32_t hash, int64_t offset);
  /// Appends lines to the open journal and makes them durable; false when it is not open or that failed.
  bool SealJournal(const std::string& lines);
  void CloseJournal();
  void RecoverInterruptedMessage(CTocDoc& in, AccountRecord& account);
  void DropFailedMessage(const IntakeResult& stored, int64_t start, int oldCount, int64_t oldTotal, int64_t oldUsed,
                         bool oldUnused);
  int ApopLogin(const std::string& greeting, const std::string& user);
  int StartTlsInSession();
  int ReadByOtherProgram(int n);
  void DiscardReply();
  std::pair<std::string, uint32_t> IdentityByHeaders(int n);
  bool PositionCheck();
  bool ListFromHeaders(std::vector<MessageRecord>& list);
  bool ListWithUidl(std::vector<MessageRecord>& list);
  int64_t RecordNow() const;

  std::unique_ptr<NetConnection> createdConnection_;
  int flags_ = 0;
  int newMail_ = 0;
  int stored_ = 0;
  int messageCount_ = 0;
  int passwordResult_ = 0;
  bool passwordKnownAtStart_ = false;
  int lastResult_ = 1;
  RecordFile records_;
  bool recordsLoaded_ = false;
  FileStamp recordsStamp_;  ///< "lmos.dat" as last read or written here; another writer's change is read again
  BufferedFile* inFile_ = nullptr;
  CTocDoc* inToc_ = nullptr;
  int firstNewIndex_ = -1;
  bool failed_ = false;
  bool cancelled_ = false;
  bool capabilitiesKnown_ = false;  ///< CAPA was asked in this session
  bool pipelining_ = false;
  int journalFd_ = -1;  ///< the journal of a pipelined fetch, open for appending
};

/// The program's POP3 client, created at the first use.
CPOP& ThePOP();
/// Runs a mail check with the action bits; creates the client first if needed.
int CheckMail(int flags);
/// Test only: forgets the client with its records and the session state.
void ResetPopForTest();
/// Points the application's automatic check at `CheckMail`.
void InstallPopHooks(AppHooks& hooks);
/// True between a successful connect to the POP3 server and the end of the session.
bool PopLoggedIn();
/// The size from LIST of the message being fetched; negative while a big one is fetched in part.
int32_t CurrentMessageSize();

/// The data lines of a RETR or TOP reply as the message reader reads them: dot-unstuffed, with ">" before lines
/// that look like separator lines, long lines in pieces. The same text comes out whatever the piece sizes.
class PopDataSource : public LineSource {
 public:
  explicit PopDataSource(NetConnection& connection, int64_t limit = -1) : connection_(connection), limit_(limit) {}
  int GetDataLine(char* buffer, int size) override;
  /// True when the reply ran past its limit and was stopped there.
  bool Overran() const { return overran_; }

 private:
  int LoadLine();

  NetConnection& connection_;
  std::string line_;       ///< the line (or the first part of an overlong one) being handed out
  size_t position_ = 0;
  bool lineEnded_ = true;  ///< the last part read ended its line, so the next one starts a line
  bool ended_ = false;
  bool peerClosed_ = false;
  int64_t limit_ = -1;     ///< most bytes taken from the server; negative: no limit
  int64_t received_ = 0;
  bool overran_ = false;
};

/// The most a server may send for one message: twice the size it gave, and a megabyte more, but never more than
/// kMessageSizeCap.
int64_t MessageByteLimit(long listSize);
/// The most any one message may be, whatever the server says its size is.
inline constexpr int64_t kMessageSizeCap = int64_t{1} << 30;

/// Longest part of a line a data source holds at once; a longer line is handed on in parts of this size.
inline constexpr size_t kDataLineHold = 65536;

/// The rules of a multi-line reply for a line read from its start: false for the end line, else true after
/// unstuffing or quoting it.
bool ApplyDataLineRules(std::string& line);
/// The same for a NUL-terminated line of n bytes with room for one more: 0 for the end line, else the length.
int ApplyDataLineRules(char* line, int n);

}  // namespace tessel
