// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

class BufferedFile;

/// The text of a line as a C buffer would hold it: up to its first CR or 0 byte.
std::string_view LineText(std::string_view raw);

/// Line source of the message scan.
class ScanReader {
 public:
  virtual ~ScanReader() = default;
  /// Reads the next line. Returns 1 with `line` set to its bytes without the line feed (LineText gives its
  /// text), 0 at the end of the file, -1 on a read error. A line is always read to its line feed, however
  /// long: a piece of a long line never counts as a line of its own.
  virtual int ReadLine(std::string_view& line) = 0;
  /// The file position just after the last line read.
  virtual int32_t Position() const = 0;
  /// Passes over whole lines that begin with none of the bytes in `initials`, as if ReadLine had read them,
  /// and stops before the first line that begins with one; a reader may also pass over fewer lines, or none.
  /// Returns 1, 0 at the end of the file, -1 on a read error.
  virtual int SkipLines(std::string_view /*initials*/) { return 1; }
};

namespace detail {

/// The instruction sets the body-line search of MailboxReader::SkipLines can use.
enum class LineSearch { Scalar, Sse2, Avx2 };

/// Whether this machine can run `search`.
bool LineSearchAvailable(LineSearch search);

/// The first line start in [from, end) whose byte is one of `initials`, not counting `from` itself, found
/// with `search` (which must be available); nullptr when there is none. Every search gives the same result.
const char* NextLineWithInitial(const char* from, const char* end, std::string_view initials, LineSearch search);

}  // namespace detail

/// The buffer size of MailboxReader: lines longer than this are read across blocks.
inline constexpr std::size_t kMailboxReaderBufferSize = 256 * 1024;

/// How MailboxReader reads its blocks.
enum class MailboxRead {
  OnDemand,  ///< each block when the scan needs it
  Ahead,     ///< the next blocks in a second thread while the scan works on the current one (whole-file scans)
};

/// Reads a mailbox file sequentially through a large buffer; used to build tables of contents.
class MailboxReader final : public ScanReader {
 public:
  MailboxReader();
  ~MailboxReader() override;
  MailboxReader(const MailboxReader&) = delete;
  MailboxReader& operator=(const MailboxReader&) = delete;

  /// Opens the file for reading at `start`; false (with the file-open report) when it cannot.
  bool Open(const std::string& path, int32_t start = 0, MailboxRead mode = MailboxRead::OnDemand);
  void Close();
  int ReadLine(std::string_view& line) override {
    // Most lines lie whole in the buffer.
    if (begin_ < end_) {
      const char* start = buffer_.data() + begin_;
      if (const void* lf = std::memchr(start, '\n', end_ - begin_)) {
        const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        begin_ += n + 1;
        position_ += static_cast<int32_t>(n + 1);
        line = std::string_view(start, n);
        return 1;
      }
    }
    return ReadLineAcrossBlocks(line);
  }
  int32_t Position() const override { return position_; }
  int SkipLines(std::string_view initials) override;

 private:
  bool Fill();
  void Advance(std::size_t n) {
    begin_ += n;
    position_ += static_cast<int32_t>(n);
  }
  int ReadLineAcrossBlocks(std::string_view& line);
  // The next line start after begin_ in the buffer whose byte is one of `initials`, or nullptr.
  const char* NextLineStart(std::string_view initials, detail::LineSearch search);
  class BlockReader;
  // Offsets of the line starts of a block read ahead, and the initials they were found for.
  struct LineStarts {
    std::string initials;
    std::vector<uint32_t> offsets;
    void swap(LineStarts& other) {
      initials.swap(other.initials);
      offsets.swap(other.offsets);
    }
  };
  std::unique_ptr<BlockReader> ahead_;
  std::string aheadInitials_;
  LineStarts starts_;
  std::size_t startAt_ = 0;
  int fd_ = -1;
  std::string path_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  std::string longLine_;
  int32_t position_ = 0;
  bool eof_ = false;
};

/// Reads lines of an open BufferedFile from its current position (the intake's just-written message).
class BufferedScanReader final : public ScanReader {
 public:
  BufferedScanReader(BufferedFile& file, int32_t position) : file_(file), position_(position) {}
  int ReadLine(std::string_view& line) override;
  int32_t Position() const override { return position_; }

 private:
  BufferedFile& file_;
  std::string line_;
  int32_t position_;
};

/// Reads lines of an open, flushed BufferedFile from `start` to `end` through a large buffer of its own, reading
/// beside the file's buffer and position (the intake's just-written message); a read failure gets the file's
/// report, as reading through the file itself would.
class BlockScanReader final : public ScanReader {
 public:
  BlockScanReader(BufferedFile& file, int64_t start, int64_t end);
  int ReadLine(std::string_view& line) override;
  int32_t Position() const override { return position_; }
  int SkipLines(std::string_view initials) override;

 private:
  // Reads the next block: 1, 0 at `end`, -1 on an error.
  int Fill();
  void Advance(std::size_t n) {
    begin_ += n;
    position_ += static_cast<int32_t>(n);
  }
  BufferedFile& file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  int64_t next_, last_;
  std::string longLine_;
  int32_t position_;
};

/// Reads the lines of a text in memory whose first byte lies at `position` of the mailbox file (a piece of a
/// split message while it is in the split's block).
class TextScanReader final : public ScanReader {
 public:
  TextScanReader(std::string_view text, int32_t position) : text_(text), position_(position) {}
  int ReadLine(std::string_view& line) override;
  int32_t Position() const override { return position_ + static_cast<int32_t>(at_); }
  int SkipLines(std::string_view initials) override;

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  int32_t position_;
};

}  // namespace tessel
