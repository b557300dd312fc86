// SPDX-License-Identifier: MIT
#include "mime/VectorText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tessel {
namespace {

// Bytes left to the scalar loop after a vector scan stops at a block it does not take: enough to pass the
// block, so that the vector scan starts again after it.
constexpr std::size_t kScalarWindow = 64;
// Latin-1 text is widened into the output in pieces of this many bytes, each sized for the worst case.
constexpr std::size_t kWidenPiece = 4096;

void AppendLatin1Byte(std::string& out, unsigned char byte) {
  if (byte < 0x80) {
    out.push_back(static_cast<char>(byte));
  } else {
    out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
  }
}

char* WidenScalar(const char* in, std::size_t size, char* out) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(in[i]);
    if (byte < 0x80) {
      *out++ = static_cast<char>(byte);
    } else {
      *out++ = static_cast<char>(0xC0 | (byte >> 6));
      *out++ = static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// The longest prefix of text[0, end) that holds only whole characters, when every byte before `end` has been
// found consistent with its neighbours: `end` itself unless a sequence that starts in the last three bytes
// goes on past it.
std::size_t WholeCharacters(const char* text, std::size_t end) {
  const auto byte = [&](std::size_t back) { return static_cast<unsigned char>(text[end - back]); };
  if (end >= 3 && byte(3) >= 0xF0) return end - 3;
  if (end >= 2 && byte(2) >= 0xE0) return end - 2;
  if (end >= 1 && byte(1) >= 0xC0) return end - 1;
  return end;
}

// The first two bytes, with the bit 0x20 set, of the line the caller looks for besides the structure lines.
struct LineMark {
  char first = '-', second = '-';
};

// The line starts that may begin a boundary line ("--"), a part header ("Content-Type:") or the marked line:
// the two bytes after a line feed, with 0x20 set, are "--", "co" or the mark.
bool MayStartStructure(const char* at, LineMark mark) {
  const char one = static_cast<char>(at[0] | 0x20), two = static_cast<char>(at[1] | 0x20);
  return (one == '-' && two == '-') || (one == 'c' && two == 'o') || (one == mark.first && two == mark.second);
}

#if defined(__x86_64__)

// The UTF-8 check of whole blocks by nibble tables (Keiser and Lemire, "Validating UTF-8 in less than one
// instruction per byte", 2021): each byte with the one before it is looked up by the first byte's two nibbles
// and the second's high nibble, and the three lookups share a bit only for an error of that pair. The third and
// fourth bytes of long sequences are checked by the lead two and three places back.
constexpr uint8_t kTooShort = 1 << 0;   // a lead or ASCII, then a lead or ASCII where a continuation must be
constexpr uint8_t kTooLong = 1 << 1;    // ASCII, then a continuation
constexpr uint8_t kOverlong3 = 1 << 2;  // E0, then 80-9F
constexpr uint8_t kTooLarge = 1 << 3;   // F4 then 90-BF, or F5-FF
constexpr uint8_t kSurrogate = 1 << 4;  // ED, then A0-BF
constexpr uint8_t kOverlong2 = 1 << 5;  // C0 or C1
constexpr uint8_t kTooLarge1000 = 1 << 6;  // F5-FF, then 80-8F
constexpr uint8_t kOverlong4 = 1 << 6;     // F0, then 80-8F
constexpr uint8_t kTwoConts = 1 << 7;      // a continuation, then a continuation
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

constexpr uint8_t kByte1High[16] = {
    kTooLong,  kTooLong,  kTooLong,  kTooLong,  kTooLong,  kTooLong,  kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2,         kTooShort,
    kTooShort | kOverlong3 | kSurrogate,          kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
constexpr uint8_t kByte1Low[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                   kCarry | kOverlong2,
                                   kCarry,
                                   kCarry,
                                   kCarry | kTooLarge,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000};
constexpr uint8_t kByte2High[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort};
// A block ends inside a sequence when its last byte is a lead, the one before a lead of three or four bytes,
// or the one before that a lead of four.
constexpr uint8_t kLastLeads[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};

__m128i Load16(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }

template <int N>
__attribute__((target("ssse3"), always_inline)) inline __m128i PreviousNarrow(__m128i input, __m128i previous) {
  return _mm_alignr_epi8(input, previous, 16 - N);
}

__attribute__((target("ssse3"), always_inline)) inline __m128i Utf8ErrorsNarrow(__m128i input, __m128i previous) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i prev1 = PreviousNarrow<1>(input, previous);
  const __m128i high1 = _mm_shuffle_epi8(Load16(kByte1High), _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble));
  const __m128i low1 = _mm_shuffle_epi8(Load16(kByte1Low), _mm_and_si128(prev1, nibble));
  const __m128i high2 = _mm_shuffle_epi8(Load16(kByte2High), _mm_and_si128(_mm_srli_epi16(input, 4), nibble));
  const __m128i special = _mm_and_si128(_mm_and_si128(high1, low1), high2);
  const __m128i third = _mm_subs_epu8(PreviousNarrow<2>(input, previous), _mm_set1_epi8(0xE0 - 0x80));
  const __m128i fourth = _mm_subs_epu8(PreviousNarrow<3>(input, previous), _mm_set1_epi8(0xF0 - 0x80));
  const __m128i must23 = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_xor_si128(must23, special);
}

// The bytes of text[0, size) in whole blocks that pass the check, from the first block on.
__attribute__((target("ssse3"))) std::size_t Utf8BlocksNarrow(const char* text, std::size_t size) {
  __m128i previous = _mm_setzero_si128(), incomplete = _mm_setzero_si128();
  const __m128i lastLeads = Load16(kLastLeads + 16);
  std::size_t at = 0;
  for (; at + 16 <= size; at += 16) {
    const __m128i input = Load16(text + at);
    __m128i errors = incomplete;
    if (_mm_movemask_epi8(input) != 0) {
      errors = Utf8ErrorsNarrow(input, previous);
      incomplete = _mm_subs_epu8(input, lastLeads);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) != 0xFFFF) break;
    previous = input;
  }
  return at;
}

