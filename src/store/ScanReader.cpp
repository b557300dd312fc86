// SPDX-License-Identifier: MIT
#include "store/ScanReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file/BufferedFile.h"

namespace tessel {
namespace {

bool IsInitial(char c, std::string_view initials) {
  for (char initial : initials)
    if (c == initial) return true;
  return false;
}

// The first line start in [from, end) whose byte is one of initials, not counting `from` itself; nullptr when
// there is none.
const char* NextLineWithInitial(const char* from, const char* end, std::string_view initials) {
  for (const char* p = from; p < end;) {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (!lf) return nullptr;
    p = static_cast<const char*>(lf) + 1;
    if (p < end && IsInitial(*p, initials)) return p;
  }
  return nullptr;
}

}  // namespace

std::string_view LineText(std::string_view raw) {
  std::size_t size = raw.size();
  if (const void* cr = std::memchr(raw.data(), '\r', size)) size = static_cast<std::size_t>(static_cast<const char*>(cr) - raw.data());
  if (const void* nul = std::memchr(raw.data(), '\0', size)) size = static_cast<std::size_t>(static_cast<const char*>(nul) - raw.data());
  return raw.substr(0, size);
}

MailboxReader::~MailboxReader() { Close(); }

bool MailboxReader::Open(const std::string& path, int32_t start) {
  Close();
  // Opened through BufferedFile first so that a failure gets the uniform report.
  BufferedFile probe;
  if (probe.Open(path, kOpenRead) < 0) return false;
  probe.Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (start != 0 && ::lseek(fd_, start, SEEK_SET) < 0) {
    Close();
    return false;
  }
  path_ = path;
  buffer_.resize(kMailboxReaderBufferSize);
  begin_ = end_ = 0;
  position_ = start;
  eof_ = false;
  longLine_.clear();
  return true;
}

void MailboxReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool MailboxReader::Fill() {
  begin_ = end_ = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) eof_ = true;
    end_ = static_cast<std::size_t>(n);
    return true;
  }
}

int MailboxReader::ReadLineAcrossBlocks(std::string_view& line) {
  if (fd_ < 0) return -1;
  longLine_.clear();
  bool spanning = false;
  for (;;) {
    if (begin_ < end_) {
      const char* start = buffer_.data() + begin_;
      const std::size_t avail = end_ - begin_;
      if (const void* lf = std::memchr(start, '\n', avail)) {
        const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        begin_ += n + 1;
        position_ += static_cast<int32_t>(n + 1);
        if (!spanning) {
          line = std::string_view(start, n);
          return 1;
        }
        longLine_.append(start, n);
        line = longLine_;
        return 1;
      }
      // The line goes on in the next block.
      longLine_.append(start, avail);
      position_ += static_cast<int32_t>(avail);
      spanning = true;
    }
    if (eof_ || !Fill()) {
      if (!eof_) return -1;
      if (!spanning) return 0;
      line = longLine_;
      return 1;
    }
    if (eof_ && !spanning) return 0;
  }
}

int MailboxReader::SkipLines(std::string_view initials) {
  if (fd_ < 0) return -1;
  // Called at the start of a line; a block may end inside a line or just after its line feed.
  bool atLineStart = true;
  for (;;) {
    if (begin_ == end_) {
      if (eof_) return 0;
      if (!Fill()) return -1;
      if (end_ == 0) return 0;
    }
    const char* start = buffer_.data() + begin_;
    const char* end = buffer_.data() + end_;
    if (atLineStart && IsInitial(*start, initials)) return 1;
    if (const char* next = NextLineWithInitial(start, end, initials)) {
      Advance(static_cast<std::size_t>(next - start));
      return 1;
    }
    atLineStart = end[-1] == '\n';
    Advance(static_cast<std::size_t>(end - start));
  }
}

int BufferedScanReader::ReadLine(std::string_view& line) {
  line_.clear();
  const FilePos n = file_.ReadThrough('\n', line_);
  if (n < 0) return -1;
  if (n == 0) return 0;
  position_ += static_cast<int32_t>(n);
  if (line_.back() == '\n') line_.pop_back();
  line = line_;
  return 1;
}

}  // namespace tessel
