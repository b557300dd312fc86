// SPDX-License-Identifier: MIT
#include "find/BlockSearcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "mime/Charset.h"

namespace tessel {
namespace {

// Lower case for ASCII letters only, without a branch, so that the loop over a block vectorizes.
inline unsigned char FoldByte(unsigned char c) {
  return static_cast<unsigned char>(c + ((static_cast<unsigned char>(c - 'A') < 26u) << 5));
}

}  // namespace

BlockSearcher::BlockSearcher(std::string_view text, bool matchCase, std::size_t blockSize)
    : m_MatchCase(matchCase), m_BlockSize(std::max<std::size_t>(blockSize, 1)) {
  // The file's bytes are compared through the folding tables, so a block is never rewritten in lower case.
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    m_Fold[byte] = m_MatchCase ? byte : FoldByte(byte);
    // The second bytes of UTF-8 À to Þ (but ×) stand for the same letters as those of à to þ.
    const bool capital = !m_MatchCase && byte >= 0x80 && byte <= 0x9E && byte != 0x97;
    m_FoldAfterC3[byte] = capital ? static_cast<unsigned char>(byte + 0x20) : m_Fold[byte];
  }
  const bool utf8 = IsUtf8Text(text);
  if (utf8 || std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    if (utf8)
      if (std::optional<std::string> latin1 = Utf8ToLatin1(text)) AddSpelling(std::move(*latin1), false);
    AddSpelling(std::string(text), utf8);
  } else {
    AddSpelling(std::string(text), false);
    AddSpelling(Latin1ToUtf8(text), true);
  }
  m_Shortest = m_Longest = m_Spellings.front().text.size();
  for (const Spelling& spelling : m_Spellings) {
    m_Shortest = std::min(m_Shortest, spelling.text.size());
    m_Longest = std::max(m_Longest, spelling.text.size());
  }
  // The buffer holds one block and the start of an occurrence that the block before cut off.
  m_Buffer.resize(m_BlockSize + m_Longest);
}