__attribute__((target("avx2"), always_inline)) inline __m256i Load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"), always_inline)) inline __m256i Table32(const uint8_t* table) {
  return _mm256_broadcastsi128_si256(Load16(table));
}

// The UTF-8 faults of the 32 bytes at `at`, whose three bytes before are readable: the bytes one, two and three
// places back are loaded from there rather than shifted out of the block before (loads have ports of their own,
// while the shifts would queue with the table lookups).
__attribute__((target("avx2"), always_inline)) inline __m256i Utf8FaultsWide(const char* at) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i input = Load32(at), prev1 = Load32(at - 1);
  const __m256i high1 = _mm256_shuffle_epi8(Table32(kByte1High), _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
  const __m256i low1 = _mm256_shuffle_epi8(Table32(kByte1Low), _mm256_and_si256(prev1, nibble));
  const __m256i high2 = _mm256_shuffle_epi8(Table32(kByte2High), _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
  const __m256i special = _mm256_and_si256(_mm256_and_si256(high1, low1), high2);
  const __m256i third = _mm256_subs_epu8(Load32(at - 2), _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth = _mm256_subs_epu8(Load32(at - 3), _mm256_set1_epi8(0xF0 - 0x80));
  const __m256i must23 =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must23, special);
}

// Each 32-byte block checked with the three bytes before it, so that a sequence a block ends inside of is
// found in the block after; a 64-byte stretch whose bytes and the three before are ASCII is passed unchecked.
__attribute__((target("avx2"))) std::size_t Utf8BlocksWide(const char* text, std::size_t size) {
  if (size < 32) return 0;
  // The first block has nothing before it: it is checked from a copy with zeros in front.
  alignas(32) char head[64] = {};
  std::memcpy(head + 32, text, 32);
  const __m256i first = Utf8FaultsWide(head + 32);
  if (!_mm256_testz_si256(first, first)) return 0;
  std::size_t at = 32;
  for (; at + 64 <= size; at += 64) {
    const char* const block = text + at;
    const __m256i high = _mm256_or_si256(_mm256_or_si256(Load32(block - 3), Load32(block + 29)), Load32(block + 32));
    if (_mm256_movemask_epi8(high) == 0) continue;
    const __m256i faults = _mm256_or_si256(Utf8FaultsWide(block), Utf8FaultsWide(block + 32));
    if (!_mm256_testz_si256(faults, faults)) break;
  }
  // The block with the fault, or the last one.
  for (; at + 32 <= size; at += 32) {
    const __m256i faults = Utf8FaultsWide(text + at);
    if (!_mm256_testz_si256(faults, faults)) break;
  }
  return at;
}

std::size_t AsciiPrefixSse2(const char* text, std::size_t size) {
  std::size_t at = 0;
  while (at + 16 <= size && _mm_movemask_epi8(Load16(text + at)) == 0) at += 16;
  return at;
}

// For each mask of the high bytes among eight: the shuffle that takes from their interleaved (first, second)
// byte pairs the first byte of each and the second of each high one.
struct WidenShuffles {
  uint8_t at[256][16];
};

constexpr WidenShuffles MakeWidenShuffles() {
  WidenShuffles table{};
  for (int mask = 0; mask < 256; ++mask) {
    int k = 0;
    for (int j = 0; j < 8; ++j) {
      table.at[mask][k++] = static_cast<uint8_t>(2 * j);
      if ((mask >> j) & 1) table.at[mask][k++] = static_cast<uint8_t>(2 * j + 1);
    }
    while (k < 16) table.at[mask][k++] = 0x80;
  }
  return table;
}

constexpr WidenShuffles kWidenShuffles = MakeWidenShuffles();

// Sixteen Latin-1 bytes, not all ASCII, as UTF-8 at `out`: up to 32 bytes are written.
__attribute__((target("ssse3"), always_inline)) inline char* WidenBlockNarrow(__m128i block, unsigned mask, char* out) {
  const __m128i high = _mm_cmplt_epi8(block, _mm_setzero_si128());
  const __m128i lead = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(block, 6), _mm_set1_epi8(0x03)),
                                    _mm_set1_epi8(static_cast<char>(0xC0)));
  const __m128i first = _mm_or_si128(_mm_andnot_si128(high, block), _mm_and_si128(high, lead));
  const __m128i second =
      _mm_or_si128(_mm_and_si128(block, _mm_set1_epi8(0x3F)), _mm_set1_epi8(static_cast<char>(0x80)));
  const unsigned lowMask = mask & 0xFF, highMask = mask >> 8;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(_mm_unpacklo_epi8(first, second), Load16(kWidenShuffles.at[lowMask])));
  out += 8 + __builtin_popcount(lowMask);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(_mm_unpackhi_epi8(first, second), Load16(kWidenShuffles.at[highMask])));
  return out + 8 + __builtin_popcount(highMask);
}

__attribute__((target("ssse3"))) char* WidenNarrow(const char* in, std::size_t size, char* out) {
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const __m128i block = Load16(in + i);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(block));
    if (mask == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
      out += 16;
    } else {
      out = WidenBlockNarrow(block, mask, out);
    }
  }
  return WidenScalar(in + i, size - i, out);
}

