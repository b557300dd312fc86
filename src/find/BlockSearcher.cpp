// SPDX-License-Identifier: MIT
#include "find/BlockSearcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tessel {
namespace {

// Lower case for ASCII letters only, without a branch, so that the loop over a block vectorizes.
inline unsigned char FoldByte(unsigned char c) {
  return static_cast<unsigned char>(c + ((static_cast<unsigned char>(c - 'A') < 26u) << 5));
}

}  // namespace

BlockSearcher::BlockSearcher(std::string_view text, bool matchCase, std::size_t blockSize)
    : m_Text(text), m_MatchCase(matchCase), m_BlockSize(std::max<std::size_t>(blockSize, 1)), m_Skip(256, 0) {
  // The file's bytes are compared through the folding table, so a block is never rewritten in lower case.
  for (int c = 0; c < 256; ++c)
    m_Fold[static_cast<std::size_t>(c)] =
        m_MatchCase ? static_cast<unsigned char>(c) : FoldByte(static_cast<unsigned char>(c));
  if (!m_MatchCase) Fold(m_Text.data(), m_Text.size());
  // Horspool's shift: how far the window may move when its last byte is c (Horspool 1980). Both cases of a letter
  // shift alike without matchCase.
  const std::size_t n = m_Text.size();
  std::vector<std::size_t> shift(256, std::max<std::size_t>(n, 1));
  for (std::size_t i = 0; i + 1 < n; ++i) shift[static_cast<unsigned char>(m_Text[i])] = n - 1 - i;
  for (int c = 0; c < 256; ++c) m_Skip[static_cast<std::size_t>(c)] = shift[m_Fold[static_cast<std::size_t>(c)]];
  // The buffer holds one block and the start of an occurrence that the block before cut off.
  m_Buffer.resize(m_BlockSize + n);
}

BlockSearcher::~BlockSearcher() { Close(); }

bool BlockSearcher::Open(const std::string& path) {
  Close();
  m_Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_Fd < 0) return false;
  ::posix_fadvise(m_Fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

void BlockSearcher::Close() {
  if (m_Fd >= 0) ::close(m_Fd);
  m_Fd = -1;
  m_BufferStart = 0;
  m_Length = 0;
  m_AtEnd = false;
  m_Failed = false;
}

void BlockSearcher::Fold(char* data, std::size_t count) const {
  auto* p = reinterpret_cast<unsigned char*>(data);
  for (std::size_t i = 0; i < count; ++i) p[i] = FoldByte(p[i]);
}

std::size_t BlockSearcher::ReadAt(int64_t pos, char* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(m_Fd, into + done, count - done, static_cast<off_t>(pos) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) m_Failed = true;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  m_AtEnd = done < count;
  return done;
}

// Makes the buffer hold the position, reading the block it lies in when it does not. Reading on from the buffer's
// end takes the whole block; a jump elsewhere (a table of contents in another order than the file) reads only
// what the range needs, so that short messages in a shuffled mailbox do not each cost a whole block.
bool BlockSearcher::Cover(int64_t pos, int64_t end) {
  const int64_t bufferEnd = m_BufferStart + static_cast<int64_t>(m_Length);
  if (pos >= m_BufferStart && pos < bufferEnd) return true;
  const auto blockSize = static_cast<int64_t>(m_BlockSize);
  int64_t start = pos / blockSize * blockSize;
  int64_t count = blockSize;
  if (pos < bufferEnd || pos - bufferEnd >= blockSize) {
    start = std::max(pos / kJumpRead * kJumpRead, pos - blockSize + 1);
    count = std::clamp<int64_t>((end - start + kJumpRead - 1) / kJumpRead * kJumpRead, 1, blockSize);
  }
  m_BufferStart = start;
  m_Length = ReadAt(start, m_Buffer.data(), static_cast<std::size_t>(count));
  return pos < m_BufferStart + static_cast<int64_t>(m_Length);
}

// Keeps the bytes from keepFrom on and appends the next block; false at the end of the file.
bool BlockSearcher::ReadMore(int64_t keepFrom) {
  const int64_t bufferEnd = m_BufferStart + static_cast<int64_t>(m_Length);
  if (m_AtEnd) return false;
  const std::size_t keep = static_cast<std::size_t>(bufferEnd - keepFrom);
  std::memmove(m_Buffer.data(), m_Buffer.data() + (m_Length - keep), keep);
  m_BufferStart = keepFrom;
  const std::size_t got = ReadAt(bufferEnd, m_Buffer.data() + keep, m_BlockSize);
  m_Length = keep + got;
  return got > 0;
}

int64_t BlockSearcher::Scan(int64_t from, int64_t end, std::size_t length, const Matcher& match) {
  if (m_Fd < 0 || length == 0 || end - from < static_cast<int64_t>(length)) return kNone;
  int64_t pos = from;
  if (!Cover(pos, end)) return m_Failed ? kReadError : kNone;
  for (;;) {
    const int64_t held = std::min(m_BufferStart + static_cast<int64_t>(m_Length), end);
    if (held - pos >= static_cast<int64_t>(length)) {
      const char* base = m_Buffer.data() - m_BufferStart;
      if (const char* hit = match(base + pos, base + held)) return hit - base;
    }
    if (held >= end) return kNone;
    // An occurrence may start in the last length - 1 bytes and go on in the next block.
    pos = std::max(pos, held - static_cast<int64_t>(length) + 1);
    if (!ReadMore(pos)) return m_Failed ? kReadError : kNone;
  }
}

int64_t BlockSearcher::Find(int64_t from, int64_t end) {
  const std::size_t n = m_Text.size();
  const unsigned char* text = reinterpret_cast<const unsigned char*>(m_Text.data());
  // One byte that has no other case is found by memchr.
  if (n == 1 && (m_MatchCase || text[0] < 'a' || text[0] > 'z')) return FindByte(m_Text[0], from, end);
  const unsigned char last = text[n - 1];
  const std::size_t* skip = m_Skip.data();
  const unsigned char* fold = m_Fold.data();
  return Scan(from, end, n, [=](const char* first, const char* stop) -> const char* {
    const auto* s = reinterpret_cast<const unsigned char*>(first);
    const auto* limit = reinterpret_cast<const unsigned char*>(stop) - n;
    while (s <= limit) {
      const unsigned char c = s[n - 1];
      if (fold[c] == last) {
        std::size_t i = 0;
        while (i + 1 < n && fold[s[i]] == text[i]) ++i;
        if (i + 1 == n) return reinterpret_cast<const char*>(s);
      }
      s += skip[c];
    }
    return nullptr;
  });
}

int64_t BlockSearcher::FindByte(char byte, int64_t from, int64_t end) {
  return Scan(from, end, 1, [byte](const char* first, const char* stop) -> const char* {
    return static_cast<const char*>(std::memchr(first, byte, static_cast<std::size_t>(stop - first)));
  });
}

int64_t BlockSearcher::FindIn(std::string_view text, std::size_t from) const {
  if (m_Text.empty() || from > text.size()) return kNone;
  std::string folded(text.substr(from));
  if (!m_MatchCase) Fold(folded.data(), folded.size());
  const std::size_t at = folded.find(m_Text);
  return at == std::string::npos ? kNone : static_cast<int64_t>(at + from);
}

}  // namespace tessel
