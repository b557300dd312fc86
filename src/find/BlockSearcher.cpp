// SPDX-License-Identifier: MIT
#include "find/BlockSearcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "find/CaseFold.h"
#include "mime/Charset.h"
#include "settings/Utf8Text.h"

namespace tessel {
namespace {

// Lower case for ASCII letters only, without a branch, so that the loop over a block vectorizes.
inline unsigned char FoldByte(unsigned char c) {
  return static_cast<unsigned char>(c + ((static_cast<unsigned char>(c - 'A') < 26u) << 5));
}

// The code point of the well-formed UTF-8 sequence of `length` bytes at `s`.
inline char32_t DecodeUtf8(const unsigned char* s, int length) {
  if (length == 1) return s[0];
  char32_t c = s[0] & (0x7Fu >> length);
  for (int k = 1; k < length; ++k) c = (c << 6) | (s[k] & 0x3Fu);
  return c;
}

std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

BlockSearcher::BlockSearcher(std::string_view text, bool matchCase, std::size_t blockSize)
    : m_MatchCase(matchCase), m_BlockSize(std::max<std::size_t>(blockSize, 1)) {
  // The file's bytes are compared through the folding tables, so a block is never rewritten in lower case.
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    m_Fold[byte] = m_MatchCase ? byte : FoldByte(byte);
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
  if (!m_MatchCase) {
    if (utf8)
      AddOtherLengthSpelling(std::string(text));
    else if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      AddOtherLengthSpelling(Latin1ToUtf8(text));
  }
  m_Shortest = m_Longest = m_Spellings.front().text.size();
  for (const Spelling& spelling : m_Spellings) {
    m_Shortest = std::min(m_Shortest, spelling.text.size());
    m_Longest = std::max(m_Longest, spelling.text.size());
  }
  // The buffer holds one block, the start of an occurrence that the block before cut off (a header mark's three
  // bytes at least), and what a header scan keeps of the header it passed.
  m_Buffer.resize(m_BlockSize + std::max<std::size_t>(m_Longest, 3) + static_cast<std::size_t>(kKeptBack));
}

// A letter of the UTF-8 spelling matches each of its case forms that takes as many bytes (a form of another
// length, as "ẞ" is of "ß", would shift every byte after it). Each byte of such a letter is compared through a
// table that lets that byte of every form through, so the search loop stays one table look-up per byte; where
// the tables let more through than the forms (Cyrillic "Р" is D0 A0 and "р" D1 80, so D0 80 passes too), a
// window that passes is checked letter by letter.
void BlockSearcher::FoldLetters(Spelling& spelling, const std::string& text, std::vector<int>& tableOf) {
  for (std::size_t at = 0; at < text.size();) {
    const int length = Utf8SequenceLength(text, at);
    if (length <= 1) {
      ++at;
      continue;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data() + at);
    std::vector<std::string> forms;
    std::vector<char32_t> codes;
    for (const char32_t form : CaseVariants(DecodeUtf8(bytes, length))) {
      std::string spelt = EncodeUtf8(form);
      if (spelt.size() != static_cast<std::size_t>(length)) continue;
      forms.push_back(std::move(spelt));
      codes.push_back(form);
    }
    if (forms.size() > 1) {
      std::size_t passing = 1;
      for (int k = 0; k < length; ++k) {
        std::array<bool, 256> through{};
        for (const std::string& form : forms)
          through[static_cast<unsigned char>(form[static_cast<std::size_t>(k)])] = true;
        const auto count = static_cast<std::size_t>(std::count(through.begin(), through.end(), true));
        passing *= count;
        if (count == 1) continue;
        std::array<unsigned char, 256>& table = spelling.tables.emplace_back();
        for (std::size_t c = 0; c < 256; ++c) table[c] = through[c] ? bytes[k] : static_cast<unsigned char>(c);
        tableOf[at + static_cast<std::size_t>(k)] = static_cast<int>(spelling.tables.size()) - 1;
      }
      if (passing > forms.size()) spelling.letters.push_back({at, length, std::move(codes)});
    }
    at += static_cast<std::size_t>(length);
  }
}

// A letter whose other case form takes another number of bytes ("ß" and "ẞ") cannot share a byte table with it,
// so the text is looked for a second time with each such letter in that form (and in Latin-1 when that form
// fits); a text that mixes the two forms of such letters is found as typed only. ASCII letters keep their one
// spelling (the Kelvin sign is found for a search text that holds it, not for "k"), so an ASCII search stays
// one pass over the mail.
void BlockSearcher::AddOtherLengthSpelling(const std::string& utf8) {
  std::string other;
  bool changed = false;
  for (std::size_t at = 0; at < utf8.size();) {
    const int length = Utf8SequenceLength(utf8, at);
    if (length <= 1) {
      other.push_back(utf8[at++]);
      continue;
    }
    const char32_t form = OtherLengthForm(DecodeUtf8(reinterpret_cast<const unsigned char*>(utf8.data() + at), length));
    if (form != 0) {
      other += EncodeUtf8(form);
      changed = true;
    } else {
      other.append(utf8, at, static_cast<std::size_t>(length));
    }
    at += static_cast<std::size_t>(length);
  }
  if (!changed) return;
  std::optional<std::string> latin1 = Utf8ToLatin1(other);
  AddSpelling(std::move(other), true);
  if (latin1) AddSpelling(std::move(*latin1), false);
}

void BlockSearcher::AddSpelling(std::string text, bool utf8) {
  Spelling spelling;
  const std::size_t n = text.size();
  std::vector<int> tableOf(n, -1);
  if (utf8 && !m_MatchCase) FoldLetters(spelling, text, tableOf);
  // The tables are complete before they are pointed at; moving the spelling keeps them where they are.
  static_assert(std::is_nothrow_move_constructible_v<Spelling>, "a spelling's tables must not move with it");
  for (std::size_t i = 0; i < n && !spelling.tables.empty(); ++i)
    spelling.fold.push_back(tableOf[i] < 0 ? m_Fold.data()
                                           : spelling.tables[static_cast<std::size_t>(tableOf[i])].data());
  const auto table = [&](std::size_t i) { return spelling.fold.empty() ? m_Fold.data() : spelling.fold[i]; };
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
                            const Matcher& match, int64_t keepFrom) {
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
    const int64_t keep = keepFrom < 0 ? pos : std::max({std::min(keepFrom, pos), pos - kKeptBack, m_BufferStart});
    if (!ReadMore(keep)) return m_Failed ? kReadError : kNone;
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

// True when each letter of the window starting at `s` is one of its forms.
template <class Letters>
bool HoldsLetters(const unsigned char* s, const Letters& letters) {
  for (const auto& letter : letters)
    if (!std::binary_search(letter.forms.begin(), letter.forms.end(), DecodeUtf8(s + letter.offset, letter.length)))
      return false;
  return true;
}

// The same with a table for each byte of the text, and the letters a window that passes them must hold.
template <class Letters>
const unsigned char* SearchPerByte(const unsigned char* s, const unsigned char* limit, const std::string& text,
                                   const std::size_t* skip, const unsigned char* const* fold, const Letters& letters) {
  const std::size_t n = text.size();
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char last = t[n - 1];
  const unsigned char* lastFold = fold[n - 1];
  while (s <= limit) {
    const unsigned char c = s[n - 1];
    if (lastFold[c] == last) {
      std::size_t i = 0;
      while (i + 1 < n && fold[i][s[i]] == t[i]) ++i;
      if (i + 1 == n && HoldsLetters(s, letters)) return s;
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
                                   : SearchPerByte(s, limit, spelling.text, spelling.skip.data(), spelling.fold.data(),
                                                   spelling.letters);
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

namespace {

// The first place in [s, limit) where "=?" starts (with `words`) or a line feed that an empty line follows
// ("\n\n", "\n\r\n"); the two bytes after limit - 1 may be read when they lie before `stop`. Sixteen bytes at a
// time where SSE2 is there: a header is searched once per message, so this stays a small part of a search.
const char* HeaderMark(const char* s, const char* limit, const char* stop, bool words) {
  const auto mark = [&](const char* p) {
    const char next = p + 1 < stop ? p[1] : '\0';
    if (words && p[0] == '=' && next == '?') return true;
    return p[0] == '\n' && (next == '\n' || (next == '\r' && p + 2 < stop && p[2] == '\n'));
  };
#if defined(__SSE2__)
  const __m128i equals = _mm_set1_epi8('='), question = _mm_set1_epi8('?'), lf = _mm_set1_epi8('\n'),
                cr = _mm_set1_epi8('\r');
  const __m128i wordMask = words ? _mm_set1_epi8(-1) : _mm_setzero_si128();
  for (; s + 18 <= stop && s < limit; s += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2));
    const __m128i word = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, equals), _mm_cmpeq_epi8(b, question)), wordMask);
    const __m128i empty = _mm_and_si128(
        _mm_cmpeq_epi8(a, lf),
        _mm_or_si128(_mm_cmpeq_epi8(b, lf), _mm_and_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(c, lf))));
    const int bits = _mm_movemask_epi8(_mm_or_si128(word, empty));
    if (bits != 0) {
      const char* hit = s + __builtin_ctz(static_cast<unsigned>(bits));
      return hit < limit ? hit : nullptr;
    }
  }
#endif
  for (; s < limit; ++s)
    if (mark(s)) return s;
  return nullptr;
}

}  // namespace

