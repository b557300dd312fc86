// SPDX-License-Identifier: MIT
#include "store/ScanReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "file/BufferedFile.h"

namespace tessel {
namespace {

bool IsInitial(char c, std::string_view initials) {
  for (char initial : initials)
    if (c == initial) return true;
  return false;
}

const char* NextLineWithInitialScalar(const char* from, const char* end, std::string_view initials) {
  for (const char* p = from; p < end;) {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (!lf) return nullptr;
    p = static_cast<const char*>(lf) + 1;
    if (p < end && IsInitial(*p, initials)) return p;
  }
  return nullptr;
}

#if defined(__x86_64__)
// The vector searches compare a block of bytes with the line feed and the block one byte further on with each
// initial: a bit set in both masks is a line feed followed by a wanted line start. Up to this many initials
// are compared (a shorter list is padded with its first byte); a longer or empty list goes to the scalar search.
constexpr std::size_t kVectorInitials = 4;

bool VectorInitials(std::string_view initials, char (&padded)[kVectorInitials]) {
  if (initials.empty() || initials.size() > kVectorInitials) return false;
  for (std::size_t i = 0; i < kVectorInitials; ++i) padded[i] = initials[i < initials.size() ? i : 0];
  return true;
}

const char* NextLineWithInitialSse2(const char* from, const char* end, std::string_view initials) {
  char padded[kVectorInitials];
  if (!VectorInitials(initials, padded)) return NextLineWithInitialScalar(from, end, initials);
  constexpr std::ptrdiff_t kWidth = 16;
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i i0 = _mm_set1_epi8(padded[0]), i1 = _mm_set1_epi8(padded[1]);
  const __m128i i2 = _mm_set1_epi8(padded[2]), i3 = _mm_set1_epi8(padded[3]);
  const char* p = from;
  // The block one byte on must lie inside [from, end) too.
  for (; end - p > kWidth; p += kWidth) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i wanted = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(next, i0), _mm_cmpeq_epi8(next, i1)),
                                        _mm_or_si128(_mm_cmpeq_epi8(next, i2), _mm_cmpeq_epi8(next, i3)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, lf), wanted)));
    if (mask != 0) return p + __builtin_ctz(mask) + 1;
  }
  return NextLineWithInitialScalar(p, end, initials);
}

__attribute__((target("avx2"))) const char* NextLineWithInitialAvx2(const char* from, const char* end,
                                                                    std::string_view initials) {
  char padded[kVectorInitials];
  if (!VectorInitials(initials, padded)) return NextLineWithInitialScalar(from, end, initials);
  constexpr std::ptrdiff_t kWidth = 32;
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i i0 = _mm256_set1_epi8(padded[0]), i1 = _mm256_set1_epi8(padded[1]);
  const __m256i i2 = _mm256_set1_epi8(padded[2]), i3 = _mm256_set1_epi8(padded[3]);
  const char* p = from;
  for (; end - p > kWidth; p += kWidth) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i wanted =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(next, i0), _mm256_cmpeq_epi8(next, i1)),
                        _mm256_or_si256(_mm256_cmpeq_epi8(next, i2), _mm256_cmpeq_epi8(next, i3)));
    const unsigned mask =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(here, lf), wanted)));
    if (mask != 0) return p + __builtin_ctz(mask) + 1;
  }
  // The last bytes go through the narrower search.
  return NextLineWithInitialSse2(p, end, initials);
}
#endif

detail::LineSearch BestLineSearch() {
#if defined(__x86_64__)
  static const detail::LineSearch best =
      __builtin_cpu_supports("avx2") ? detail::LineSearch::Avx2 : detail::LineSearch::Sse2;
  return best;
#else
  return detail::LineSearch::Scalar;
#endif
}

}  // namespace

namespace detail {

bool LineSearchAvailable(LineSearch search) {
  switch (search) {
    case LineSearch::Scalar:
      return true;
#if defined(__x86_64__)
    case LineSearch::Sse2:
      return true;
    case LineSearch::Avx2:
      return __builtin_cpu_supports("avx2");
#else
    default:
      return false;
#endif
  }
  return false;
}

const char* NextLineWithInitial(const char* from, const char* end, std::string_view initials, LineSearch search) {
  switch (search) {
#if defined(__x86_64__)
    case LineSearch::Avx2:
      return NextLineWithInitialAvx2(from, end, initials);
    case LineSearch::Sse2:
      return NextLineWithInitialSse2(from, end, initials);
#endif
    default:
      return NextLineWithInitialScalar(from, end, initials);
  }
}

}  // namespace detail

std::string_view LineText(std::string_view raw) {
  std::size_t size = raw.size();
  if (const void* cr = std::memchr(raw.data(), '\r', size)) size = static_cast<std::size_t>(static_cast<const char*>(cr) - raw.data());
  if (const void* nul = std::memchr(raw.data(), '\0', size)) size = static_cast<std::size_t>(static_cast<const char*>(nul) - raw.data());
  return raw.substr(0, size);
}

