// SPDX-License-Identifier: MIT
#include "mime/Base64Decoder.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tessel {
namespace {

constexpr int8_t kSkip = -1;
constexpr int8_t kPad = -2;
constexpr int8_t kInvalid = -3;
constexpr std::size_t kGroupSize = 4;

// RFC 1521 section 5.2: the alphabet, the "=" pad, and the white space a line break may leave.
constexpr std::array<int8_t, 256> MakeTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  table['='] = kPad;
  for (char c : {' ', '\t', '\r', '\n'}) table[static_cast<uint8_t>(c)] = kSkip;
  return table;
}

constexpr std::array<int8_t, 256> kTable = MakeTable();

// Fast path at the start of a group: each run of four alphabet characters makes three bytes at once.
// Stops at the end or before any other character (white space, padding, an error, a group cut off by the
// end of the input), which the character-by-character code then takes; returns where it stopped.
std::size_t DecodeWholeGroups(const char* input, std::size_t i, std::size_t length, char* output,
                              std::size_t& produced) {
  // A local count: stores through output could otherwise alias it and be reloaded at every byte.
  std::size_t out = produced;
  for (; length - i >= kGroupSize; i += kGroupSize) {
    const int a = kTable[static_cast<uint8_t>(input[i])];
    const int b = kTable[static_cast<uint8_t>(input[i + 1])];
    const int c = kTable[static_cast<uint8_t>(input[i + 2])];
    const int d = kTable[static_cast<uint8_t>(input[i + 3])];
    if ((a | b | c | d) < 0) break;
    output[out] = static_cast<char>(a << 2 | b >> 4);
    output[out + 1] = static_cast<char>(b << 4 | c >> 2);
    output[out + 2] = static_cast<char>(c << 6 | d);
    out += 3;
  }
  produced = out;
  return i;
}

#if defined(__x86_64__)

// The vector path decodes 16 or 32 alphabet characters at once. Each character's six bits are the character plus
// an offset looked up by its high nibble (one for each of 'A'-'Z', 'a'-'z', '0'-'9' and '+'; '/' shares its
// nibble with '+' and is moved to the unused nibble 1). Bytes outside the alphabet are found from the same two
// nibbles: each high nibble has a class bit, and the entry of each low nibble holds the classes in which it is
// outside.
//   0x01  high nibble 2: only '+' (low B) and '/' (low F) are in the alphabet
//   0x02  high nibble 3: only the digits (low 0-9) are
//   0x04  high nibbles 4 and 6: all but low 0 ('@' and '`') are
//   0x08  high nibbles 5 and 7: only low 0-A are
//   0x10  high nibbles 0, 1 and 8-F: none are
constexpr char kOutsideByLowNibble[16] = {0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                          0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A};
constexpr char kClassByHighNibble[16] = {0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
constexpr char kOffsetByHighNibble[16] = {0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0};
// Two characters into twelve bits (first times 64 plus second), then two of those into 24 bits.
constexpr int kPairWeights = 0x01400140;
constexpr int kQuadWeights = 0x00011000;
constexpr std::size_t kNarrowBlock = 16;
constexpr std::size_t kWideBlock = 32;
constexpr std::size_t kGroupBytes = 3;

// Shuffle entries that move a block's bytes down by the offset they are loaded at, filling with zero bytes.
constexpr char kShiftDown[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Where a vector store of `width` bytes at output + out may go: inside the output, and, when output and input
// share memory, never over input bytes not yet taken (the block's own bytes are already in a register).
struct StoreRoom {
  bool separate;
  std::size_t length;

  bool Allows(std::size_t out, std::size_t width, std::size_t inputTaken) const {
    return separate ? out + width <= length : out + width <= inputTaken;
  }
};

bool SeparateBuffers(const char* input, const char* output, std::size_t length) {
  const auto in = reinterpret_cast<std::uintptr_t>(input);
  const auto out = reinterpret_cast<std::uintptr_t>(output);
  return out + length <= in || in + length <= out;
}

// The blanks and line breaks from input[i] on.
std::size_t SkipWhiteSpace(const char* input, std::size_t i, std::size_t length) {
  while (i < length && kTable[static_cast<uint8_t>(input[i])] == kSkip) ++i;
  return i;
}

// What a block holds: the number of its leading alphabet bytes, and the mask of its CR and LF bytes.
struct BlockScan {
  std::size_t leading;
  uint32_t breaks;
};

__m128i Table(const char* entries) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)); }

