// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

/// A text searched for in a mailbox file read in large sequential blocks, so that a mailbox of any size is
/// searched in the same small amount of memory. The text is UTF-8 (or Latin-1 when it is not well-formed UTF-8);
/// mail is stored as it came, so the text is found in either spelling: in UTF-8, and in Latin-1 when every
/// character fits. Without `matchCase` ASCII letters count as equal in either case, and so do the letters of the
/// UTF-8 spelling that fold alike (CaseFold.h); a letter whose other form takes another number of bytes ("ß" and
/// "ẞ") is looked for in a spelling of its own. The Latin-1 spelling folds its ASCII letters only.
class BlockSearcher {
 public:
  /// Bytes read at a time; reads start at multiples of it.
  static constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 20;
  /// Results of Find and FindByte besides a file position.
  static constexpr int64_t kNone = -1;
  static constexpr int64_t kReadError = -2;
  /// A read after a jump takes the bytes the range needs in multiples of this (at most a block).
  static constexpr int64_t kJumpRead = 4096;

  BlockSearcher(std::string_view text, bool matchCase, std::size_t blockSize = kDefaultBlockSize);
  ~BlockSearcher();
  BlockSearcher(const BlockSearcher&) = delete;
  BlockSearcher& operator=(const BlockSearcher&) = delete;

  /// Opens the file to search (closing the one before); false when it cannot be opened for reading.
  bool Open(const std::string& path);
  void Close();

  /// The file position of the first occurrence that starts at `from` or later and ends by `end`; kNone or
  /// kReadError.
  int64_t Find(int64_t from, int64_t end);
  /// The file position of the first `byte` in [from, end), compared exactly; kNone or kReadError.
  int64_t FindByte(char byte, int64_t from, int64_t end);
  /// The file position of the first "=?" (the start of an RFC 2047 encoded word) in the header block whose
  /// lines follow the line feed at `lineFeed`, before `end`; kNone when the block ends first (at an empty line),
  /// or kReadError.
  int64_t FindHeaderWord(int64_t lineFeed, int64_t end);
  /// The file position of the empty line that ends the header block going on at `from` (`end` when none comes
  /// before it), or kReadError.
  int64_t FindHeaderEnd(int64_t from, int64_t end);
  /// The bytes of [from, end) into `bytes`; false when they cannot all be read.
  bool ReadRange(int64_t from, int64_t end, std::string& bytes);
  /// The offset of the first occurrence in `text` that starts at `from` or later; kNone when there is none.
  int64_t FindIn(std::string_view text, std::size_t from = 0);
  /// The bytes of the spelling the last successful Find or FindIn found.
  std::size_t MatchLength() const { return m_MatchLength; }

 private:
  /// A character of a spelling whose case forms its bytes' tables let through together with other bytes.
  struct Letter {
    std::size_t offset;
    int length;
    std::vector<char32_t> forms;  ///< the code points that count as this letter, ascending
  };
  /// One spelling of the text, with the table each of its bytes is compared through and its Horspool shifts.
  struct Spelling {
    std::string text;
    std::vector<const unsigned char*> fold;  ///< per byte; empty when every byte uses m_Fold
    std::vector<std::array<unsigned char, 256>> tables;  ///< the tables of bytes that take other letters' forms
    std::vector<Letter> letters;  ///< what a window that passed the tables must hold to be an occurrence
    std::vector<std::size_t> skip;
  };
  /// Finds the first occurrence in [first, stop) that starts before `stop` minus `fits` bytes; `final` when the
  /// range ends at `stop`, so that the occurrences of a shorter spelling near its end count too.
  using Matcher = std::function<const char*(const char* first, const char* stop, bool final)>;
  int64_t ScanHeader(int64_t from, int64_t end, bool words, bool& word, int64_t keepFrom);
  /// `keepFrom`: when the buffer reads on, the bytes from there (at most kKeptBack before the scan's place)
  /// stay in it, so that a search of the same range after the scan need not read them again.
  int64_t Scan(int64_t from, int64_t end, std::size_t shortest, std::size_t longest, const Matcher& match,
               int64_t keepFrom = -1);
  /// How much a scan keeps of what it passed when it reads on.
  static constexpr int64_t kKeptBack = 64 * 1024;
  bool Cover(int64_t pos, int64_t end);
  bool ReadMore(int64_t keepFrom);
  std::size_t ReadAt(int64_t pos, char* into, std::size_t count);
  void AddSpelling(std::string text, bool utf8);
  void AddOtherLengthSpelling(const std::string& utf8);
  void FoldLetters(Spelling& spelling, const std::string& text, std::vector<int>& tableOf);
  const char* Search(const char* first, const char* stop, bool final);

  bool m_MatchCase;
  std::size_t m_BlockSize;
  std::vector<Spelling> m_Spellings;  ///< one, or the Latin-1 and the UTF-8 spelling, and those of other-length forms
  std::size_t m_Shortest = 0;
  std::size_t m_Longest = 0;
  std::size_t m_MatchLength = 0;
  std::vector<char> m_Buffer;
  int64_t m_BufferStart = 0;  ///< file position of m_Buffer[0]
  std::size_t m_Length = 0;   ///< bytes held
  bool m_AtEnd = false;       ///< the last read reached the end of the file
  bool m_Failed = false;
  int m_Fd = -1;
  std::array<unsigned char, 256> m_Fold{};  ///< each byte as it is compared
};

}  // namespace tessel
