// SPDX-License-Identifier: MIT
#include "mime/QpDecoder.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tessel {
namespace {

constexpr std::array<int8_t, 256> MakeHexTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
  return table;
}

constexpr std::array<int8_t, 256> kHexTable = MakeHexTable();

int HexValue(char c) { return kHexTable[static_cast<uint8_t>(c)]; }

constexpr std::size_t kEscapeSize = 3;

// An "=" sequence at input[i] that needs no state: "=" and two hexadecimal digits, or a soft line break
// ("=" CR LF, or "=" LF as some senders write it). Decodes it and returns the input bytes it took; 0 for any other
// (a bad pair, or one cut off by the end of the input), which the state machine must see.
std::size_t TakeEscape(const char* input, std::size_t i, std::size_t length, char* output, std::size_t& out) {
  if (length - i >= 2 && input[i + 1] == '\n') return 2;
  if (length - i < kEscapeSize) return 0;
  const int high = HexValue(input[i + 1]);
  const int low = HexValue(input[i + 2]);
  if ((high | low) >= 0) {
    output[out++] = static_cast<char>(high * 16 + low);
    return kEscapeSize;
  }
  return input[i + 1] == '\r' && input[i + 2] == '\n' ? kEscapeSize : 0;
}

// Fast path of the normal state: plain bytes are copied and the "=" sequences TakeEscape knows are decoded on the
// spot. Stops at the end or at an "=" the state machine must see; returns where it stopped. Output never runs
// ahead of the input.
std::size_t DecodePlainRun(const char* input, std::size_t i, std::size_t length, char* output, std::size_t& out) {
  while (i < length) {
    const char c = input[i];
    if (c != '=') {
      output[out++] = c;
      ++i;
      continue;
    }
    const std::size_t taken = TakeEscape(input, i, length, output, out);
    if (taken == 0) break;
    i += taken;
  }
  return i;
}

#if defined(__x86_64__)

constexpr std::size_t kBlock = 16;

bool SeparateBuffers(const char* input, const char* output, std::size_t length) {
  const auto in = reinterpret_cast<std::uintptr_t>(input);
  const auto out = reinterpret_cast<std::uintptr_t>(output);
  return out + length <= in || in + length <= out;
}

// A block, and an escape right after it: a step may find no "=" in the block and look at the three bytes after.
constexpr std::size_t kReach = kBlock + kEscapeSize;

// One step of the fast path: copies the block at input[i] up to its first "=" (all of it when there is none) with
// one store and decodes an "=XX" found there without a branch, so that encoded bytes at random places cost no
// mispredicted jumps; other "=" sequences take TakeEscape's way. In place, a store may only go where the input is
// already taken. Needs kReach bytes from i on; false at an "=" the state machine must see.
inline bool DecodeStep(const char* input, std::size_t& i, std::size_t length, char* output, std::size_t& out,
                       bool separate) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i));
  const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('=')))) | 1u << kBlock;
  const auto run = static_cast<std::size_t>(__builtin_ctz(mask));
  if (separate || out + kBlock <= i + run) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + out), block);
  } else {
    std::memmove(output + out, input + i, run);
  }
  out += run;
  i += run;
  // input[i] is the "=" when the run ended before the block's end (run below 16); the two bytes after it are
  // inside the input either way. The arithmetic below stands for branches the processor could not foresee.
  const auto escape = static_cast<int>((run / kBlock) ^ 1);
  const int high = HexValue(input[i + 1]);
  const int low = HexValue(input[i + 2]);
  if (((high | low) & -escape) < 0) {
    const std::size_t taken = TakeEscape(input, i, length, output, out);
    i += taken;
    return taken != 0;
  }
  // Without an escape the byte written is the next input byte, which is either where it already is or on a
  // place the next store covers.
  const int plain = static_cast<uint8_t>(input[i]);
  output[out] = static_cast<char>(plain ^ ((plain ^ (high * 16 + low)) & -escape));
  out += static_cast<std::size_t>(escape);
  i += static_cast<std::size_t>(escape) * kEscapeSize;
  return true;
}

std::size_t DecodeSteps(const char* input, std::size_t i, std::size_t length, char* output, std::size_t& out) {
  const bool separate = SeparateBuffers(input, output, length);
  while (length - i >= kReach && DecodeStep(input, i, length, output, out, separate)) {
  }
  return i;
}