namespace {

// One read() of a whole block, repeated when a signal interrupts it.
ssize_t ReadBlock(int fd, std::vector<char>& block) {
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

// Reads the file's next blocks in its own thread while the scan works on the block before them: the kernel's
// copy of the file pages then overlaps the scan instead of coming before it. The blocks and their order are
// those of reading on demand; a block the scan holds is never written.
class MailboxReader::BlockReader {
 public:
  BlockReader(int fd, std::size_t blockSize) : fd_(fd) {
    for (std::size_t i = 0; i < kBlocksAhead; ++i) free_.emplace_back(blockSize);
    thread_ = std::thread([this] { Run(); });
  }
  ~BlockReader() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Hands over the next block in place of `current` (its buffer is then used for a block further on), with the
  // line starts the thread found in it. Returns the read's result: the block's size, 0 at the end of the file,
  // -1 on an error (errno set).
  ssize_t Next(std::vector<char>& current, LineStarts& starts) {
    std::unique_lock<std::mutex> lock(mutex_);
    // When the disk is slower than the scan, the scan waits for every block, and a wake-up can take longer
    // than the block takes to arrive; so it first looks again a few times, giving way to other threads.
    for (int i = 0; i < kPollsBeforeSleeping && filled_.empty(); ++i) {
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
    changed_.wait(lock, [this] { return !filled_.empty(); });
    Block& block = filled_.front();
    if (block.result <= 0) {
      errno = block.error;
      return block.result;
    }
    const ssize_t n = block.result;
    current.swap(block.bytes);
    free_.push_back(std::move(block.bytes));
    starts.swap(block.starts);
    filled_.pop_front();
    const bool wake = free_.size() == 1;
    lock.unlock();
    if (wake) changed_.notify_all();
    return n;
  }

  // The initials of the lines the scan passes over lines to; blocks read from now on come with their starts.
  void SetInitials(std::string_view initials) {
    const std::lock_guard<std::mutex> lock(mutex_);
    initials_ = initials;
  }

 private:
  // How many blocks the thread may read before the scan takes them.
  static constexpr std::size_t kBlocksAhead = 4;
  static constexpr int kPollsBeforeSleeping = 200;
  struct Block {
    std::vector<char> bytes;
    ssize_t result = 0;
    int error = 0;
    LineStarts starts;
  };

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !free_.empty() || stop_; });
      if (stop_) return;
      Block block;
      block.bytes = std::move(free_.back());
      free_.pop_back();
      block.starts.initials = initials_;
      lock.unlock();
      block.result = ReadBlock(fd_, block.bytes);
      block.error = errno;
      if (block.result > 0) FindStarts(block);
      lock.lock();
      const bool last = block.result <= 0;
      const bool wake = filled_.empty();
      filled_.push_back(std::move(block));
      if (wake) changed_.notify_all();
      if (last) return;
    }
  }

  // The line starts of the block: every offset after a line feed whose byte is one of the initials the scan
  // passes over lines to. The bytes are still in this thread's cache; the scan then need not read the body again.
  // Without the memory for them the block comes without starts, and the scan searches it itself.
  static void FindStarts(Block& block) {
    block.starts.offsets.clear();
    if (block.starts.initials.empty()) return;
    const detail::LineSearch search = BestLineSearch();
    const char* const data = block.bytes.data();
    const char* const end = data + block.result;
    try {
      for (const char* p = data; (p = detail::NextLineWithInitial(p, end, block.starts.initials, search));)
        block.starts.offsets.push_back(static_cast<uint32_t>(p - data));
    } catch (const std::bad_alloc&) {
      block.starts.initials.clear();
      block.starts.offsets.clear();
    }
  }

  const int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<char>> free_;
  std::deque<Block> filled_;
  std::string initials_;
  bool stop_ = false;
  std::thread thread_;
};

MailboxReader::MailboxReader() = default;

MailboxReader::~MailboxReader() { Close(); }

bool MailboxReader::Open(const std::string& path, int32_t start, MailboxRead mode) {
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
  // A file of one block gains nothing from a second thread.
  struct stat st {};
  if (mode == MailboxRead::Ahead && ::fstat(fd_, &st) == 0 &&
      st.st_size - start > static_cast<off_t>(buffer_.size())) {
    try {
      ahead_ = std::make_unique<BlockReader>(fd_, buffer_.size());
    } catch (const std::system_error&) {
      // No thread to be had: the blocks are read on demand.
    }
  }
  return true;
}