// Thirty-two Latin-1 bytes, not all ASCII, as UTF-8 at `out`: up to 64 bytes are written. A high byte b gives
// the lead C2, or C3 from C0 on, then b & BF; the pairs of each eight bytes are packed as in WidenBlockNarrow,
// on the whole block at once. Each group's place is found from the block's mask, not from the group before
// (the counts in 64 bits, which need no widening into the address).
__attribute__((target("avx2,popcnt"), always_inline)) inline char* WidenBlockWide(__m256i block, uint64_t mask,
                                                                                 char* out) {
  // C0 > b as signed bytes holds for 80-BF (and for no ASCII byte, which keeps its own byte anyway).
  const __m256i lead = _mm256_add_epi8(_mm256_set1_epi8(static_cast<char>(0xC3)),
                                       _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xC0)), block));
  const __m256i first = _mm256_blendv_epi8(block, lead, block);
  const __m256i second = _mm256_and_si256(block, _mm256_set1_epi8(static_cast<char>(0xBF)));
  // The pairs of the bytes 0-7 and 16-23, and of 8-15 and 24-31.
  const __m256i pairs0 = _mm256_unpacklo_epi8(first, second), pairs1 = _mm256_unpackhi_epi8(first, second);
  // The shuffle of group k is 16 times its byte of the mask into the table.
  const char* const rows = reinterpret_cast<const char*>(kWidenShuffles.at);
  const uint64_t scaled = mask << 4;
  const auto row = [&](unsigned k) { return Load16(rows + ((scaled >> (8 * k)) & 0xFF0)); };
  const __m256i packed0 =
      _mm256_shuffle_epi8(pairs0, _mm256_inserti128_si256(_mm256_castsi128_si256(row(0)), row(2), 1));
  const __m256i packed1 =
      _mm256_shuffle_epi8(pairs1, _mm256_inserti128_si256(_mm256_castsi128_si256(row(1)), row(3), 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 + _mm_popcnt_u64(mask & 0xFF)), _mm256_castsi256_si128(packed1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 + _mm_popcnt_u64(mask & 0xFFFF)),
                   _mm256_extracti128_si256(packed0, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24 + _mm_popcnt_u64(mask & 0xFFFFFF)),
                   _mm256_extracti128_si256(packed1, 1));
  return out + 32 + _mm_popcnt_u64(mask);
}

__attribute__((target("avx2,popcnt"))) char* WidenWide(const char* in, std::size_t size, char* out) {
  const char* const end = in + (size - size % 32);
  for (; in != end; in += 32) {
    const __m256i block = Load32(in);
    const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(block));
    if (mask == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), block);
      out += 32;
    } else {
      out = WidenBlockWide(block, mask, out);
    }
  }
  return WidenNarrow(in, size % 32, out);
}

char* WidenSse2(const char* in, std::size_t size, char* out) {
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const __m128i block = Load16(in + i);
    if (_mm_movemask_epi8(block) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
      out += 16;
    } else {
      out = WidenScalar(in + i, 16, out);
    }
  }
  return WidenScalar(in + i, size - i, out);
}

// The blocks are scanned in runs whose masks are kept and turned into line starts after the run, so that the
// scanning loop calls nothing and keeps its constants in registers.
constexpr std::size_t kRunBlocks = 64;

// Adds the line starts that bit j of masks[k] stands for: the byte after text[first + k * width + j].
void AddLineStarts(const uint64_t* masks, std::size_t count, std::size_t first, std::size_t width,
                   std::vector<std::size_t>& starts) {
  for (std::size_t k = 0; k < count; ++k)
    for (uint64_t mask = masks[k]; mask != 0; mask &= mask - 1)
      starts.push_back(first + k * width + static_cast<std::size_t>(__builtin_ctzll(mask)) + 1);
}

// Adds the line starts of text[from, last + 2) found by blocks, and tells where the blocks end.
std::size_t CollectLineStartsSse2(const char* text, std::size_t from, std::size_t last, LineMark mark,
                                  std::vector<std::size_t>& starts) {
  const __m128i lf = _mm_set1_epi8('\n'), caseBit = _mm_set1_epi8(0x20);
  const __m128i dash = _mm_set1_epi8('-'), c = _mm_set1_epi8('c'), o = _mm_set1_epi8('o');
  const __m128i mark1 = _mm_set1_epi8(mark.first), mark2 = _mm_set1_epi8(mark.second);
  std::size_t i = from;
  uint64_t masks[kRunBlocks];
  while (i + 16 <= last) {
    const std::size_t count = std::min(kRunBlocks, (last - i) / 16);
    uint64_t found = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const char* at = text + i + 16 * k;
      const __m128i feeds = _mm_cmpeq_epi8(Load16(at), lf);
      const __m128i one = _mm_or_si128(Load16(at + 1), caseBit);
      const __m128i two = _mm_or_si128(Load16(at + 2), caseBit);
      const __m128i dashes = _mm_and_si128(_mm_cmpeq_epi8(one, dash), _mm_cmpeq_epi8(two, dash));
      const __m128i content = _mm_and_si128(_mm_cmpeq_epi8(one, c), _mm_cmpeq_epi8(two, o));
      const __m128i marked = _mm_and_si128(_mm_cmpeq_epi8(one, mark1), _mm_cmpeq_epi8(two, mark2));
      const __m128i any = _mm_or_si128(_mm_or_si128(dashes, content), marked);
      masks[k] = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(feeds, any)));
      found |= masks[k];
    }
    if (found != 0) AddLineStarts(masks, count, i, 16, starts);
    i += 16 * count;
  }
  return i;
}

