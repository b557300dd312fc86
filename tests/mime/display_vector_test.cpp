// SPDX-License-Identifier: MIT
// The vector paths of display conversion against the scalar one, over every start and end of a buffer that mixes
// ASCII, well-formed UTF-8 of every length, damaged and cut sequences, and line starts the structure scan looks
// for, so that every kind of byte falls at every place of a block.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "mime/VectorLevel.h"
#include "mime/VectorText.h"

namespace tessel {
namespace {

const std::vector<VectorLevel> kVectorLevels = {VectorLevel::Sse2, VectorLevel::Ssse3, VectorLevel::Avx2,
                                                VectorLevel::Avx512};

// Well-formed text of every character length, with line starts the structure scan looks for.
constexpr std::string_view kGood =
    "plain Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 \xF0\x9F\x98\x80\nContent-Type: x\r\n--b\n"
    "\xD0\x9F\xD1\x80\xD0\xB8 \xEF\xBF\xBF\xF4\x8F\xBF\xBF\xC2\x80.";

// Damaged bytes of each kind, and some that are well-formed at the edge of a rule.
const std::vector<std::string_view> kPieces = {
    "caf\xE9 ",          // Latin-1, not UTF-8
    "\xC3",              // a lead without its continuation
    "\xE6\xBC",          // a three-byte character cut
    "\xF0\x9F\x98",      // a four-byte character cut
    "\x80\xBF",          // lone continuations
    "\xED\xA0\x80",      // a surrogate
    "\xED\x9F\xBF",      // the last character before the surrogates
    "\xE0\x80\xAF",      // an overlong form
    "\xE0\xA0\x80",      // the first three-byte character
    "\xF4\x90\x80\x80",  // beyond U+10FFFF
    "\xF0\x8F\xBF\xBF",  // an overlong four-byte form
    "\xF0\x90\x80\x80",  // the first four-byte character
    "\xC0\xAF\xC1\xBF",  // overlong two-byte forms
    "\xF5\x80\x80\x80",  // a lead never used
    "\xFF\xFE",          // never in UTF-8
    "\n\r\rco\nCOa\n-",  // header and boundary candidates
    "\nAt\nat\nAx\nA",    // marked line candidates
};

// The line the structure scan looks for besides boundaries and part headers.
constexpr std::string_view kMarked = "Attachment Converted: ";

// Each piece between two runs of good text, at different offsets within a block; and all of them together.
std::vector<std::string> Buffers() {
  std::vector<std::string> buffers;
  std::string all;
  for (std::size_t i = 0; i < kPieces.size(); ++i) {
    buffers.push_back(std::string(kGood.substr(i % 7, 40)) + std::string(kPieces[i]) +
                      std::string(kGood.substr(0, 40)));
    all += std::string(kPieces[i]) + "xy";
  }
  buffers.push_back(all + std::string(kGood.substr(0, 40)));
  return buffers;
}

TEST(DisplayVectorTest, EverySliceGivesTheScalarResult) {
  for (const std::string& buffer : Buffers()) {
    ASSERT_GT(buffer.size(), 2 * 40u);
    for (VectorLevel level : kVectorLevels) {
      for (std::size_t begin = 0; begin < buffer.size(); ++begin) {
        for (std::size_t end = begin; end <= buffer.size(); ++end) {
          // A copy of its own, so that reading past the slice is caught under the address sanitizer.
          const std::string slice = buffer.substr(begin, end - begin);
          SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << " slice "
                                          << testing::PrintToString(slice));
          for (bool cut : {false, true}) {
            std::string scalar = "<", vector = "<";
            AppendRepairedUtf8(scalar, slice, cut, VectorLevel::Scalar);
            AppendRepairedUtf8(vector, slice, cut, level);
            ASSERT_EQ(vector, scalar);
            ASSERT_EQ(IsValidUtf8At(slice, cut, level), IsValidUtf8At(slice, cut, VectorLevel::Scalar));
          }
          std::string scalar = "<", vector = "<";
          AppendLatin1AsUtf8(scalar, slice, VectorLevel::Scalar);
          AppendLatin1AsUtf8(vector, slice, level);
          ASSERT_EQ(vector, scalar);
          ASSERT_EQ(StructureLineStarts(slice, kMarked, level),
                    StructureLineStarts(slice, kMarked, VectorLevel::Scalar));
        }
      }
    }
  }
}

// Long text is checked in pieces: characters and damaged bytes at and around each piece's end come out as the
// scalar loop gives them.
TEST(DisplayVectorTest, PieceEndsOfLongText) {
  constexpr std::size_t kPiece = 32 * 1024;
  std::string good;
  while (good.size() < 3 * kPiece) good += "ab \xC3\xBC\xE2\x80\x94\xF0\x9F\x98\x80 ";
  for (std::size_t shift = 0; shift < 12; ++shift) {
    for (std::string_view damage : {"", "\xC3", "\xFF", "\xE2\x80"}) {
      std::string text = std::string(shift, 'x') + good;
      text.insert(kPiece - 2 + shift % 4, damage);
      text.insert(2 * kPiece + shift, damage);
      for (VectorLevel level : kVectorLevels) {
        SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << " shift " << shift);
        std::string scalar, vector;
        AppendRepairedUtf8(scalar, text, false, VectorLevel::Scalar);
        AppendRepairedUtf8(vector, text, false, level);
        ASSERT_EQ(vector, scalar);
        ASSERT_EQ(IsValidUtf8At(text, false, level), damage.empty());
      }
    }
  }
}

// The scalar results themselves, for the cases whose answer is known by the rules.
TEST(DisplayVectorTest, ScalarResultsFollowTheRules) {
  struct Case {
    std::string_view bytes;
    bool valid;
    std::string_view repaired;
  };
  const Case cases[] = {
      {"", true, ""},
      {"G\xC3\xBC\xE2\x80\x94\xF0\x9F\x98\x80", true, "G\xC3\xBC\xE2\x80\x94\xF0\x9F\x98\x80"},
      {"caf\xE9", false, "caf\xC3\xA9"},
      {"\xED\xA0\x80", false, "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"\xC0\xAF", false, "\xC3\x80\xC2\xAF"},
      {"ab\xE2\x80", false, "ab\xC3\xA2\xC2\x80"},
  };
  for (const Case& c : cases) {
    const std::string long_ = std::string(100, 'a') + std::string(c.bytes);
    for (VectorLevel level : {VectorLevel::Scalar, BestVectorLevel()}) {
      SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << " " << testing::PrintToString(c.bytes));
      EXPECT_EQ(IsValidUtf8At(long_, false, level), c.valid);
      std::string out;
      AppendRepairedUtf8(out, long_, false, level);
      EXPECT_EQ(out, std::string(100, 'a') + std::string(c.repaired));
    }
  }
  // A sequence cut at the end: dropped when asked, and still well-formed so far.
  std::string out;
  AppendRepairedUtf8(out, std::string(70, 'a') + "\xE2\x80", true, BestVectorLevel());
  EXPECT_EQ(out, std::string(70, 'a'));
  EXPECT_TRUE(IsValidUtf8At(std::string(70, 'a') + "\xE2\x80", true, BestVectorLevel()));
  const std::string text = "Co\nCo\n--a\n-\n\r\rx\nc\nAttach\nat\nAu";
  EXPECT_EQ(StructureLineStarts(text, kMarked, BestVectorLevel()), (std::vector<std::size_t>{3, 6, 12, 18, 25}));
  EXPECT_EQ(StructureLineStarts(text, "", BestVectorLevel()), (std::vector<std::size_t>{3, 6, 12}));
}

}  // namespace
}  // namespace tessel
