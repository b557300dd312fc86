// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tessel {

class CTocDoc;
class ScanReader;
class BufferedFile;

/// Size of one summary record in a table of contents.
inline constexpr std::size_t kSummaryRecordSize = 218;

/// Message status values as stored in the summary record.
inline constexpr int16_t kStatusUnread = 0;
inline constexpr int16_t kStatusRead = 1;
inline constexpr int16_t kStatusReplied = 2;
inline constexpr int16_t kStatusForwarded = 3;
inline constexpr int16_t kStatusRedirected = 4;
inline constexpr int16_t kStatusUnsendable = 5;
inline constexpr int16_t kStatusSendable = 6;
inline constexpr int16_t kStatusQueued = 7;
inline constexpr int16_t kStatusSent = 8;
inline constexpr int16_t kStatusTransferred = 9;  ///< outgoing message moved out of Out unsent
/// Statuses from here up are outgoing messages.
inline constexpr int16_t kFirstOutgoingStatus = kStatusUnsendable;

/// Priorities: 1 highest to 5 lowest.
inline constexpr int16_t kPriorityHighest = 1;
inline constexpr int16_t kPriorityHigh = 2;
inline constexpr int16_t kPriorityNormal = 3;
inline constexpr int16_t kPriorityLow = 4;
inline constexpr int16_t kPriorityLowest = 5;

/// Bits of the per-message option word OptionFlags.
namespace option {
inline constexpr uint16_t SignatureChoice = 0x0003;
inline constexpr uint16_t PrimarySignature = 0x0002;
inline constexpr uint16_t WordWrap = 0x0004;
inline constexpr uint16_t TabsInBody = 0x0008;
inline constexpr uint16_t KeepCopies = 0x0010;
inline constexpr uint16_t TextAsDoc = 0x0020;
inline constexpr uint16_t UseQP = 0x0080;
inline constexpr uint16_t SendMIME = 0x0100;
inline constexpr uint16_t SendUuencode = 0x0200;
inline constexpr uint16_t SplitPiece = 0x0800;      ///< second and later pieces of a split message
inline constexpr uint16_t RuntimeMarks = 0x7000;    ///< cleared on reading, never written
inline constexpr uint16_t HasAttachment = 0x8000;
}  // namespace option

/// Columns of the mailbox window a setter asks to redraw.
namespace column {
inline constexpr int Status = 0;
inline constexpr int Priority = 1;
inline constexpr int Who = 4;
inline constexpr int Date = 5;
inline constexpr int Size = 6;
inline constexpr int Subject = 7;
}  // namespace column

/// Sizes of the fixed text fields (with their terminating 0 byte).
inline constexpr std::size_t kDateTextSize = 32;
inline constexpr std::size_t kWhoSize = 64;
inline constexpr std::size_t kSubjectSize = 64;

/// A window's normal rectangle as stored: left, top, right, bottom.
struct StoredRect {
  int16_t left = -1, top = -1, right = -1, bottom = -1;
  bool operator==(const StoredRect&) const = default;
};

/// The open window document of a message, as the store sees it (the message windows implement it).
class MessageDocument {
 public:
  virtual ~MessageDocument() = default;
  /// Asks the window whether it may close (a composition may ask to be saved); false keeps it open.
  virtual bool CanCloseFrame() = 0;
  /// Closes the document and its windows; afterwards the summary's link is cleared.
  virtual void CloseDocument() = 0;
  /// The summary is leaving its mailbox list: the document must let go of it (compositions in Out).
  virtual void DetachSummary() {}
};

/// One message's summary: where it lies in the mailbox file, status, priority, options, date, who, subject.
class CSummary {
 public:
  CSummary() = default;
  explicit CSummary(CTocDoc* mailbox) : m_TheToc(mailbox) {}
  /// A summary that goes away takes its side of an answer link with it.
  ~CSummary();

  int32_t m_Offset = 0;
  int32_t m_Length = 0;
  int32_t m_Seconds = 0;
  int16_t m_State = kStatusUnread;
  uint16_t m_Flags = 0;
  int16_t m_Priority = kPriorityNormal;
  StoredRect m_SavedPos;
  int16_t m_Label = 0;
  uint32_t m_Hash = 0;
  int32_t m_SavedOffset = 0;           ///< offset before a compaction started (not stored)
  CTocDoc* m_TheToc = nullptr;         ///< the mailbox it belongs to (not stored)
  MessageDocument* m_MessageDoc = nullptr;  ///< its open window document (not stored)

  /// The stored texts (without the padding).
  std::string_view DateText() const { return Field(m_Date); }
  std::string_view Who() const { return Field(m_From); }
  std::string_view Subject() const { return Field(m_Subject); }

