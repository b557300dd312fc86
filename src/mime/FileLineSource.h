// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mime/LineSource.h"

namespace tessel {

/// Longest piece of a line the file source holds at once; longer lines are handed on in pieces.
inline constexpr std::size_t kFileLinePieceLimit = 65536;

/// A raw message file as a line source, under the same line rules as the POP3 data lines: every line ends
/// with CR LF whether the file used LF or CR LF, and a line that the mailbox reader would take for a
/// separator gets a ">" in front. In mailbox mode the file holds many messages, each beginning with a
/// separator line; a separator line that opens a file is the envelope line and is not part of the message.
class FileLineSource final : public LineSource {
 public:
  FileLineSource() = default;
  ~FileLineSource() override;
  FileLineSource(const FileLineSource&) = delete;
  FileLineSource& operator=(const FileLineSource&) = delete;

  /// Opens the file for reading; false (errno set) when it cannot be opened.
  bool Open(const std::string& path, bool mailboxMode);
  /// Moves to the next message: true when there is one to read (the first call finds the first).
  bool NextMessage();
  int GetDataLine(char* buffer, int size) override;
  bool OffersPieces() const override { return true; }
  int GetDataPiece(std::string_view& piece, int size) override;
  std::string_view GetDataRun(std::size_t limit, int size, char stop) override;
  std::string_view GetDataRunBefore(std::size_t limit, int size, std::string_view stops) override;
  /// True after a read error.
  bool failed() const { return failed_; }

 private:
  bool LoadLine();
  bool Fill();
  bool IsSeparator() const;
  void QuoteLine();

  int fd_ = -1;
  bool mailboxMode_ = false;
  std::vector<char> buffer_ = std::vector<char>(kFileLinePieceLimit * 2);
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool failed_ = false;

  // The current line (or piece), with its CR LF when it ended: in the block buffer when the file held it
  // as it is handed on, else in line_.
  std::string_view current_;
  std::string line_;
  std::size_t linePos_ = 0;     // bytes of current_ already handed out
  bool lineEnded_ = true;       // line_ ends a line
  bool started_ = false;
  bool messageEnded_ = false;   // the current message has ended
  bool moreMessages_ = false;   // a separator line ended it: another message follows
};

}  // namespace tessel