// Decodes the 16 characters of `block` into `decoded` (their twelve bytes first) and tells what the block holds.
__attribute__((target("ssse3"))) BlockScan DecodeNarrow(__m128i block, __m128i& decoded) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_and_si128(_mm_srli_epi32(block, 4), nibble);
  const __m128i low = _mm_and_si128(block, nibble);
  const __m128i outside = _mm_and_si128(_mm_shuffle_epi8(Table(kOutsideByLowNibble), low),
                                        _mm_shuffle_epi8(Table(kClassByHighNibble), high));
  const __m128i slash = _mm_cmpeq_epi8(block, _mm_set1_epi8('/'));
  const __m128i values = _mm_add_epi8(block, _mm_shuffle_epi8(Table(kOffsetByHighNibble), _mm_add_epi8(high, slash)));
  const __m128i quads =
      _mm_madd_epi16(_mm_maddubs_epi16(values, _mm_set1_epi32(kPairWeights)), _mm_set1_epi32(kQuadWeights));
  // Each 32-bit lane holds a group's 24 bits, the first character's bits highest.
  decoded = _mm_shuffle_epi8(quads, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  const auto alphabet = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())));
  if (alphabet == 0xFFFFu) return {kNarrowBlock, 0};
  const __m128i breaks =
      _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')));
  return {static_cast<std::size_t>(__builtin_ctz(~alphabet)), static_cast<uint32_t>(_mm_movemask_epi8(breaks))};
}

// The same for 32 characters: 24 decoded bytes first.
__attribute__((target("avx2"))) BlockScan DecodeWide(__m256i block, __m256i& decoded) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(block, 4), nibble);
  const __m256i low = _mm256_and_si256(block, nibble);
  const __m256i outside =
      _mm256_and_si256(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(Table(kOutsideByLowNibble)), low),
                       _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(Table(kClassByHighNibble)), high));
  const __m256i slash = _mm256_cmpeq_epi8(block, _mm256_set1_epi8('/'));
  const __m256i offsets =
      _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(Table(kOffsetByHighNibble)), _mm256_add_epi8(high, slash));
  const __m256i values = _mm256_add_epi8(block, offsets);
  const __m256i quads = _mm256_madd_epi16(_mm256_maddubs_epi16(values, _mm256_set1_epi32(kPairWeights)),
                                          _mm256_set1_epi32(kQuadWeights));
  const __m256i lanes = _mm256_shuffle_epi8(
      quads, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                              2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  // The twelve bytes of each half side by side.
  decoded = _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  const auto alphabet = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(outside, _mm256_setzero_si256())));
  if (alphabet == 0xFFFFFFFFu) return {kWideBlock, 0};
  // Only a block that holds another byte needs its line breaks.
  const __m256i breaks = _mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('\r')),
                                         _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\n')));
  return {static_cast<std::size_t>(__builtin_ctz(~alphabet)), static_cast<uint32_t>(_mm256_movemask_epi8(breaks))};
}

// What a block with `leading` alphabet characters allows: the characters of its whole groups, or 0.
std::size_t WholeGroups(std::size_t leading) { return leading & ~(kGroupSize - 1); }

// Where the blocks go on when the whole groups of a `width`-byte block end at input[i] with another byte: past the
// line break there as the block shows it, or past any white space; i itself when input[i] is no white space.
std::size_t AfterLineBreak(const char* input, std::size_t i, std::size_t length, BlockScan scan, std::size_t width) {
  const auto run = static_cast<std::size_t>(__builtin_ctz(~(scan.breaks >> scan.leading)));
  if (scan.leading + run < width) return i + run;
  return SkipWhiteSpace(input, i + run, length);
}

// The last bytes of an input shorter than a block from i on: the block that ends with the input, moved down so
// that input[i] comes first. Decodes its whole groups when the store has room; returns where it stopped.
__attribute__((target("ssse3"), always_inline)) inline std::size_t DecodeNarrowTail(const char* input, std::size_t i,
                                                                                   std::size_t length, char* output,
                                                                                   std::size_t& out, StoreRoom room) {
  if (length < kNarrowBlock || i == length) return i;
  const std::size_t start = length - kNarrowBlock;
  const __m128i block = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(input + start)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShiftDown + (i - start))));
  __m128i decoded;
  const BlockScan scan = DecodeNarrow(block, decoded);
  const std::size_t taken = WholeGroups(scan.leading);
  if (taken == 0 || !room.Allows(out, kNarrowBlock, i + taken)) return i;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(output + out), decoded);
  out += taken / kGroupSize * kGroupBytes;
  // The line break that ends the input goes too (the zero bytes moved in are no line breaks).
  if (scan.leading != taken) return i + taken;
  return i + taken + static_cast<std::size_t>(__builtin_ctz(~(scan.breaks >> taken)));
}