void MailboxReader::Close() {
  ahead_.reset();
  aheadInitials_.clear();
  starts_ = {};
  startAt_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool MailboxReader::Fill() {
  begin_ = end_ = 0;
  starts_.offsets.clear();
  starts_.initials.clear();
  startAt_ = 0;
  const ssize_t n = ahead_ ? ahead_->Next(buffer_, starts_) : ReadBlock(fd_, buffer_);
  if (n < 0) return false;
  if (n == 0) eof_ = true;
  end_ = static_cast<std::size_t>(n);
  return true;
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

const char* MailboxReader::NextLineStart(std::string_view initials, detail::LineSearch search) {
  const char* const data = buffer_.data();
  if (!starts_.initials.empty() && starts_.initials == initials) {
    // The scan only moves forward in a block: the starts before it are passed for good.
    const std::vector<uint32_t>& offsets = starts_.offsets;
    while (startAt_ < offsets.size() && offsets[startAt_] <= begin_) ++startAt_;
    return startAt_ < offsets.size() ? data + offsets[startAt_] : nullptr;
  }
  if (ahead_ && initials != aheadInitials_) {
    aheadInitials_ = initials;
    ahead_->SetInitials(initials);
  }
  return detail::NextLineWithInitial(data + begin_, data + end_, initials, search);
}

int MailboxReader::SkipLines(std::string_view initials) {
  if (fd_ < 0) return -1;
  // Called at the start of a line; a block may end inside a line or just after its line feed.
  bool atLineStart = true;
  const detail::LineSearch search = BestLineSearch();
  for (;;) {
    if (begin_ == end_) {
      if (eof_) return 0;
      if (!Fill()) return -1;
      if (end_ == 0) return 0;
    }
    const char* start = buffer_.data() + begin_;
    const char* end = buffer_.data() + end_;
    if (atLineStart && IsInitial(*start, initials)) return 1;
    if (const char* next = NextLineStart(initials, search)) {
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

BlockScanReader::BlockScanReader(BufferedFile& file, int64_t start, int64_t end)
    : file_(file), next_(start), last_(end), position_(static_cast<int32_t>(start)) {
  // A short message needs no more than its own size.
  const int64_t size = std::max<int64_t>(std::min<int64_t>(end - start, kMailboxReaderBufferSize), 1);
  buffer_.resize(static_cast<std::size_t>(size));
}

int BlockScanReader::Fill() {
  begin_ = end_ = 0;
  if (next_ >= last_) return 0;
  const auto wanted = static_cast<std::size_t>(std::min<int64_t>(last_ - next_, static_cast<int64_t>(buffer_.size())));
  const ssize_t n = file_.ReadAt(next_, buffer_.data(), wanted);
  if (n < 0) {
    if (file_.Reports()) file_.ReportFileError("Read");
    return -1;
  }
  if (n == 0) {
    last_ = next_;
    return 0;
  }
  end_ = static_cast<std::size_t>(n);
  next_ += n;
  return 1;
}

int BlockScanReader::ReadLine(std::string_view& line) {
  bool spanning = false;
  for (;;) {
    if (begin_ < end_) {
      const char* start = buffer_.data() + begin_;
      const std::size_t avail = end_ - begin_;
      if (const void* lf = std::memchr(start, '\n', avail)) {
        const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        Advance(n + 1);
        if (!spanning) {
          line = std::string_view(start, n);
          return 1;
        }
        longLine_.append(start, n);
        line = longLine_;
        return 1;
      }
      // The line goes on in the next block.
      if (!spanning) longLine_.clear();
      longLine_.append(start, avail);
      Advance(avail);
      spanning = true;
    }
    const int r = Fill();
    if (r < 0) return -1;
    if (r == 0) {
      if (!spanning) return 0;
      line = longLine_;
      return 1;
    }
  }
}

int BlockScanReader::SkipLines(std::string_view initials) {
  // Called at the start of a line; a block may end inside a line or just after its line feed.
  bool atLineStart = true;
  const detail::LineSearch search = BestLineSearch();
  for (;;) {
    if (begin_ == end_) {
      const int r = Fill();
      if (r <= 0) return r;
    }
    const char* start = buffer_.data() + begin_;
    const char* end = buffer_.data() + end_;
    if (atLineStart && IsInitial(*start, initials)) return 1;
    if (const char* next = detail::NextLineWithInitial(start, end, initials, search)) {
      Advance(static_cast<std::size_t>(next - start));
      return 1;
    }
    atLineStart = end[-1] == '\n';
    Advance(static_cast<std::size_t>(end - start));
  }
}

int TextScanReader::ReadLine(std::string_view& line) {
  if (at_ >= text_.size()) return 0;
  const std::string_view rest = text_.substr(at_);
  const std::size_t lf = rest.find('\n');
  // A last line without its line feed is still a line, as the file readers give it.
  line = rest.substr(0, lf);
  at_ += lf == std::string_view::npos ? rest.size() : lf + 1;
  return 1;
}

int TextScanReader::SkipLines(std::string_view initials) {
  if (at_ >= text_.size()) return 0;
  const char* start = text_.data() + at_;
  const char* end = text_.data() + text_.size();
  if (IsInitial(*start, initials)) return 1;
  if (const char* next = detail::NextLineWithInitial(start, end, initials, BestLineSearch())) {
    at_ = static_cast<std::size_t>(next - text_.data());
    return 1;
  }
  at_ = text_.size();
  return 0;
}

}  // namespace tessel
