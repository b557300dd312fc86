// SPDX-License-Identifier: MIT
#include "mime/FileLineSource.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "store/Dates.h"

namespace tessel {

namespace {

constexpr std::string_view kSeparatorStart = "From ";
constexpr std::string_view kLineEnd = "\r\n";

// The line feeds of a block one after another, found 32 bytes at a time where the processor compares vectors, so
// that a run of short lines costs no search call per line.
class LineFeeds {
 public:
  LineFeeds(const char* from, const char* end) : chunk_(from), end_(end) {}

  /// The next line feed, or nullptr when the block has no more.
  const char* Next() {
#if defined(__x86_64__)
    while (mask_ == 0) {
      if (loaded_) chunk_ += kWidth;
      if (end_ - chunk_ < kWidth) return Rest();
      const __m128i lf = _mm_set1_epi8('\n');
      const auto low = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk_)), lf)));
      const auto high = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk_ + 16)), lf)));
      mask_ = low | high << 16;
      loaded_ = true;
    }
    const char* found = chunk_ + __builtin_ctz(mask_);
    mask_ &= mask_ - 1;
    return found;
#else
    return Rest();
#endif
  }

 private:
  static constexpr std::ptrdiff_t kWidth = 32;

  // The bytes after the last whole chunk.
  const char* Rest() {
    const auto* found = static_cast<const char*>(std::memchr(chunk_, '\n', static_cast<std::size_t>(end_ - chunk_)));
    chunk_ = found ? found + 1 : end_;
    loaded_ = false;
    return found;
  }

  const char* chunk_;
  const char* end_;
  uint32_t mask_ = 0;
  bool loaded_ = false;
};

}  // namespace

FileLineSource::~FileLineSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileLineSource::Open(const std::string& path, bool mailboxMode) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  mailboxMode_ = mailboxMode;
  return fd_ >= 0;
}

bool FileLineSource::Fill() {
  if (eof_ || failed_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    if (errno != EINTR) {
      failed_ = true;
      return false;
    }
  }
}

// Takes the next line (or a piece of kFileLinePieceLimit bytes of a longer one) from the file, its LF or
// CR LF made CR LF; a last line without a line end gets one. A line that already ends with CR LF and lies
// whole in the block buffer is left there; any other is put together in line_.
bool FileLineSource::LoadLine() {
  line_.clear();
  linePos_ = 0;
  {
    const char* data = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* lf = std::memchr(data, '\n', std::min(available, kFileLinePieceLimit));
    if (lf) {
      const std::size_t n = static_cast<const char*>(lf) - data;
      if (n > 0 && data[n - 1] == '\r') {
        current_ = std::string_view(data, n + 1);
        begin_ += n + 1;
        lineEnded_ = true;
        return true;
      }
    }
  }
  for (;;) {
    const char* data = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const std::size_t room = kFileLinePieceLimit - line_.size();
    const void* lf = std::memchr(data, '\n', std::min(available, room));
    if (lf) {
      const std::size_t n = static_cast<const char*>(lf) - data;
      line_.append(data, n);
      begin_ += n + 1;
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      line_.append(kLineEnd);
      lineEnded_ = true;
      current_ = line_;
      return true;
    }
    if (available >= room) {
      std::size_t n = room;
      // A CR at the end of a piece may belong to the line end that follows.
      if (n > 1 && data[n - 1] == '\r') --n;
      line_.append(data, n);
      begin_ += n;
      lineEnded_ = false;
      current_ = line_;
      return true;
    }
    line_.append(data, available);
    begin_ = end_;
    if (!Fill()) {
      current_ = line_;
      if (line_.empty()) return false;
      if (line_.back() == '\r') line_.pop_back();
      line_.append(kLineEnd);
      lineEnded_ = true;
      current_ = line_;
      return true;
    }
  }
}

