// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

namespace tessel {

/// GetDataLine's result at the end of the message (the POP3 terminating line, or the end of a file).
inline constexpr int kEndOfMessage = 0;

/// Where the reader takes the lines of one message from: the data lines of a RETR or TOP reply, or a raw
/// message file. Every source keeps the same line rules, so a message is stored the same whichever way it came:
/// lines end with CR LF; a line that the mailbox reader would take for a message separator gets a ">" in
/// front; the POP3 dot-stuffing is already undone.
class LineSource {
 public:
  virtual ~LineSource() = default;

  /// Reads the next line with its CR LF into buffer, at most size - 1 bytes followed by a 0 byte; a longer line
  /// comes in pieces of that size (only the last one ends with CR LF). The line may hold 0 bytes.
  /// Returns the length, kEndOfMessage at the end of the message, negative on a read error or a cancel.
  virtual int GetDataLine(char* buffer, int size) = 0;

  /// True when the source can hand out its pieces in place through GetDataPiece.
  virtual bool OffersPieces() const { return false; }
  /// GetDataLine without the copy: the same pieces, but `piece` shows the bytes where the source keeps them
  /// and stays valid only until the next call. Only for sources whose OffersPieces is true.
  virtual int GetDataPiece(std::string_view& piece, [[maybe_unused]] int size) {
    piece = {};
    return -1;
  }
  /// Between lines, for a reader that treats a run of plain lines alike: whole lines in place, each exactly
  /// as GetDataPiece with `size` would hand it out in one piece (ending with CR LF, nothing added) and none
  /// beginning with `stop`, taken until `limit` bytes are reached or passed. Empty when the next line is not
  /// such a line (or the source cannot tell); GetDataPiece then goes on as usual. Valid until the next call.
  virtual std::string_view GetDataRun([[maybe_unused]] std::size_t limit, [[maybe_unused]] int size,
                                      [[maybe_unused]] char stop) {
    return {};
  }
  /// GetDataRun that stops before a line beginning with any of the few bytes of `stops`. A source that offers
  /// only GetDataRun gives its run for one stop byte and nothing for more.
  virtual std::string_view GetDataRunBefore(std::size_t limit, int size, std::string_view stops) {
    return stops.size() == 1 ? GetDataRun(limit, size, stops.front()) : std::string_view();
  }
};

}  // namespace tessel