__attribute__((target("avx2"))) std::size_t CollectLineStartsWide(const char* text, std::size_t from,
                                                                   std::size_t last, LineMark mark,
                                                                   std::vector<std::size_t>& starts) {
  const __m256i lf = _mm256_set1_epi8('\n'), caseBit = _mm256_set1_epi8(0x20);
  const __m256i dash = _mm256_set1_epi8('-'), c = _mm256_set1_epi8('c'), o = _mm256_set1_epi8('o');
  const __m256i mark1 = _mm256_set1_epi8(mark.first), mark2 = _mm256_set1_epi8(mark.second);
  std::size_t i = from;
  uint64_t masks[kRunBlocks];
  // Without a branch on the line feeds, which come too irregularly to be predicted.
  while (i + 32 <= last) {
    const std::size_t count = std::min(kRunBlocks, (last - i) / 32);
    uint64_t found = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const char* at = text + i + 32 * k;
      const __m256i feeds = _mm256_cmpeq_epi8(Load32(at), lf);
      const __m256i one = _mm256_or_si256(Load32(at + 1), caseBit);
      const __m256i two = _mm256_or_si256(Load32(at + 2), caseBit);
      const __m256i dashes = _mm256_and_si256(_mm256_cmpeq_epi8(one, dash), _mm256_cmpeq_epi8(two, dash));
      const __m256i content = _mm256_and_si256(_mm256_cmpeq_epi8(one, c), _mm256_cmpeq_epi8(two, o));
      const __m256i marked = _mm256_and_si256(_mm256_cmpeq_epi8(one, mark1), _mm256_cmpeq_epi8(two, mark2));
      const __m256i any = _mm256_or_si256(_mm256_or_si256(dashes, content), marked);
      masks[k] = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(feeds, any)));
      found |= masks[k];
    }
    if (found != 0) AddLineStarts(masks, count, i, 32, starts);
    i += 32 * count;
  }
  return CollectLineStartsSse2(text, i, last, mark, starts);
}

// The same loops on 64-byte blocks with AVX-512 (BW for the byte compares into masks, VBMI2 for the byte
// compression that widens Latin-1).
#define TESSEL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,avx512bitalg,bmi2,popcnt")))

TESSEL_AVX512 inline __m512i Load64(const char* at) { return _mm512_loadu_si512(at); }

// A 16-byte table in each 16-byte lane (the shuffles look up within a lane).
struct LaneTable {
  alignas(64) uint8_t at[64];
};

constexpr LaneTable InEveryLane(const uint8_t (&table)[16]) {
  LaneTable lanes{};
  for (int i = 0; i < 64; ++i) lanes.at[i] = table[i % 16];
  return lanes;
}

constexpr LaneTable kByte1High64 = InEveryLane(kByte1High), kByte1Low64 = InEveryLane(kByte1Low),
                    kByte2High64 = InEveryLane(kByte2High);

constexpr LaneTable MakeLastLeads64() {
  LaneTable leads{};
  for (int i = 0; i < 64; ++i) leads.at[i] = i < 32 ? 0xFF : kLastLeads[i - 32];
  return leads;
}

constexpr LaneTable kLastLeads64 = MakeLastLeads64();

TESSEL_AVX512 inline __m512i Table64(const LaneTable& table) { return _mm512_load_si512(table.at); }

// The 64 bytes before each byte of `input` by N places, the first ones from the end of `previous`.
template <int N>
TESSEL_AVX512 inline __m512i Previous512(__m512i input, __m512i previous) {
  // Each 16-byte lane of `input` next to the lane before it (the first next to the last of `previous`).
  const __m512i lanesBefore = _mm512_maskz_alignr_epi64(0xFF, input, previous, 6);
  return _mm512_alignr_epi8(input, lanesBefore, 16 - N);
}

TESSEL_AVX512 inline __m512i Utf8Errors512(__m512i input, __m512i previous) {
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i prev1 = Previous512<1>(input, previous);
  const __m512i high1 =
      _mm512_shuffle_epi8(Table64(kByte1High64), _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nibble));
  const __m512i low1 = _mm512_shuffle_epi8(Table64(kByte1Low64), _mm512_and_si512(prev1, nibble));
  const __m512i high2 =
      _mm512_shuffle_epi8(Table64(kByte2High64), _mm512_and_si512(_mm512_srli_epi16(input, 4), nibble));
  // high1 & low1 & high2 in one instruction.
  const __m512i special = _mm512_ternarylogic_epi32(high1, low1, high2, 0x80);
  const __m512i third = _mm512_subs_epu8(Previous512<2>(input, previous), _mm512_set1_epi8(0xE0 - 0x80));
  const __m512i fourth = _mm512_subs_epu8(Previous512<3>(input, previous), _mm512_set1_epi8(0xF0 - 0x80));
  // ((third | fourth) & 0x80) ^ special.
  return _mm512_ternarylogic_epi32(third, fourth, _mm512_set1_epi8(static_cast<char>(0x80)), 0xA8) ^ special;
}

TESSEL_AVX512 std::size_t Utf8Blocks512(const char* text, std::size_t size) {
  __m512i previous = _mm512_setzero_si512(), incomplete = _mm512_setzero_si512();
  const __m512i lastLeads = Table64(kLastLeads64);
  std::size_t at = 0;
  for (; at + 64 <= size; at += 64) {
    const __m512i input = Load64(text + at);
    __m512i errors = incomplete;
    if (_mm512_movepi8_mask(input) != 0) {
      errors = Utf8Errors512(input, previous);
      incomplete = _mm512_subs_epu8(input, lastLeads);
    }
    if (_mm512_test_epi8_mask(errors, errors) != 0) break;
    previous = input;
  }
  return at;
}