void FileLineSource::QuoteLine() {
  std::string quoted;
  quoted.reserve(current_.size() + 1);
  quoted.push_back('>');
  quoted.append(current_);
  line_.swap(quoted);
  current_ = line_;
}

bool FileLineSource::IsSeparator() const {
  const std::string_view line = current_;
  if (line.empty() || line[0] != kSeparatorStart[0]) return false;
  if (line.substr(0, kSeparatorStart.size()) != kSeparatorStart) return false;
  const auto end = line.find_first_of("\r\n");
  return ParseDate(line.substr(0, end), DateSource::Separator) != 0;
}

bool FileLineSource::NextMessage() {
  if (fd_ < 0 || (started_ && !moreMessages_)) return false;
  started_ = true;
  moreMessages_ = false;
  messageEnded_ = false;
  if (!LoadLine()) return false;
  if (mailboxMode_) {
    // Empty messages between separator lines are skipped.
    while (IsSeparator())
      if (!LoadLine()) return false;
    return true;
  }
  // The envelope line that opens a raw file is not part of the message.
  if (IsSeparator() && !LoadLine()) return false;
  if (IsSeparator()) QuoteLine();
  return true;
}

int FileLineSource::GetDataPiece(std::string_view& piece, int size) {
  piece = {};
  if (failed_) return -1;
  if (messageEnded_ || size < 2) return kEndOfMessage;
  if (linePos_ >= current_.size()) {
    const bool startsLine = lineEnded_;
    if (!LoadLine()) {
      messageEnded_ = true;
      return failed_ ? -1 : kEndOfMessage;
    }
    if (startsLine && IsSeparator()) {
      if (mailboxMode_) {
        messageEnded_ = true;
        moreMessages_ = true;
        current_ = {};
        return kEndOfMessage;
      }
      QuoteLine();
    }
  }
  std::size_t n = std::min(current_.size() - linePos_, static_cast<std::size_t>(size - 1));
  if (n > 1 && linePos_ + n < current_.size() && current_[linePos_ + n - 1] == '\r') --n;
  piece = current_.substr(linePos_, n);
  linePos_ += n;
  return static_cast<int>(n);
}

// Only lines that LoadLine would leave in the block buffer as they are, and none that could be a separator:
// those still go through GetDataPiece, which quotes them or ends the message.
std::string_view FileLineSource::GetDataRun(std::size_t limit, int size, char stop) {
  return GetDataRunBefore(limit, size, std::string_view(&stop, 1));
}

std::string_view FileLineSource::GetDataRunBefore(std::size_t limit, int size, std::string_view stops) {
  if (failed_ || messageEnded_ || !lineEnded_ || linePos_ < current_.size() || size < 2) return {};
  const std::size_t longest = std::min(static_cast<std::size_t>(size - 1), kFileLinePieceLimit);
  const char* const start = buffer_.data() + begin_;
  const char* const end = buffer_.data() + end_;
  const char* line = start;
  LineFeeds lineFeeds(start, end);
  while (static_cast<std::size_t>(line - start) < limit && line < end) {
    if (std::memchr(stops.data(), *line, stops.size())) break;
    if (*line == kSeparatorStart[0] && std::string_view(line, end - line).starts_with(kSeparatorStart)) break;
    // Every line feed before this line ended an earlier one: the next is this line's.
    const char* lf = lineFeeds.Next();
    if (lf == nullptr || static_cast<std::size_t>(lf - line) >= longest || lf == line || lf[-1] != '\r') break;
    line = lf + 1;
  }
  const std::size_t taken = static_cast<std::size_t>(line - start);
  if (taken == 0) return {};
  begin_ += taken;
  current_ = {};
  return {start, taken};
}

int FileLineSource::GetDataLine(char* buffer, int size) {
  std::string_view piece;
  const int n = GetDataPiece(piece, size);
  if (n <= 0) return n;
  std::memcpy(buffer, piece.data(), piece.size());
  buffer[piece.size()] = '\0';
  return n;
}

}  // namespace tessel