  /// Setters: each does nothing when the value is unchanged, else stores it, marks the mailbox modified
  /// and redraws its column of the summary's line.
  void SetStatus(int16_t status);
  void SetPriority(int16_t priority);
  /// Priority from an X-Priority value read like atoi: none 3, 0 or less 1, above 5 5.
  void SetPriorityFromHeader(const char* text);
  void SetWho(std::string_view text);
  void SetSubject(std::string_view text);
  void SetDateText(std::string_view text);
  void SetFlags(uint16_t flags);

  /// The who text, or "No Sender" / "No Recipient" when it is empty.
  std::string GetWho() const;
  /// The subject, or "No Subject" when it is empty.
  std::string GetSubject() const;
  /// The window title: who, ", " and the date text when there is one, ", " and the subject.
  std::string GetTitle() const;

  /// The link between a reply, forward or redirect made in this run and its original (not stored, and not
  /// taken by a copy): on the original its answer, on the answer its original and the status the original had
  /// before it was answered. Either is nullptr once the other summary is gone.
  CSummary* Answer() const { return m_Link.answer; }
  CSummary* Original() const { return m_Link.original; }
  int16_t OriginalStatus() const { return m_Link.originalStatus; }
  /// Links this summary, the original, to its answer; an earlier link of either is dropped.
  void LinkAnswer(CSummary& answer, int16_t originalStatus);

  /// True for outgoing messages (status 5 and above).
  bool IsComp() const { return m_State >= kFirstOutgoingStatus; }
  /// Copies every stored field of `other` (not the offset, mailbox, document or title).
  void CopyFrom(const CSummary& other);

  /// The record: field by field, little-endian, exactly kSummaryRecordSize bytes.
  void Serialize(unsigned char* record) const;
  /// Fills the stored fields from a record; the run-time flag bits are cleared.
  void Deserialize(const unsigned char* record);

 private:
  template <std::size_t N>
  static std::string_view Field(const std::array<char, N>& field) {
    return {field.data(), ::strnlen(field.data(), N)};
  }
  void Changed(int col);
  void Unlink();

  // Copies start unlinked: a link ties two particular summaries.
  struct Link {
    Link() = default;
    Link(const Link&) {}
    Link& operator=(const Link&) { return *this; }
    CSummary* answer = nullptr;
    CSummary* original = nullptr;
    int16_t originalStatus = 0;
  };
  Link m_Link;

  std::array<char, kDateTextSize> m_Date{};
  std::array<char, kWhoSize> m_From{};
  std::array<char, kSubjectSize> m_Subject{};
};

/// The process-wide state ScanMessage carries from one call to the next.
struct ScanState {
  int32_t pendingSeconds = 0;   ///< date of a separator line already read; 0 none
  int32_t position = 0;         ///< file position just after the last line read
  int32_t defaultFlags = -1;    ///< the composition defaults of a rebuild, read once per build; -1 unread
};
/// The scan state; callers reset it before the first message of a file.
ScanState& CurrentScanState();

/// Result of ScanMessage.
inline constexpr int kScanMore = 1;     ///< another message follows
inline constexpr int kScanEnd = 0;      ///< the file ended after a complete message (or held none)
inline constexpr int kScanFailed = -1;  ///< read error
/// The file ended inside the message's header block; the summary still covers the bytes up to the end, so
/// that a cut-off last message is listed rather than keeping the whole mailbox closed.
inline constexpr int kScanUnfinished = -2;

/// Scans one message from the reader into `summary` (offset, length, date, who, subject, status, flags).
/// With `rebuild` the defaults of a table-of-contents rebuild apply (status by mailbox, default options).
/// The summary's mailbox (when set) decides the In/Out rules.
int ScanMessage(ScanReader& file, bool rebuild, CSummary& summary);

/// The option bits a new composition gets from the settings: UseSignature, SendMIME, SendUuencode, UseQP,
/// WordWrap, TabsInBody, KeepCopies, TextAsDoc. A rebuild gives them to a message whose option word is 0.
uint16_t CompositionDefaults();

/// Writes one record at the file's position: 1, or -1 when the write failed.
int WriteSummary(BufferedFile& file, const CSummary& summary);
/// Reads one record: 1 when a whole record was read, 0 at the end of the file, negative on error (also
/// for a record cut short).
int ReadSummary(BufferedFile& file, CSummary& summary);

/// The fields of a record that place its message and tell its unread state, read without making a summary.
struct RecordPlace {
  int32_t offset = 0;
  int32_t length = 0;
  int32_t seconds = 0;
  int16_t state = 0;
};
/// Reads those fields from a kSummaryRecordSize-byte record.
RecordPlace ReadRecordPlace(const unsigned char* record);

/// The priority names ("Highest" … "Lowest"); empty outside 1-5.
std::string_view PriorityName(int priority);

}  // namespace tessel