// For each set of kept bytes among eight, their places in order (the rest zero) and their number.
struct CompactTable {
  std::array<std::array<char, 8>, 256> places{};
  std::array<uint8_t, 256> counts{};
};

constexpr CompactTable MakeCompactTable() {
  CompactTable table;
  for (int keep = 0; keep < 256; ++keep) {
    int count = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (keep & 1 << bit) table.places[keep][count++] = static_cast<char>(bit);
    }
    for (int rest = count; rest < 8; ++rest) table.places[keep][rest] = static_cast<char>(0x80);
    table.counts[keep] = static_cast<uint8_t>(count);
  }
  return table;
}

constexpr CompactTable kCompact = MakeCompactTable();

// The values of hexadecimal digits (either case) in `bytes`, and in `valid` the bytes that are digits.
__m128i HexDigits(__m128i bytes, __m128i& valid) {
  const __m128i digit = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  valid = _mm_or_si128(isDigit, isLetter);
  return _mm_or_si128(_mm_and_si128(isDigit, digit), _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

// Stores the bytes of a block marked in `keep`, in order, with the escapes' decoded bytes in the places of their
// "=" (`escapes`, the digits' values in `high` and `low`). Writes 16 bytes at output + out.
__attribute__((target("ssse3"))) inline void StoreDecoded(__m128i block, __m128i escapes, __m128i high, __m128i low,
                                                         unsigned keep, char* output, std::size_t& out) {
  const __m128i decoded = _mm_or_si128(_mm_slli_epi16(high, 4), low);
  const __m128i values = _mm_or_si128(_mm_and_si128(escapes, decoded), _mm_andnot_si128(escapes, block));
  const unsigned keepLow = keep & 0xFFu;
  const unsigned keepHigh = keep >> 8;
  const __m128i lowPlaces = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompact.places[keepLow].data()));
  const __m128i highPlaces = _mm_add_epi8(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompact.places[keepHigh].data())), _mm_set1_epi8(8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(output + out), _mm_shuffle_epi8(values, lowPlaces));
  out += kCompact.counts[keepLow];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(output + out), _mm_shuffle_epi8(values, highPlaces));
  out += kCompact.counts[keepHigh];
}

// The number of bytes dropped at a block's start, from the bits above a block's 16 of the dropped bytes before it:
// 0, 1 (0b01) or 2 (0b11).
std::size_t CarriedCount(unsigned carried) { return (carried + 1) / 2; }

// The fast path a block at a time when every "=" of the block starts an "=XX": the escapes are decoded in the
// vector and their digits dropped with two shuffles. The blocks lie 16 bytes apart whatever they hold, so that
// the next load never waits for this block's result: the digits of an escape at a block's last two places are
// dropped from the start of the next block instead. Any other block takes one DecodeStep. The stores end at the
// block's own end in the output, which never runs ahead of the input.
__attribute__((target("ssse3"))) std::size_t DecodeBlocks(const char* input, std::size_t i, std::size_t length,
                                                         char* output, std::size_t& produced) {
  const bool separate = SeparateBuffers(input, output, length);
  std::size_t out = produced;
  unsigned carried = 0;  // the digits at the start of this block that belong to an escape before it
  while (length - i >= kReach) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i));
    const __m128i equals = _mm_cmpeq_epi8(block, _mm_set1_epi8('='));
    __m128i highValid;
    __m128i lowValid;
    const __m128i high = HexDigits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i + 1)), highValid);
    const __m128i low = HexDigits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i + 2)), lowValid);
    const __m128i escapes = _mm_and_si128(equals, _mm_and_si128(highValid, lowValid));
    const auto escapeMask = static_cast<unsigned>(_mm_movemask_epi8(escapes));
    if (escapeMask != static_cast<unsigned>(_mm_movemask_epi8(equals))) {
      i += CarriedCount(carried);
      carried = 0;
      if (length - i < kReach || !DecodeStep(input, i, length, output, out, separate)) break;
      continue;
    }
    const unsigned digits = escapeMask << 1 | escapeMask << 2 | carried;
    StoreDecoded(block, escapes, high, low, ~digits & 0xFFFFu, output, out);
    carried = digits >> kBlock;
    i += kBlock;
  }
  produced = out;
  return i + CarriedCount(carried);
}

