// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mime/DisplayText.h"

namespace tessel {

class BlockSearcher;
class CTocDoc;

/// Longest search text, in characters.
inline constexpr std::size_t kFindTextLimit = 255;
/// The bytes of a search text that hold at most kFindTextLimit characters (UTF-8 characters when it is
/// well-formed UTF-8, else bytes).
std::size_t FindTextCut(std::string_view text);

/// What a search looks for, and how.
struct FindOptions {
  std::string text;  ///< UTF-8, or Latin-1 when it is not well-formed UTF-8; found in either spelling
  bool matchCase = false;
  bool summariesOnly = false;
  bool operator==(const FindOptions&) const = default;
};

/// Where a match lies inside a message: the text of a received message, one of the six header fields or the
/// body of an outgoing one, or one of the summary texts.
enum class FindField : int {
  Text = 0,
  // The composition's header fields, in their fixed order.
  To,
  From,
  Subject,
  Cc,
  Bcc,
  Attachments,
  Body,
  SummaryWho,
  SummaryDate,
  SummarySubject,
};
/// The name a field goes by in the headless front end's output: "text", the header field's name ("To" …
/// "X-Attachments"), "body", or "who", "date" and "subject" for the summary texts.
std::string_view FindFieldName(FindField field);

/// A place in the search: a mailbox, the index of a message in it, and a position inside that message.
struct FindPlace {
  std::string mailboxPath;  ///< empty: the first mailbox of the search order
  int index = 0;
  FindField field = FindField::Text;
  int64_t offset = 0;  ///< characters from the start of the field (of the text after the separator line)
};

/// One match.
struct FindMatch {
  std::string mailboxPath;
  std::string mailboxName;  ///< display names from the top folder joined with "/" ("In", "Work/Alpha")
  int index = 0;
  FindField field = FindField::Text;
  int64_t offset = 0;
  int64_t length = 0;
};

/// How a search step ended.
enum class FindResult {
  Found,     ///< a match; LastMatch() tells where
  NotFound,  ///< the last mailbox is done and nothing was found since the search began
  NoMore,    ///< the last mailbox is done after earlier matches
  Stopped,   ///< the user interrupted; Next goes on from there
};

/// The search state of the Find window: the text and options, where the search stands, and the steps that
/// go on from there. Mailboxes are searched in the Mailbox menu's order (In, Out, then the user's mailboxes,
/// depth first through folders); the Trash never is.
class CFindDoc {
 public:
  CFindDoc();
  ~CFindDoc();
  CFindDoc(const CFindDoc&) = delete;
  CFindDoc& operator=(const CFindDoc&) = delete;

  /// Starts a new search with these options at the place (a start in the Trash or in an unknown mailbox
  /// begins at the first mailbox).
  FindResult Find(const FindOptions& options, const FindPlace& start);
  /// Goes on just after the start of the last match (so that overlapping matches are found).
  FindResult Next();
  /// Goes on at the message after the current one.
  FindResult NextMessage();
  /// Goes on at the first message of the mailbox after the current one.
  FindResult NextMailbox();
  /// Looks again in the current message only, from the current position; without a match the position
  /// returns to the start of the message.
  FindResult FindAgain();

  /// True while Next, Next message and Next mailbox can go on.
  bool CanContinue() const { return m_CanContinue; }
  /// The options of the search under way.
  const FindOptions& Options() const { return m_Options; }
  /// The match the last step found.
  const FindMatch& LastMatch() const { return m_Match; }
  /// Where the next step goes on.
  const FindPlace& Place() const { return m_Place; }

  /// One mailbox of the search order.
  struct OrderEntry {
    std::string path;         ///< the mailbox file
    std::string name;         ///< its own name
    std::string displayPath;  ///< its name after its folders' ("Work/Alpha")
  };
  /// The mailboxes in search order.
  static std::vector<OrderEntry> SearchOrder();

 private:
  FindResult SearchFrom(FindPlace place, bool oneMessage);
  bool TestMessage(CTocDoc& toc, int index, const FindPlace& from, FindMatch& match);
  bool TestSummary(CTocDoc& toc, int index, const FindPlace& from, FindMatch& match);
  bool TestReceived(CTocDoc& toc, int index, const FindPlace& from, FindMatch& match);
  bool TestOutgoing(CTocDoc& toc, int index, const FindPlace& from, FindMatch& match);
  /// The earliest match of the search text in the decoded header fields with encoded words (the first at
  /// `word`) of the message text at `textStart`, starting at `start` or later and before `before`: its file
  /// position and stored length.
  std::optional<std::pair<int64_t, int64_t>> FindInHeaderWords(int64_t textStart, int64_t word, int64_t start,
                                                               int64_t before, int64_t end);
  FindResult End();
  void LeaveMailbox();

  FindOptions m_Options;
  FindPlace m_Place;
  FindMatch m_Match;
  bool m_FoundAny = false;
  bool m_CanContinue = false;
  std::unique_ptr<BlockSearcher> m_Searcher;
  std::string m_SearcherFile;      ///< the mailbox file the searcher has open
  CTocDoc* m_OpenedToc = nullptr;  ///< a mailbox the search opened itself, released when it moves on
  // Kept from one message's header to the next, so that their room is reused.
  std::string m_HeaderBytes;
  std::string m_HeaderShown;
  std::vector<ShownHeaderPiece> m_HeaderPieces;
};

}  // namespace tessel