void BlockSearcher::AddSpelling(std::string text, bool utf8) {
  Spelling spelling;
  const std::size_t n = text.size();
  // In UTF-8 the byte after the lead byte 0xC3 is compared with the Latin-1 letters folded.
  bool afterC3 = false;
  for (std::size_t i = 1; i < n && utf8 && !m_MatchCase; ++i) afterC3 = afterC3 || text[i - 1] == '\xC3';
  for (std::size_t i = 0; i < n && afterC3; ++i)
    spelling.fold.push_back(i > 0 && text[i - 1] == '\xC3' ? m_FoldAfterC3.data() : m_Fold.data());
  const auto table = [&](std::size_t i) { return afterC3 ? spelling.fold[i] : m_Fold.data(); };
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(table(i)[static_cast<unsigned char>(text[i])]);
  // Horspool's shift: how far the window may move when its last byte is c (Horspool 1980). Every byte that
  // compares equal to a byte of the text shifts alike.
  spelling.skip.assign(256, std::max<std::size_t>(n, 1));
  for (std::size_t i = 0; i + 1 < n; ++i)
    for (std::size_t c = 0; c < 256; ++c)
      if (table(i)[c] == static_cast<unsigned char>(text[i])) spelling.skip[c] = n - 1 - i;
  spelling.text = std::move(text);
  m_Spellings.push_back(std::move(spelling));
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

int64_t BlockSearcher::Scan(int64_t from, int64_t end, std::size_t shortest, std::size_t longest,
                            const Matcher& match) {
  if (m_Fd < 0 || shortest == 0 || end - from < static_cast<int64_t>(shortest)) return kNone;
  int64_t pos = from;
  if (!Cover(pos, end)) return m_Failed ? kReadError : kNone;
  for (;;) {
    const int64_t held = std::min(m_BufferStart + static_cast<int64_t>(m_Length), end);
    if (held - pos >= static_cast<int64_t>(shortest)) {
      const char* base = m_Buffer.data() - m_BufferStart;
      if (const char* hit = match(base + pos, base + held, held >= end)) return hit - base;
    }
    if (held >= end) return kNone;
    // An occurrence may start in the last longest - 1 bytes and go on in the next block.
    pos = std::max(pos, held - static_cast<int64_t>(longest) + 1);
    if (!ReadMore(pos)) return m_Failed ? kReadError : kNone;
  }
}

namespace {

// Horspool's search for `text` starting in [first, limit], each byte compared through `fold`.
inline const unsigned char* SearchUniform(const unsigned char* s, const unsigned char* limit, const std::string& text,
                                          const std::size_t* skip, const unsigned char* fold) {
  const std::size_t n = text.size();
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char last = t[n - 1];
  while (s <= limit) {
    const unsigned char c = s[n - 1];
    if (fold[c] == last) {
      std::size_t i = 0;
      while (i + 1 < n && fold[s[i]] == t[i]) ++i;
      if (i + 1 == n) return s;
    }
    s += skip[c];
  }
  return nullptr;
}

// The same with a table for each byte of the text.
const unsigned char* SearchPerByte(const unsigned char* s, const unsigned char* limit, const std::string& text,
                                   const std::size_t* skip, const unsigned char* const* fold) {
  const std::size_t n = text.size();
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char last = t[n - 1];
  const unsigned char* lastFold = fold[n - 1];
  while (s <= limit) {
    const unsigned char c = s[n - 1];
    if (lastFold[c] == last) {
      std::size_t i = 0;
      while (i + 1 < n && fold[i][s[i]] == t[i]) ++i;
      if (i + 1 == n) return s;
    }
    s += skip[c];
  }
  return nullptr;
}

}  // namespace

// The earliest occurrence of any spelling. Away from the range's end only starts where the longest spelling
// fits count, since the next block starts there and a longer occurrence that begins earlier may go on in it.
const char* BlockSearcher::Search(const char* first, const char* stop, bool final) {
  const char* best = nullptr;
  for (const Spelling& spelling : m_Spellings) {
    const std::size_t n = spelling.text.size();
    const std::size_t fits = final ? n : m_Longest;
    if (best == first) break;
    auto available = static_cast<std::size_t>(stop - first);
    // A later spelling counts only where it starts before the occurrence found already.
    if (best) available = std::min(available, static_cast<std::size_t>(best - first) - 1 + fits);
    if (available < fits) continue;
    const auto* s = reinterpret_cast<const unsigned char*>(first);
    const unsigned char* limit = s + (available - fits);
    const unsigned char* hit = spelling.fold.empty()
                                   ? SearchUniform(s, limit, spelling.text, spelling.skip.data(), m_Fold.data())
                                   : SearchPerByte(s, limit, spelling.text, spelling.skip.data(), spelling.fold.data());
    if (hit) {
      best = reinterpret_cast<const char*>(hit);
      m_MatchLength = n;
    }
  }
  return best;
}

int64_t BlockSearcher::Find(int64_t from, int64_t end) {
  const std::string& only = m_Spellings.front().text;
  // One byte that has no other case is found by memchr.
  if (m_Spellings.size() == 1 && only.size() == 1 &&
      (m_MatchCase || static_cast<unsigned char>(only[0]) < 'a' || static_cast<unsigned char>(only[0]) > 'z')) {
    m_MatchLength = 1;
    return FindByte(only[0], from, end);
  }
  return Scan(from, end, m_Shortest, m_Longest,
              [this](const char* first, const char* stop, bool final) { return Search(first, stop, final); });
}

int64_t BlockSearcher::FindByte(char byte, int64_t from, int64_t end) {
  return Scan(from, end, 1, 1, [byte](const char* first, const char* stop, bool) -> const char* {
    return static_cast<const char*>(std::memchr(first, byte, static_cast<std::size_t>(stop - first)));
  });
}

int64_t BlockSearcher::FindIn(std::string_view text, std::size_t from) {
  if (m_Shortest == 0 || from > text.size()) return kNone;
  const char* hit = Search(text.data() + from, text.data() + text.size(), true);
  return hit ? static_cast<int64_t>(hit - text.data()) : kNone;
}

}  // namespace tessel