// The values of hexadecimal digits (either case) in `bytes`, 0 elsewhere, and in `valid` the bytes that are digits.
__attribute__((target("avx512f,avx512bw"))) inline __m512i WideHexDigits(__m512i bytes, __mmask64& valid) {
  const __m512i digit = _mm512_sub_epi8(bytes, _mm512_set1_epi8('0'));
  const __mmask64 isDigit = _mm512_cmple_epu8_mask(digit, _mm512_set1_epi8(9));
  const __m512i letter = _mm512_sub_epi8(_mm512_or_si512(bytes, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a'));
  const __mmask64 isLetter = _mm512_cmple_epu8_mask(letter, _mm512_set1_epi8(5));
  valid = isDigit | isLetter;
  return _mm512_mask_add_epi8(_mm512_maskz_mov_epi8(isDigit, digit), isLetter, letter, _mm512_set1_epi8(10));
}

constexpr std::size_t kWideBlock = 64;
// A wide block and the two bytes after it, which the escapes and soft line breaks at its end reach.
constexpr std::size_t kWideReach = kWideBlock + kEscapeSize;

// The fast path 64 bytes at a time (AVX-512 with VBMI2) when every "=" of the block starts an "=XX" or a soft
// line break "=" CR LF: the escapes are decoded in the vector, the digits and soft breaks dropped with one
// compress, and the block stored whole. As in DecodeBlocks, the blocks lie a fixed step apart, and the bytes of
// a sequence that runs past a block's end are dropped from the start of the next one. Any other block takes one
// DecodeStep. The store ends at the block's own end in the output, which never runs ahead of the input.
__attribute__((target("avx512f,avx512bw,avx512vbmi2"))) std::size_t DecodeWideBlocks(const char* input,
                                                                                   std::size_t i,
                                                                                   std::size_t length,
                                                                                   char* output,
                                                                                   std::size_t& produced) {
  const bool separate = SeparateBuffers(input, output, length);
  std::size_t out = produced;
  uint64_t carried = 0;  // the bytes at the start of this block that belong to a sequence before it
  while (length - i >= kWideReach) {
    const __m512i block = _mm512_loadu_si512(input + i);
    const __m512i next = _mm512_loadu_si512(input + i + 1);
    const __m512i second = _mm512_loadu_si512(input + i + 2);
    const __mmask64 equals = _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8('='));
    __mmask64 highValid;
    __mmask64 lowValid;
    const __m512i high = WideHexDigits(next, highValid);
    const __m512i low = WideHexDigits(second, lowValid);
    const uint64_t escapes = equals & highValid & lowValid;
    const uint64_t breaks = equals & _mm512_cmpeq_epi8_mask(next, _mm512_set1_epi8('\r')) &
                            _mm512_cmpeq_epi8_mask(second, _mm512_set1_epi8('\n'));
    if ((escapes | breaks) != equals) {
      i += CarriedCount(static_cast<unsigned>(carried));
      carried = 0;
      if (length - i < kReach || !DecodeStep(input, i, length, output, out, separate)) break;
      continue;
    }
    const uint64_t dropped = escapes << 1 | escapes << 2 | breaks | breaks << 1 | breaks << 2 | carried;
    const __m512i decoded = _mm512_or_si512(_mm512_slli_epi16(high, 4), low);
    const __m512i values = _mm512_mask_blend_epi8(escapes, block, decoded);
    const uint64_t keep = ~dropped;
    _mm512_storeu_si512(output + out, _mm512_maskz_compress_epi8(keep, values));
    out += static_cast<std::size_t>(__builtin_popcountll(keep));
    // A sequence at the block's last place drops the next block's first two bytes, one at the place before it
    // the first byte.
    const uint64_t sequences = escapes | breaks;
    carried = (sequences >> (kWideBlock - 2) & 1) | (sequences >> (kWideBlock - 1)) * 3;
    i += kWideBlock;
  }
  produced = out;
  return i + CarriedCount(static_cast<unsigned>(carried));
}

// True when the processor runs DecodeWideBlocks.
bool WideBlocksAvailable() {
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi2");
  return available;
}

// Shuffle entries that move a block's bytes down by the offset they are loaded at, filling with zero bytes.
constexpr char kShiftDown[48] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, -1, -1, -1, -1,
                                 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                 -1, -1, -1, -1, -1, -1, -1, -1};

__attribute__((target("ssse3"))) __m128i ShiftDown(__m128i bytes, std::size_t by) {
  return _mm_shuffle_epi8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShiftDown + by)));
}

