// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mime/VectorLevel.h"

namespace tessel {

class CSummary;

// What the windows and the headless front end show of stored mail, in UTF-8. The stored bytes never change:
// these functions only read them. All are safe on any bytes; none loses a byte (what no charset explains is
// read as Latin-1).

/// A header value or whole header line as stored (a summary's who or subject, a line of a message): RFC 2047
/// encoded words in any charset decoded (adjacent words joined, so a character split between two words is
/// whole again), raw 8-bit text read as UTF-8 when it is well-formed UTF-8 (a character cut at the end of a
/// summary field is dropped), else as Latin-1. CR, LF and NUL from a decoded word become blanks.
std::string DisplayHeaderText(std::string_view stored);

/// A piece of the text DisplayHeaderTextPieces gives, and the stored bytes it comes from.
struct ShownHeaderPiece {
  std::size_t shownBegin = 0;   ///< where the piece starts in the shown text (it ends where the next one starts)
  std::size_t storedBegin = 0;  ///< the stored bytes it was decoded from: a whole encoded word (or run of them),
  std::size_t storedEnd = 0;    ///< or a byte or run of text outside encoded words
  bool exact = false;           ///< each shown byte is the stored byte at the same distance from the start
};
/// DisplayHeaderText's text, with the pieces it is made of in order, so that a range of it can be found in the
/// stored bytes: text outside encoded words byte for byte, an encoded word as a whole (adjacent words that
/// split a character between them together).
std::string DisplayHeaderTextPieces(std::string_view stored, std::vector<ShownHeaderPiece>& pieces);

/// The mailbox window's Who and Subject columns of a summary ("No Sender", "No Subject" when empty), decoded
/// as DisplayHeaderText says.
std::string DisplayWho(const CSummary& summary);
std::string DisplaySubject(const CSummary& summary);

/// Body bytes in their part's charset (the Content-Type "charset" label; empty when none is known) as UTF-8.
std::string DisplayBodyText(std::string_view bytes, std::string_view charset);

/// How much of a message to show.
enum class DisplayMode {
  Readable,  ///< of an alternative the plain text (else the HTML as text), HTML as text, MIME headers of parts hidden
  Whole,     ///< every part as stored (all alternatives, HTML as written), only converted to UTF-8
};

/// A stored message text (header lines, an empty line, the body; as the mailbox holds it) as the message
/// window shows it: header lines unfolded and decoded (without the TabooHeaders unless `allHeaders`; the
/// structure is read from all of them), the body in its charset, with line ends as stored.
std::string DisplayMessageText(std::string_view stored, DisplayMode mode = DisplayMode::Readable,
                               bool allHeaders = true);
/// The same at a chosen vector level (lowered to what the processor runs); every level gives the same text.
std::string DisplayMessageText(std::string_view stored, DisplayMode mode, bool allHeaders, VectorLevel level);

}  // namespace tessel
