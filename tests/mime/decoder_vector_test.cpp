// SPDX-License-Identifier: MIT
// The vector paths of the transfer decoders against plain decoders written from the rules, over inputs that put
// every kind of byte at every place of a block, at several chunk sizes, in place and into a separate buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "mime/Base64Decoder.h"
#include "mime/QpDecoder.h"
#include "mime/VectorLevel.h"

namespace tessel {
namespace {

struct Decoded {
  std::string bytes;
  int errors = 0;
};

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLongestRun = 130;
constexpr std::size_t kWhole = 0;
const std::vector<std::size_t> kSplits = {1, 2, 3, 77, 78, 1000, kWhole};
const std::vector<VectorLevel> kLevels = {VectorLevel::Scalar, VectorLevel::Sse2, VectorLevel::Ssse3,
                                          VectorLevel::Avx2};

int Base64Value(char c) {
  const std::size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Blanks, tabs, CR and LF are skipped, each other byte outside the alphabet is an error, so is each "=" with
// data after it, and a single character left of a group is an error at the end.
Decoded ReferenceBase64(std::string_view text) {
  Decoded result;
  unsigned bits = 0;
  int bitCount = 0;
  int characters = 0;
  int padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = Base64Value(c);
    if (value < 0) {
      ++result.errors;
      continue;
    }
    result.errors += padding;
    padding = 0;
    ++characters;
    bits = (bits << 6 | static_cast<unsigned>(value)) & 0xFFFFu;
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      result.bytes += static_cast<char>(bits >> bitCount);
    }
    if (characters % 4 == 0) bitCount = 0;
  }
  if (characters % 4 == 1) ++result.errors;
  return result;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "=" with any CRs and then LF is a soft line break; "=" and two hex digits are one byte; "=" and any other two
// bytes give nothing and one error, and so does "=" with a single byte left at the end.
Decoded ReferenceQp(std::string_view text) {
  Decoded result;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '=') {
      result.bytes += text[i++];
      continue;
    }
    std::size_t next = i + 1;
    while (next < text.size() && text[next] == '\r') ++next;
    if (next == text.size()) break;
    if (text[next] == '\n') {
      i = next + 1;
      continue;
    }
    if (next + 1 == text.size()) {
      ++result.errors;
      break;
    }
    const int high = HexDigit(text[next]);
    const int low = HexDigit(text[next + 1]);
    if (high < 0 || low < 0) {
      ++result.errors;
    } else {
      result.bytes += static_cast<char>(high * 16 + low);
    }
    i = next + 2;
  }
  return result;
}

// Each chunk sits in a buffer of exactly its size, so that a store past its end is caught by the sanitizers.
Decoded DecodeSplit(TransferDecoder& decoder, std::string_view text, std::size_t split, bool inPlace) {
  Decoded result;
  decoder.Start();
  const std::size_t chunk = split == kWhole ? text.size() : split;
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    const std::string_view piece = text.substr(at, chunk);
    auto input = std::make_unique<char[]>(piece.size());
    std::memcpy(input.get(), piece.data(), piece.size());
    auto separate = std::make_unique<char[]>(piece.size());
    char* output = inPlace ? input.get() : separate.get();
    const DecodeResult step = decoder.Decode(input.get(), piece.size(), output);
    if (!inPlace && std::string_view(input.get(), piece.size()) != piece) ADD_FAILURE() << "input changed";
    result.bytes.append(output, step.length);
    result.errors += step.errors;
  }
  result.errors += decoder.Finish();
  return result;
}

template <typename Decoder>
void ExpectReferenceResults(const std::vector<std::string>& inputs, Decoded (*reference)(std::string_view)) {
  for (const std::string& input : inputs) {
    const Decoded expected = reference(input);
    for (VectorLevel level : kLevels) {
      Decoder decoder(level);
      for (std::size_t split : kSplits) {
        for (bool inPlace : {true, false}) {
          const Decoded got = DecodeSplit(decoder, input, split, inPlace);
          if (got.bytes != expected.bytes || got.errors != expected.errors) {
            ADD_FAILURE() << "input \"" << input << "\" (" << input.size() << " bytes), level "
                          << static_cast<int>(level) << ", chunks of " << split << (inPlace ? ", in place" : "")
                          << ": " << got.errors << " errors, expected " << expected.errors
                          << (got.bytes == expected.bytes ? "" : "; bytes differ");
            return;
          }
        }
      }
    }
  }
}