// Latin-1 as UTF-8, 32 bytes at a time: each byte goes into a 16-bit word, a high byte's word becomes its two
// UTF-8 bytes, and the bytes kept (the first of each word, the second of each high one) are packed together.
// A high byte b gives C0 | b >> 6, then b & BF (b has the bit 0x80 already): the word
// (b << 8 & BF00) | b >> 6 | 00C0.
TESSEL_AVX512 char* Widen512(const char* in, std::size_t size, char* out) {
  const __m512i follow = _mm512_set1_epi16(static_cast<short>(0xBF00)), lead = _mm512_set1_epi16(0x00C0);
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const auto high = static_cast<uint32_t>(_mm256_movemask_epi8(block));
    if (high == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), block);
      out += 32;
      continue;
    }
    const __m512i words = _mm512_cvtepu8_epi16(block);
    // (a & b) | c, with a the byte moved up and c the bits moved down; the lead's bits then added (they are
    // clear).
    const __m512i pair =
        _mm512_ternarylogic_epi32(_mm512_slli_epi16(words, 8), follow, _mm512_srli_epi16(words, 6), 0xEA);
    const __m512i pairs = _mm512_mask_add_epi16(words, high, pair, lead);
    const uint64_t keep = 0x5555555555555555ULL | _pdep_u64(high, 0xAAAAAAAAAAAAAAAAULL);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, pairs));
    out += 32 + _mm_popcnt_u32(high);
  }
  return WidenNarrow(in + i, size - i, out);
}

// How far ahead of its loads the scan asks for the text: far enough for many lines to be on their way from
// memory at once (on a loaded machine four kilobytes did clearly better than one).
constexpr std::size_t kPrefetchAhead = 4096;

// The set of the low six bits of the bytes b with b | 0x20 among `targets` (each with 0x20 set), one bit each:
// a byte whose low six bits are not in it is none of those bytes. Other bytes share the low six bits of a
// target (0x4D those of 0x0D and 0x2D, "-" and the carriage return that 0x20 turns into it), so what the set
// lets through is tested exactly.
uint64_t LowBitsSet(std::initializer_list<char> targets) {
  uint64_t set = 0;
  for (char target : targets) {
    const auto t = static_cast<uint8_t>(target);
    set |= uint64_t{1} << (t & 0x3F);
    set |= uint64_t{1} << ((t & ~0x20) & 0x3F);
  }
  return set;
}

// AddLineStarts for masks that may hold more than the line starts wanted: each is tested before it is taken.
void AddTestedLineStarts(const char* text, const uint64_t* masks, std::size_t count, std::size_t first,
                         LineMark mark, std::vector<std::size_t>& starts) {
  for (std::size_t k = 0; k < count; ++k)
    for (uint64_t m = masks[k]; m != 0; m &= m - 1) {
      const std::size_t at = first + k * 64 + static_cast<std::size_t>(__builtin_ctzll(m)) + 1;
      if (MayStartStructure(text + at, mark)) starts.push_back(at);
    }
}

// The line starts and the UTF-8 check of the 64-byte blocks text[i, i + 64) from `from` (a multiple of 64) on,
// in one loop. A line start is found at its second byte q: text[q - 2] is a line feed and the low six bits of
// text[q - 1] and text[q] are in the sets of the first and second bytes looked for (the bit each selects in
// a 64-bit set; each line start they let through is then tested). The bytes one, two and three places
// before each byte are loaded from there rather than shifted out of the blocks: loads have ports of their
// own, while the shifts would queue with the table lookups. Only the line feeds at [from, last) are taken, so blocks go while
// i + 64 <= last + 2 (and within the text); returns where they stop. With `kClean`, each block without a
// UTF-8 fault is marked in `clean`.
template <bool kClean>
TESSEL_AVX512 std::size_t ScanBlocks512(const char* text, std::size_t size, std::size_t from, std::size_t last,
                                        LineMark mark, std::vector<std::size_t>& starts, uint64_t* clean) {
  const __m512i firstSet = _mm512_set1_epi64(static_cast<long long>(LowBitsSet({'-', 'c', mark.first})));
  const __m512i secondSet = _mm512_set1_epi64(static_cast<long long>(LowBitsSet({'-', 'o', mark.second})));
  const __m512i nibble = _mm512_set1_epi8(0x0F), lf = _mm512_set1_epi8('\n');
  const __m512i byte1High = Table64(kByte1High64), byte1Low = Table64(kByte1Low64), byte2High = Table64(kByte2High64);
  const __m512i third = _mm512_set1_epi8(0xE0 - 0x80), fourth = _mm512_set1_epi8(0xF0 - 0x80);
  const __m512i highBit = _mm512_set1_epi8(static_cast<char>(0x80));
  const std::size_t end = std::min(size, last + 2);
  // The block at the text's start has nothing before it: it is scanned from a copy with zeros in front.
  alignas(64) char head[128] = {};
  if (from == 0 && size >= 64) std::memcpy(head + 64, text, 64);
  // The line starts of a block at `at`, whose three bytes before are readable (bit j: the line start before
  // its byte j), and whether the block continues well-formed UTF-8.
  const auto block = [&](const char* at, uint64_t& structure, bool& faultless) TESSEL_AVX512 {
    __m512i input = Load64(at), prev1 = Load64(at - 1);
    // Each loaded once, into a register, rather than once for each instruction that reads it.
    __asm__("" : "+v"(input), "+v"(prev1));
    const __m512i prev2 = Load64(at - 2);
    const __m512i low1 = _mm512_and_si512(prev1, nibble);
    const __m512i high1 = _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nibble);
    const __m512i high0 = _mm512_and_si512(_mm512_srli_epi16(input, 4), nibble);
    structure = _mm512_cmpeq_epi8_mask(prev2, lf) & _mm512_bitshuffle_epi64_mask(firstSet, prev1) &
                _mm512_bitshuffle_epi64_mask(secondSet, input);
    if constexpr (kClean) {
      const __m512i special = _mm512_ternarylogic_epi32(_mm512_shuffle_epi8(byte1High, high1),
                                                        _mm512_shuffle_epi8(byte1Low, low1),
                                                        _mm512_shuffle_epi8(byte2High, high0), 0x80);
      const __m512i must23 = _mm512_ternarylogic_epi32(
          _mm512_subs_epu8(prev2, third), _mm512_subs_epu8(Load64(at - 3), fourth), highBit, 0xA8);
      // The faults are must23 ^ special.
      faultless = _mm512_cmpneq_epi8_mask(must23, special) == 0;
    }
  };
  std::size_t i = from;
  // The line feeds at from - 2 and from - 1 belong to the range before.
  uint64_t skip = from == 0 ? 0 : 3;
  uint64_t masks[kRunBlocks];
  while (i + 64 <= end) {
    const std::size_t count = std::min(kRunBlocks, (end - i) / 64);
    uint64_t found = 0, faultless = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t at = i + 64 * k;
      // The text usually comes from memory once: asked for a little ahead of the loads.
      if (at + kPrefetchAhead < size) _mm_prefetch(text + at + kPrefetchAhead, _MM_HINT_T0);
      bool whole = false;
      block(at == 0 ? head + 64 : text + at, masks[k], whole);
      masks[k] &= ~skip;
      skip = 0;
      found |= masks[k];
      faultless |= static_cast<uint64_t>(whole) << k;
    }
    if constexpr (kClean) {
      // Bit k of `faultless` is the block i / 64 + k, which may start inside a word of marks.
      const std::size_t first = i / 64;
      clean[first / 64] |= faultless << (first % 64);
      if (first % 64 != 0 && count > 64 - first % 64) clean[first / 64 + 1] |= faultless >> (64 - first % 64);
    }
    // Bit j of a block's mask is the line start before its byte j: the byte after the line feed at i - 2 + j.
    if (found != 0) AddTestedLineStarts(text, masks, count, i - 2, mark, starts);
    i += 64 * count;
  }
  return i;
}