// Header marks need up to three bytes: away from the range's end only starts with all three held count.
int64_t BlockSearcher::ScanHeader(int64_t from, int64_t end, bool words, bool& word, int64_t keepFrom) {
  const int64_t hit = Scan(
      from, end, 1, 3,
      [words](const char* first, const char* stop, bool final) {
        return HeaderMark(first, final ? stop : stop - 2, stop, words);
      },
      keepFrom);
  if (hit < 0) return hit;
  word = false;
  if (words) {
    // The mark is in the buffer still: it was found there.
    word = m_Buffer[static_cast<std::size_t>(hit - m_BufferStart)] == '=';
  }
  return hit;
}

int64_t BlockSearcher::FindHeaderWord(int64_t lineFeed, int64_t end) {
  bool word = false;
  const int64_t hit = ScanHeader(lineFeed, end, true, word, lineFeed);
  return hit < 0 ? hit : word ? hit : kNone;
}

int64_t BlockSearcher::FindHeaderEnd(int64_t from, int64_t end) {
  bool word = false;
  // The header before `from` was scanned just before: it stays for the search of the message.
  const int64_t hit = ScanHeader(from, end, false, word, std::max<int64_t>(from - kKeptBack, 0));
  if (hit == kReadError) return hit;
  return hit < 0 ? end : hit + 1;
}

bool BlockSearcher::ReadRange(int64_t from, int64_t end, std::string& bytes) {
  bytes.clear();
  if (m_Fd < 0 || end < from) return false;
  const auto count = static_cast<std::size_t>(end - from);
  if (from >= m_BufferStart && end <= m_BufferStart + static_cast<int64_t>(m_Length)) {
    bytes.assign(m_Buffer.data() + (from - m_BufferStart), count);
    return true;
  }
  bytes.resize(count);
  // The end-of-file and failure marks belong to the buffer's own reads.
  const bool atEnd = m_AtEnd, failed = m_Failed;
  const bool whole = ReadAt(from, bytes.data(), count) == count;
  m_AtEnd = atEnd;
  m_Failed = failed;
  return whole;
}

int64_t BlockSearcher::FindIn(std::string_view text, std::size_t from) {
  if (m_Shortest == 0 || from > text.size()) return kNone;
  const char* hit = Search(text.data() + from, text.data() + text.size(), true);
  return hit ? static_cast<int64_t>(hit - text.data()) : kNone;
}

}  // namespace tessel