std::string RandomText(std::mt19937& random, std::string_view characters, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += characters[random() % characters.size()];
  return text;
}

// `base` with `insert` put at each of its positions in turn.
void AddAtEveryPosition(std::vector<std::string>& inputs, const std::string& base, std::string_view insert) {
  for (std::size_t at = 0; at <= base.size(); ++at) {
    inputs.push_back(base.substr(0, at) + std::string(insert) + base.substr(at));
  }
}

TEST(DecoderVectorTest, Base64MatchesReference) {
  std::mt19937 random(1521);
  std::vector<std::string> inputs;
  for (std::size_t length = 0; length <= kLongestRun; ++length) inputs.push_back(RandomText(random, kAlphabet, length));
  const std::string run = RandomText(random, kAlphabet, kLongestRun);
  const std::vector<std::string_view> inserts = {"\r\n", "\n", " ", "=", "==", "!", "\x80", std::string_view("\0", 1)};
  for (std::string_view insert : inserts) {
    AddAtEveryPosition(inputs, run, insert);
  }
  std::string lines;
  for (int line = 0; line < 14; ++line) lines += RandomText(random, kAlphabet, 76) + "\r\n";
  inputs.push_back(lines);
  inputs.push_back(lines + "TWE=\r\n");
  inputs.push_back(lines + "TQ==\r\n" + lines);
  // Mostly the alphabet, with everything else the decoder must notice mixed in.
  const std::string mixed = std::string(kAlphabet) + std::string(kAlphabet) + "\r\n\t =!@[`{\x7f\xff";
  for (int i = 0; i < 200; ++i) inputs.push_back(RandomText(random, mixed, random() % 400));
  ExpectReferenceResults<Base64Decoder>(inputs, ReferenceBase64);
}

TEST(DecoderVectorTest, QuotedPrintableMatchesReference) {
  std::mt19937 random(2045);
  const std::string plain = "abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789.,;\t\r\n\x80\xe9";
  std::vector<std::string> inputs;
  for (std::size_t length = 0; length <= kLongestRun; ++length) inputs.push_back(RandomText(random, plain, length));
  const std::string run = RandomText(random, plain, kLongestRun);
  const std::vector<std::string_view> inserts = {"=E9", "=e9", "=\r\n", "=\n", "=\r", "=\r\r\n", "=",
                                                 "=4", "=G1", "=4g", "= x", "==41", "=\r\nA", "=3D=3D"};
  for (std::string_view insert : inserts) {
    AddAtEveryPosition(inputs, run, insert);
  }
  std::string lines;
  for (int line = 0; line < 14; ++line) {
    for (int i = 0; i < 72; ++i) lines += random() % 16 == 0 ? std::string("=E9") : RandomText(random, plain, 1);
    lines += random() % 2 ? "=\r\n" : "\r\n";
  }
  inputs.push_back(lines);
  const std::string mixed = plain + "====0123456789ABCDEFabcdef";
  for (int i = 0; i < 200; ++i) inputs.push_back(RandomText(random, mixed, random() % 400));
  ExpectReferenceResults<QpDecoder>(inputs, ReferenceQp);
}

// Wide blocks (64 bytes) carry an escape or a soft line break over their end into the next block, and fall back
// to the single step at any other "=": each sequence at every place of a few blocks, after text dense with escapes.
TEST(DecoderVectorTest, QuotedPrintableAcrossWideBlocks) {
  std::mt19937 random(1341);
  std::string dense;
  while (dense.size() < 200)
    dense += random() % 3 == 0 ? std::string("=E9") : std::string(1, "abcXYZ \t"[random() % 8]);
  std::vector<std::string> inputs;
  for (std::string_view insert : {"=\r\n", "=4A", "=4", "=\n", "=\r\r\n", "=G1"}) {
    AddAtEveryPosition(inputs, dense, insert);
  }
  std::string lines;
  for (int line = 0; line < 40; ++line) {
    for (int i = 0; i < 10 + static_cast<int>(random() % 70); ++i)
      lines += random() % 8 == 0 ? std::string("=E9") : std::string(1, static_cast<char>('a' + random() % 26));
    lines += random() % 2 ? "=\r\n" : "\r\n";
  }
  inputs.push_back(lines);
  inputs.push_back(lines + "=");
  inputs.push_back(lines + "=4");
  ExpectReferenceResults<QpDecoder>(inputs, ReferenceQp);
}

}  // namespace
}  // namespace tessel