#undef TESSEL_AVX512

// For the line starts looked for (their first two bytes), the classes of a byte by its low nibble: bit c of
// first[n] when the first byte of the c-th start has the low nibble n, of second[n] likewise. A byte below 0x80
// that is one of those bytes, in either case (0x20 is in the high nibble), has the bit of its start there; so do
// other bytes, which the test after the scan sorts out.
struct NibbleClasses {
  uint8_t first[16] = {}, second[16] = {};
};

NibbleClasses ClassesOf(std::initializer_list<LineMark> lineStarts) {
  NibbleClasses classes;
  uint8_t bit = 1;
  for (const LineMark& start : lineStarts) {
    classes.first[start.first & 0x0F] |= bit;
    classes.second[start.second & 0x0F] |= bit;
    bit = static_cast<uint8_t>(bit << 1);
  }
  return classes;
}

// ScanBlocks512 with AVX2: each 64-byte block as two halves of 32, on the same loads (the bytes one, two and
// three places back loaded rather than shifted). A half's line starts are where text[q - 2] is a line feed and
// text[q - 1] and text[q] share a class of the line starts looked for (by their low nibbles); each one that
// lets through is then tested. With `kClean`, a block is marked when neither half has a UTF-8 fault; a half
// that is ASCII with ASCII before it is passed without the check (at this width the check costs more than the
// branch, unlike at AVX-512).
template <bool kClean>
__attribute__((target("avx2,bmi"))) std::size_t ScanBlocksWide(const char* text, std::size_t size, std::size_t from,
                                                              std::size_t last, LineMark mark,
                                                              std::vector<std::size_t>& starts, uint64_t* clean) {
  const NibbleClasses classes = ClassesOf({{'-', '-'}, {'c', 'o'}, mark});
  const __m256i firstTable = Table32(classes.first), secondTable = Table32(classes.second);
  const __m256i nibble = _mm256_set1_epi8(0x0F), lf = _mm256_set1_epi8('\n'), anyClass = _mm256_set1_epi8(0x7F);
  const __m256i byte1High = Table32(kByte1High), byte1Low = Table32(kByte1Low), byte2High = Table32(kByte2High);
  const __m256i third = _mm256_set1_epi8(0xE0 - 0x80), fourth = _mm256_set1_epi8(0xF0 - 0x80);
  const __m256i highBit = _mm256_set1_epi8(static_cast<char>(0x80));
  const std::size_t end = std::min(size, last + 2);
  // The block at the text's start has nothing before it: it is scanned from a copy with zeros in front.
  alignas(64) char head[128] = {};
  if (from == 0 && size >= 64) std::memcpy(head + 64, text, 64);
  // The line starts of the half at `at` (bit j: before its byte j), and its UTF-8 faults or-ed into `faults`.
  const auto half = [&](const char* at, __m256i& faults) __attribute__((target("avx2"))) {
    const __m256i input = Load32(at), prev1 = Load32(at - 1), prev2 = Load32(at - 2);
    // The classes the two bytes after a line feed share, then the bit 0x80 set where there is one.
    const __m256i shared = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(firstTable, prev1), _mm256_shuffle_epi8(secondTable, input)),
        _mm256_cmpeq_epi8(prev2, lf));
    const auto structure = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_adds_epu8(shared, anyClass)));
    // A half whose bytes and the three before are ASCII has no fault.
    const __m256i prev3 = Load32(at - 3);
    if (kClean && _mm256_movemask_epi8(_mm256_or_si256(input, prev3)) != 0) {
      const __m256i high1 = _mm256_shuffle_epi8(byte1High, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
      const __m256i low1 = _mm256_shuffle_epi8(byte1Low, _mm256_and_si256(prev1, nibble));
      const __m256i high2 = _mm256_shuffle_epi8(byte2High, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
      const __m256i special = _mm256_and_si256(_mm256_and_si256(high1, low1), high2);
      const __m256i must23 = _mm256_and_si256(
          _mm256_or_si256(_mm256_subs_epu8(prev2, third), _mm256_subs_epu8(prev3, fourth)), highBit);
      faults = _mm256_or_si256(faults, _mm256_xor_si256(must23, special));
    }
    return structure;
  };
  std::size_t i = from;
  // The line feeds at from - 2 and from - 1 belong to the range before.
  uint64_t skip = from == 0 ? 0 : 3;
  uint64_t masks[kRunBlocks];
  while (i + 64 <= end) {
    const std::size_t count = std::min(kRunBlocks, (end - i) / 64);
    uint64_t found = 0, faultless = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t at = i + 64 * k;
      if (at + kPrefetchAhead < size) _mm_prefetch(text + at + kPrefetchAhead, _MM_HINT_T0);
      const char* const block = at == 0 ? head + 64 : text + at;
      __m256i faults = _mm256_setzero_si256();
      const uint32_t low = half(block, faults), high = half(block + 32, faults);
      masks[k] = (uint64_t{high} << 32 | low) & ~skip;
      skip = 0;
      found |= masks[k];
      if constexpr (kClean) faultless |= static_cast<uint64_t>(_mm256_testz_si256(faults, faults)) << k;
    }
    if constexpr (kClean) {
      // Bit k of `faultless` is the block i / 64 + k, which may start inside a word of marks.
      const std::size_t first = i / 64;
      clean[first / 64] |= faultless << (first % 64);
      if (first % 64 != 0 && count > 64 - first % 64) clean[first / 64 + 1] |= faultless >> (64 - first % 64);
    }
    if (found != 0) AddTestedLineStarts(text, masks, count, i - 2, mark, starts);
    i += 64 * count;
  }
  return i;
}