// The last 16 bytes or fewer of the input from i on, taken from the block that ends the input, moved down so that
// input[i] comes first: decoded at once when every "=" among them starts a whole "=XX" or "=" CR LF and the store
// has room in the output (all the bytes are in registers by then). Returns where it stopped.
__attribute__((target("ssse3"))) std::size_t DecodeTail(const char* input, std::size_t i, std::size_t length,
                                                       char* output, std::size_t& out) {
  const std::size_t left = length - i;
  if (length < kBlock || left == 0 || left > kBlock || out + kBlock > length) return i;
  const std::size_t shift = i - (length - kBlock);
  const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + length - kBlock));
  const __m128i block = ShiftDown(last, shift);
  const __m128i equals = _mm_cmpeq_epi8(block, _mm_set1_epi8('='));
  __m128i highValid;
  __m128i lowValid;
  const __m128i next = ShiftDown(last, shift + 1);
  const __m128i second = ShiftDown(last, shift + 2);
  const __m128i high = HexDigits(next, highValid);
  const __m128i low = HexDigits(second, lowValid);
  const __m128i escapes = _mm_and_si128(equals, _mm_and_si128(highValid, lowValid));
  // A line that goes on in the next chunk ends with a soft line break.
  const __m128i breaks = _mm_and_si128(_mm_and_si128(equals, _mm_cmpeq_epi8(next, _mm_set1_epi8('\r'))),
                                       _mm_cmpeq_epi8(second, _mm_set1_epi8('\n')));
  const auto escapeMask = static_cast<unsigned>(_mm_movemask_epi8(escapes));
  const auto breakMask = static_cast<unsigned>(_mm_movemask_epi8(breaks));
  if ((escapeMask | breakMask) != static_cast<unsigned>(_mm_movemask_epi8(equals))) return i;
  const unsigned digits = escapeMask << 1 | escapeMask << 2 | breakMask * 7;
  StoreDecoded(block, escapes, high, low, ~digits & ((1u << left) - 1), output, out);
  return length;
}

#endif

// The fast path at the widest level allowed; `produced` is the output count, kept in a local meanwhile because
// stores through output could otherwise alias it and be reloaded at every byte.
std::size_t DecodeFast(VectorLevel level, const char* input, std::size_t i, std::size_t length, char* output,
                       std::size_t& produced) {
  std::size_t out = produced;
#if defined(__x86_64__)
  if (level >= VectorLevel::Ssse3) {
    if (level >= VectorLevel::Avx2 && WideBlocksAvailable()) i = DecodeWideBlocks(input, i, length, output, out);
    i = DecodeBlocks(input, i, length, output, out);
    i = DecodeTail(input, i, length, output, out);
  } else if (level >= VectorLevel::Sse2) {
    i = DecodeSteps(input, i, length, output, out);
  }
#else
  (void)level;
#endif
  i = DecodePlainRun(input, i, length, output, out);
  produced = out;
  return i;
}

}  // namespace

int QpDecoder::Start() {
  state_ = State::Normal;
  kept_ = 0;
  return 0;
}

DecodeResult QpDecoder::Decode(const char* input, std::size_t length, char* output) {
  DecodeResult result;
  for (std::size_t i = 0; i < length; ++i) {
    if (state_ == State::Normal) {
      i = DecodeFast(level_, input, i, length, output, result.length);
      if (i == length) break;
    }
    const char c = input[i];
    switch (state_) {
      case State::Normal:
        if (c == '=') {
          state_ = State::AfterEquals;
        } else {
          output[result.length++] = c;
        }
        break;
      case State::AfterEquals:
        // "=" CR LF is a soft line break (RFC 1521 section 5.1, rule 5).
        if (c == '\n') {
          state_ = State::Normal;
        } else if (c != '\r') {
          kept_ = c;
          state_ = State::AfterFirstDigit;
        }
        break;
      case State::AfterFirstDigit: {
        const int high = HexValue(kept_);
        const int low = HexValue(c);
        if (high < 0 || low < 0) {
          ++result.errors;
        } else {
          output[result.length++] = static_cast<char>(high * 16 + low);
        }
        state_ = State::Normal;
        break;
      }
    }
  }
  return result;
}

int QpDecoder::Finish() {
  const int errors = state_ == State::AfterFirstDigit ? 1 : 0;
  Start();
  return errors;
}

}  // namespace tessel