// Decodes blocks of 16 characters. A block that holds another byte is decoded up to the last whole group before
// it when the store has room; a line break or blanks after that are passed over and the blocks go on, but any
// other byte, or a group cut by it, is left to the character-by-character code. Returns where it stopped.
__attribute__((target("ssse3"))) std::size_t DecodeNarrowBlocks(const char* input, std::size_t i, std::size_t length,
                                                               char* output, std::size_t& produced, StoreRoom room) {
  std::size_t out = produced;
  while (length - i >= kNarrowBlock) {
    __m128i decoded;
    const BlockScan scan = DecodeNarrow(_mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i)), decoded);
    const std::size_t taken = WholeGroups(scan.leading);
    if (taken == 0 || !room.Allows(out, kNarrowBlock, i + taken)) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + out), decoded);
    out += taken / kGroupSize * kGroupBytes;
    i += taken;
    if (scan.leading == kNarrowBlock) continue;
    if (scan.leading != taken) break;
    const std::size_t next = AfterLineBreak(input, i, length, scan, kNarrowBlock);
    if (next == i) break;
    i = next;
  }
  if (length - i < kNarrowBlock) i = DecodeNarrowTail(input, i, length, output, out, room);
  produced = out;
  return i;
}

// The same with blocks of 32 characters, and blocks of 16 for what is left.
__attribute__((target("avx2"))) std::size_t DecodeWideBlocks(const char* input, std::size_t i, std::size_t length,
                                                            char* output, std::size_t& produced, StoreRoom room) {
  std::size_t out = produced;
  while (length - i >= kWideBlock) {
    __m256i decoded;
    const BlockScan scan = DecodeWide(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i)), decoded);
    const std::size_t taken = WholeGroups(scan.leading);
    if (taken == 0) break;
    if (!room.Allows(out, kWideBlock, i + taken)) {
      // Narrow stores may still fit before the byte.
      i = DecodeNarrowBlocks(input, i, i + taken, output, out, room);
      break;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + out), decoded);
    out += taken / kGroupSize * kGroupBytes;
    i += taken;
    if (scan.leading == kWideBlock) continue;
    if (scan.leading != taken) break;
    const std::size_t next = AfterLineBreak(input, i, length, scan, kWideBlock);
    if (next == i) break;
    i = next;
  }
  if (length - i < kNarrowBlock) {
    i = DecodeNarrowTail(input, i, length, output, out, room);
  } else if (length - i < kWideBlock) {
    i = DecodeNarrowBlocks(input, i, length, output, out, room);
  }
  produced = out;
  return i;
}

#endif

// The vector blocks at the start of a group, at the widest level allowed; returns where they stopped.
std::size_t DecodeVectorBlocks(VectorLevel level, const char* input, std::size_t i, std::size_t length, char* output,
                               std::size_t& produced) {
#if defined(__x86_64__)
  if (level < VectorLevel::Ssse3) return i;
  const StoreRoom room{SeparateBuffers(input, output, length), length};
  std::size_t out = produced;
  i = level >= VectorLevel::Avx2 ? DecodeWideBlocks(input, i, length, output, out, room)
                                 : DecodeNarrowBlocks(input, i, length, output, out, room);
  produced = out;
#else
  (void)level;
  (void)input;
  (void)length;
  (void)output;
  (void)produced;
#endif
  return i;
}

}  // namespace

int Base64Decoder::Start() {
  position_ = 0;
  partial_ = 0;
  pendingPadding_ = 0;
  return 0;
}

DecodeResult Base64Decoder::Decode(const char* input, std::size_t length, char* output) {
  DecodeResult result;
  for (std::size_t i = 0; i < length; ++i) {
    if (position_ == 0 && pendingPadding_ == 0 && kTable[static_cast<uint8_t>(input[i])] >= 0) {
      i = DecodeVectorBlocks(level_, input, i, length, output, result.length);
      i = DecodeWholeGroups(input, i, length, output, result.length);
      if (i == length) break;
    }
    const int8_t value = kTable[static_cast<uint8_t>(input[i])];
    if (value == kSkip) continue;
    if (value == kInvalid) {
      ++result.errors;
      continue;
    }
    if (value == kPad) {
      ++pendingPadding_;
      continue;
    }
    // Padding followed by more data was in the middle of the text.
    result.errors += pendingPadding_;
    pendingPadding_ = 0;
    const auto bits = static_cast<uint8_t>(value);
    switch (position_) {
      case 0:
        partial_ = static_cast<uint8_t>(bits << 2);
        break;
      case 1:
        output[result.length++] = static_cast<char>(partial_ | (bits >> 4));
        partial_ = static_cast<uint8_t>(bits << 4);
        break;
      case 2:
        output[result.length++] = static_cast<char>(partial_ | (bits >> 2));
        partial_ = static_cast<uint8_t>(bits << 6);
        break;
      default:
        output[result.length++] = static_cast<char>(partial_ | bits);
        break;
    }
    position_ = (position_ + 1) % 4;
  }
  return result;
}

int Base64Decoder::Finish() {
  const int errors = position_ == 1 ? 1 : 0;
  Start();
  return errors;
}

std::optional<std::string> DecodeBase64Exact(std::string_view text) {
  Base64Decoder decoder;
  std::string bytes;
  int errors = decoder.Decode(text, bytes);
  errors += decoder.Finish();
  if (errors != 0) return std::nullopt;
  return bytes;
}

}  // namespace tessel