#endif

// The bytes of `text` in whole blocks the vector check passes (0 for Scalar), and the block size: a check that
// stops short of the last whole block found an error in the block after.
struct CheckedBlocks {
  std::size_t bytes = 0;
  std::size_t block = 1;
};

CheckedBlocks Utf8Blocks(std::string_view text, VectorLevel level) {
#if defined(__x86_64__)
  switch (UsableVectorLevel(level)) {
    case VectorLevel::Avx512:
      return {Utf8Blocks512(text.data(), text.size()), 64};
    case VectorLevel::Avx2:
      return {Utf8BlocksWide(text.data(), text.size()), 32};
    case VectorLevel::Ssse3:
      return {Utf8BlocksNarrow(text.data(), text.size()), 16};
    case VectorLevel::Sse2:
      return {AsciiPrefixSse2(text.data(), text.size()), 16};
    case VectorLevel::Scalar:
      break;
  }
#else
  (void)level;
#endif
  return {};
}

// The next stretch of `text` from `at` that the vector check finds to be whole, well-formed characters, taken
// in pieces that stay in the cache while they are copied. `clean` tells whether the check stopped only at the
// end of a piece with more to follow (no scalar look is needed before the next stretch).
struct Stretch {
  std::size_t size = 0;
  bool clean = false;
};

Stretch NextWholeStretch(std::string_view text, std::size_t at, VectorLevel level) {
  constexpr std::size_t kPiece = 32 * 1024;
  const std::size_t piece = std::min(kPiece, text.size() - at);
  const CheckedBlocks checked = Utf8Blocks(text.substr(at, piece), level);
  Stretch stretch;
  stretch.size = WholeCharacters(text.data() + at, checked.bytes);
  stretch.clean = piece == kPiece && at + piece < text.size() && checked.bytes == piece - piece % checked.block &&
                  stretch.size > 0;
  return stretch;
}

char* Widen(const char* in, std::size_t size, char* out, VectorLevel level) {
#if defined(__x86_64__)
  switch (UsableVectorLevel(level)) {
    case VectorLevel::Avx512:
      return Widen512(in, size, out);
    case VectorLevel::Avx2:
      return WidenWide(in, size, out);
    case VectorLevel::Ssse3:
      return WidenNarrow(in, size, out);
    case VectorLevel::Sse2:
      return WidenSse2(in, size, out);
    case VectorLevel::Scalar:
      break;
  }
#else
  (void)level;
#endif
  return WidenScalar(in, size, out);
}

}  // namespace

bool IsValidUtf8At(std::string_view text, bool allowCutTail, VectorLevel level) {
  std::size_t at = 0;
  if (text.size() < kScalarWindow) {
    // A header's or a field's text: the vector check would not reach a whole block of it.
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    while (at < text.size()) {
      if (at + sizeof(uint64_t) <= text.size()) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        if ((word & kHighBits) == 0) {
          at += sizeof word;
          continue;
        }
      }
      const int length = Utf8SequenceLength(text, at);
      if (length < 0) return allowCutTail;
      if (length == 0) return false;
      at += static_cast<std::size_t>(length);
    }
    return true;
  }
  while (at < text.size()) {
    const Stretch stretch = NextWholeStretch(text, at, level);
    at += stretch.size;
    if (stretch.clean) continue;
    const std::size_t windowEnd = std::min(text.size(), at + kScalarWindow);
    while (at < windowEnd) {
      const int length = Utf8SequenceLength(text, at);
      if (length < 0) return allowCutTail;
      if (length == 0) return false;
      at += static_cast<std::size_t>(length);
    }
  }
  return true;
}

void AppendRepairedUtf8(std::string& out, std::string_view text, bool dropCutTail, VectorLevel level) {
  std::size_t at = 0;
  while (at < text.size()) {
    const Stretch stretch = NextWholeStretch(text, at, level);
    out.append(text.data() + at, stretch.size);
    at += stretch.size;
    if (stretch.clean) continue;
    const std::size_t windowEnd = std::min(text.size(), at + kScalarWindow);
    while (at < windowEnd) {
      const int length = Utf8SequenceLength(text, at);
      if (length > 0) {
        out.append(text.data() + at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
      } else if (length < 0 && dropCutTail) {
        return;
      } else {
        AppendLatin1Byte(out, static_cast<unsigned char>(text[at++]));
      }
    }
  }
}

void AppendLatin1AsUtf8(std::string& out, std::string_view text, VectorLevel level) {
  constexpr std::size_t kShort = 64;  // below this, sizing the output for the worst case costs more than it saves
  if (text.size() < kShort) {
    for (char c : text) AppendLatin1Byte(out, static_cast<unsigned char>(c));
    return;
  }
  // Each piece is widened into a buffer that stays in the cache and then appended: the output need not be
  // cleared for the worst case first.
  alignas(64) char widened[2 * kWidenPiece];
  for (std::size_t at = 0; at < text.size(); at += kWidenPiece) {
    const std::size_t size = std::min(kWidenPiece, text.size() - at);
    char* const end = Widen(text.data() + at, size, widened, level);
    out.append(widened, static_cast<std::size_t>(end - widened));
  }
}

std::size_t AddStructureLineStarts(std::string_view text, std::size_t from, std::size_t to, std::string_view marked,
                                   VectorLevel level, std::vector<std::size_t>& starts, uint64_t* clean) {
  if (text.size() < 3) return std::max(from, to);
  const char* const data = text.data();
  // A line feed at text.size() - 2 or later leaves no two bytes after it.
  const std::size_t last = std::min(to, text.size() - 2);
  if (from >= last) return std::max(from, to);
  std::size_t i = from;
  LineMark mark;
  if (marked.size() >= 2) {
    mark.first = static_cast<char>(marked[0] | 0x20);
    mark.second = static_cast<char>(marked[1] | 0x20);
  }
#if defined(__x86_64__)
  switch (UsableVectorLevel(level)) {
    case VectorLevel::Avx512:
      // The blocks start where a block of the text starts; after them the line feeds from two bytes before
      // where they stop are left.
      if (i % 64 == 0) {
        const std::size_t stop = clean != nullptr
                                     ? ScanBlocks512<true>(data, text.size(), i, last, mark, starts, clean)
                                     : ScanBlocks512<false>(data, text.size(), i, last, mark, starts, nullptr);
        if (stop > i) i = stop - 2;
      }
      i = CollectLineStartsWide(data, i, last, mark, starts);
      break;
    case VectorLevel::Avx2:
      // As for Avx512, unless the mark has an 8-bit byte (which the nibble classes do not see: then the marks
      // are left).
      if (i % 64 == 0 && static_cast<unsigned char>(mark.first) < 0x80 &&
          static_cast<unsigned char>(mark.second) < 0x80) {
        const std::size_t stop = clean != nullptr
                                     ? ScanBlocksWide<true>(data, text.size(), i, last, mark, starts, clean)
                                     : ScanBlocksWide<false>(data, text.size(), i, last, mark, starts, nullptr);
        if (stop > i) i = stop - 2;
      }
      i = CollectLineStartsWide(data, i, last, mark, starts);
      break;
    case VectorLevel::Ssse3:
    case VectorLevel::Sse2:
      i = CollectLineStartsSse2(data, i, last, mark, starts);
      break;
    case VectorLevel::Scalar:
      break;
  }
#else
  (void)level;
#endif
  while (i < last) {
    const void* lf = std::memchr(data + i, '\n', last - i);
    if (lf == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
    if (MayStartStructure(data + i + 1, mark)) starts.push_back(i + 1);
    ++i;
  }
  return to;
}

std::vector<std::size_t> StructureLineStarts(std::string_view text, std::string_view marked, VectorLevel level) {
  std::vector<std::size_t> starts;
  AddStructureLineStarts(text, 0, text.size(), marked, level, starts, nullptr);
  return starts;
}

bool IsMarkedUtf8(std::string_view text, std::size_t from, std::size_t to, const uint64_t* clean) {
  if (from >= to) return true;
  if (clean == nullptr || to > text.size()) return false;
  // A range that starts inside a character, or ends inside one, is not well-formed by itself.
  if ((static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) return false;
  if (WholeCharacters(text.data() + from, to - from) != to - from) return false;
  // The blocks first to last, a word of marks at a time.
  const std::size_t first = from / 64, last = (to - 1) / 64;
  for (std::size_t word = first / 64; word <= last / 64; ++word) {
    uint64_t wanted = ~uint64_t{0};
    if (word == first / 64) wanted &= ~uint64_t{0} << (first % 64);
    if (word == last / 64) wanted &= ~uint64_t{0} >> (63 - last % 64);
    if ((clean[word] & wanted) != wanted) return false;
  }
  return true;
}

}  // namespace tessel
