// SPDX-License-Identifier: MIT
// The vector paths of display conversion against the scalar one, over every start and end of a buffer that mixes
// ASCII, well-formed UTF-8 of every length, damaged and cut sequences, and line starts the structure scan looks
// for, so that every kind of byte falls at every place of a block.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "mime/Charset.h"
#include "mime/DisplayText.h"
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

// A text of some kilobytes with every kind of piece at many offsets of a block, lines of each candidate kind, and
// CR LF pairs.
std::string MixedText() {
  std::string text;
  for (std::size_t i = 0; text.size() < 1500; ++i) {
    text += kGood.substr(i % 11, 23 + i % 17);
    text += kPieces[i % kPieces.size()];
    const std::string_view lines[] = {"\r\n--b\r\n", "\nContent-Type: t\n", "\r\nAttachment x\r",
                                      "\n\xD0\x9F\xD1\x80\r\n"};
    text += lines[i % 4];
  }
  return text;
}

// The scan of a text in ranges (split where blocks start and elsewhere) finds the line starts one scan finds, and a
// range it marks as well-formed UTF-8 is well-formed by the scalar check.
TEST(DisplayVectorTest, ScanInRangesFindsWhatOneScanFinds) {
  const std::string text = MixedText();
  const std::vector<std::size_t> splits = {0, 1, 2, 3, 62, 63, 64, 65, 66, 127, 128, 130, 191, 192, 640, 641, 1000};
  for (VectorLevel level : kVectorLevels) {
    // Marks of other bytes, too: 8-bit ones (a line of the text starts with them) and a blank one.
    for (std::string_view mark : {"\xD0\x9F\xD1", "\r\r", "\xD0"})
      ASSERT_EQ(StructureLineStarts(text, mark, level), StructureLineStarts(text, mark, VectorLevel::Scalar));
    const std::vector<std::size_t> whole = StructureLineStarts(text, kMarked, level);
    ASSERT_EQ(whole, StructureLineStarts(text, kMarked, VectorLevel::Scalar));
    for (std::size_t first : splits) {
      for (std::size_t second : splits) {
        if (second < first) continue;
        SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << " splits " << first << " " << second);
        std::vector<std::size_t> starts;
        std::vector<uint64_t> clean(text.size() / 4096 + 1);
        AddStructureLineStarts(text, 0, first, kMarked, level, starts, clean.data());
        AddStructureLineStarts(text, first, second, kMarked, level, starts, clean.data());
        AddStructureLineStarts(text, second, text.size(), kMarked, level, starts, clean.data());
        ASSERT_EQ(starts, whole);
        if (first != 0 || second != 0) continue;
        for (std::size_t from = 0; from < text.size(); from += 3) {
          for (std::size_t to = from; to <= text.size(); to += 5) {
            if (IsMarkedUtf8(text, from, to, clean.data())) {
              ASSERT_TRUE(IsValidUtf8At(text.substr(from, to - from), false, VectorLevel::Scalar)) << from << " " << to;
            }
          }
        }
      }
    }
  }
}

// Line starts whose two bytes share the low nibbles of those looked for ("So" those of "co", "M=" those of "--")
// are let through by a vector scan and must be dropped after it; a mark whose bytes share them is still found.
TEST(DisplayVectorTest, ScanDropsLineStartsThatOnlyShareNibbles) {
  const std::string_view starts[] = {"So", "SO", "#/", "M=", "\r\r", "Co", "CO",
                                     "--", "-o", "c-", "At", "Mo", "=m", "3?"};
  std::string text;
  for (std::size_t i = 0; text.size() < 3000; ++i) {
    text += starts[i % std::size(starts)];
    text += std::string(i % 37, 'x');
    text += i % 3 == 0 ? "\r\n" : "\n";
  }
  for (VectorLevel level : kVectorLevels)
    for (std::string_view mark : {kMarked, std::string_view("So"), std::string_view("Mo"), std::string_view("-o")}) {
      SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << ", mark " << mark);
      std::vector<std::size_t> found;
      std::vector<uint64_t> clean(text.size() / 4096 + 1);
      AddStructureLineStarts(text, 0, 640, mark, level, found, clean.data());
      AddStructureLineStarts(text, 640, text.size(), mark, level, found, clean.data());
      EXPECT_EQ(found, StructureLineStarts(text, mark, VectorLevel::Scalar));
      EXPECT_EQ(StructureLineStarts(text, mark, level), StructureLineStarts(text, mark, VectorLevel::Scalar));
    }
}

// Well-formed text is marked as such where the scan checks it on its loads, and a fault anywhere in it (or a cut
// character at a range's edge) unmarks what it touches.
TEST(DisplayVectorTest, ScanMarksWellFormedBlocks) {
  if (BestVectorLevel() < VectorLevel::Avx2) GTEST_SKIP() << "no level marks blocks on this processor";
  std::string good;
  while (good.size() < 64 * 40) good += "ab \xC3\xBC\xE2\x80\x94\xF0\x9F\x98\x80\n--x\nCo";
  good.resize(64 * 40);
  // The ASCII bytes of the blocks first to last, from the first to the last: whole characters.
  const auto blocksMarked = [](std::string_view text, std::size_t first, std::size_t last, const uint64_t* clean) {
    std::size_t from = first * 64, to = last * 64 + 64;
    while (static_cast<unsigned char>(text[from]) >= 0x80) ++from;
    while (static_cast<unsigned char>(text[to - 1]) >= 0x80) --to;
    return IsMarkedUtf8(text, from, to, clean);
  };
  for (VectorLevel level : {VectorLevel::Avx2, VectorLevel::Avx512}) {
    if (UsableVectorLevel(level) != level) continue;
    for (std::size_t damageAt : {std::string::npos, std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63},
                                 std::size_t{64}, std::size_t{1000}, std::size_t{1023}, good.size() - 1}) {
      std::string text = good;
      if (damageAt != std::string::npos) text[damageAt] = '\xFF';
      std::vector<std::size_t> starts;
      std::vector<uint64_t> clean(text.size() / 4096 + 1);
      AddStructureLineStarts(text, 0, 640, kMarked, level, starts, clean.data());
      AddStructureLineStarts(text, 640, text.size(), kMarked, level, starts, clean.data());
      SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << ", damage at " << damageAt);
      EXPECT_EQ(starts, StructureLineStarts(text, kMarked, VectorLevel::Scalar));
      EXPECT_EQ(IsMarkedUtf8(text, 0, text.size(), clean.data()), damageAt == std::string::npos);
      EXPECT_EQ(IsMarkedUtf8(text, 1100, 2000, clean.data()), true);
      // Starting on a continuation byte, and ending inside a character.
      const std::size_t sequence = text.find("\xE2", 1100);
      EXPECT_FALSE(IsMarkedUtf8(text, sequence + 1, 2000, clean.data()));
      EXPECT_FALSE(IsMarkedUtf8(text, 1100, sequence + 2, clean.data()));
      EXPECT_TRUE(IsMarkedUtf8(text, 1100, sequence + 3, clean.data()));
      // Only the damaged block is left unmarked, whichever half the damage is in (a fault may show at the byte
      // after it, in the block after; at the text's end only the cut character shows it).
      if (damageAt == std::string::npos || damageAt + 1 >= text.size()) continue;
      const std::size_t first = damageAt / 64, last = (damageAt + 1) / 64;
      EXPECT_FALSE(blocksMarked(text, first, last, clean.data()));
      if (first > 0) {
        EXPECT_TRUE(blocksMarked(text, first - 1, first - 1, clean.data()));
      }
      if (last + 1 < text.size() / 64) {
        EXPECT_TRUE(blocksMarked(text, last + 1, last + 1, clean.data()));
      }
    }
    // An ASCII block after a cut character (the scan may pass ASCII blocks by) and after a whole one.
    for (const bool cut : {true, false}) {
      std::string text = std::string(61, 'a') + (cut ? "x\xE2\x80" : "\xE2\x80\x94") + std::string(192, 'b');
      std::vector<std::size_t> starts;
      std::vector<uint64_t> clean(1);
      AddStructureLineStarts(text, 0, text.size(), kMarked, level, starts, clean.data());
      EXPECT_EQ(IsMarkedUtf8(text, 64, text.size(), clean.data()), !cut) << static_cast<int>(level);
      EXPECT_TRUE(IsMarkedUtf8(text, 128, text.size(), clean.data())) << static_cast<int>(level);
    }
  }
}

// A long message, converted a piece at a time, comes out as its segments converted whole: multibyte characters,
// damaged bytes, CR LF pairs and marked lines fall on and around every piece end of the scan and the conversion.
std::string LongSegment(std::string_view unit, std::size_t size, std::size_t salt) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    text += unit.substr(0, 20 + (i * 7 + salt) % (unit.size() - 20));
    if (i % 97 == salt % 97) text += "\xE2\x80";  // a cut character
    if (i % 1031 == 5) text += " \r\nAttachment Converted: /att/caf\xE9.pdf";
    // Never an empty line, which could end a "Content-Type:" line of the unit as a kept part header.
    text += i % 5 == 0 ? " \n" : " \r\n";
  }
  return text;
}

TEST(DisplayVectorTest, LongMessagesConvertAsTheirSegmentsWhole) {
  const std::string marker = "Attachment Converted: /att/caf\xE9.pdf";
  // What a text part shows: its text in its charset, the reader's lines in the file system's spelling.
  const auto shown = [&](std::string_view text, std::string_view charset) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t line = text.find(marker); line != std::string_view::npos; line = text.find(marker, at)) {
      AppendCharsetAsUtf8(out, text.substr(at, line - at), charset);
      at = text.find('\n', line) + 1;
      AppendCharsetAsUtf8(out, text.substr(line, at - line), "");
    }
    AppendCharsetAsUtf8(out, text.substr(at), charset);
    return out;
  };
  const std::string utf8Unit(kGood.substr(0, 60));
  const std::string latin1Unit = "Caf\xE9 cr\xE8me, cr\xEApe and na\xEFve r\xE9sum\xE9s in Latin-1 text, more of it";
  for (std::size_t salt : {0, 1, 2, 3, 5, 8, 13}) {
    SCOPED_TRACE(testing::Message() << "salt " << salt);
    const std::string plain = LongSegment(utf8Unit, 700 * 1024 + salt * 37, salt);
    const std::string latin = LongSegment(latin1Unit, 300 * 1024 + salt * 11, salt);
    const std::string unknown = LongSegment(utf8Unit, 10 * 1024, salt);
    const std::string header = "From: a@example.org\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n";
    const std::string plainHeader = "Content-Type: text/plain; charset=utf-8\r\n\r\n";
    const std::string latinHeader = "Content-Type: text/plain; charset=iso-8859-1\r\n\r\n";
    const std::string stored = header + unknown + "\r\n--a\r\n" + plainHeader + plain + "\r\n--a\r\n" +
                               "Content-Type: text/html\r\n\r\n<p>x</p>\r\n--a--\r\n" + latinHeader + latin;
    // Readable: the plain alternative, then the Latin-1 part that follows the closing boundary.
    std::string readable = header + shown(plain, "utf-8");
    if (readable.back() != '\n') readable += "\r\n";
    readable += shown(latin, "iso-8859-1");
    EXPECT_TRUE(DisplayMessageText(stored, DisplayMode::Readable) == readable);
    // Whole: every segment in the charset the kept header before it names.
    const std::string whole = header + shown(unknown + "\r\n--a\r\n", "") + plainHeader +
                              shown(plain + "\r\n--a\r\n", "utf-8") + "Content-Type: text/html\r\n\r\n" +
                              shown("<p>x</p>\r\n--a--\r\n", "") + latinHeader + shown(latin, "iso-8859-1");
    EXPECT_TRUE(DisplayMessageText(stored, DisplayMode::Whole) == whole);
  }
}

// Long messages of many parts in many charsets, with lines that look like the structure but are none, damaged
// text in UTF-8 parts, the reader's lines and enclosed messages' headers, show the same at every vector level:
// the widest takes the text its scan marked well-formed as it is, the others convert every byte.
std::string RandomLongMessage(unsigned seed) {
  std::mt19937 random(seed);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::string_view units[] = {
      kGood.substr(0, 40), "Caf\xE9 cr\xE8me and na\xEFve r\xE9sum\xE9s", "could be \xD0\x9F\xD1\x80 content",
      "plain ASCII words of an ordinary line", "\xC3 damaged \xE2\x80 text", "<p>Gr&uuml;&szlig;e <b>x</b></p>"};
  const std::string_view types[] = {"text/plain; charset=utf-8", "text/plain; charset=iso-8859-1", "text/plain",
                                    "text/html; charset=utf-8", "text/plain; charset=koi8-r",
                                    "text/plain; charset=\"UTF-8\""};
  std::string m = "From: a@example.org\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n\r\n";
  if (seed % 2 == 0) m += "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\n";
  const std::size_t parts = 3 + pick(6);
  for (std::size_t part = 0; part < parts; ++part) {
    if (seed % 2 == 0 && part == 2) m += "--a--\r\n";
    if (pick(4) == 0) m += "From: b@example.org\r\nSubject: inner\r\n";
    m += "Content-Type: " + std::string(types[pick(std::size(types))]) + "\r\n\r\n";
    const std::size_t size = pick(5) == 0 ? 100 + pick(2000) : 50 * 1024 + pick(400 * 1024);
    // Most parts hold text of one kind; some mix every kind.
    const std::size_t kind = pick(std::size(units) + 2);
    for (std::size_t start = m.size(); m.size() - start < size;) {
      const std::size_t unit = kind < std::size(units) ? kind : pick(std::size(units));
      m += units[unit];
      const std::size_t extra = pick(60);
      if (extra == 0) m += "\r\nAttachment Converted: /att/x.pdf";
      if (extra == 1) m += "\r\nco";
      if (extra == 2) m += "\r\n--a";
      m += extra == 3 ? "\n" : "\r\n";
    }
    if (seed % 2 == 0 && part < 2) m += "--a\r\n";
  }
  return m;
}

TEST(DisplayVectorTest, LongMessagesShowTheSameAtEveryLevel) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    const std::string stored = RandomLongMessage(seed);
    for (DisplayMode mode : {DisplayMode::Readable, DisplayMode::Whole}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " mode " << static_cast<int>(mode));
      const std::string scalar = DisplayMessageText(stored, mode, true, VectorLevel::Scalar);
      for (VectorLevel level : {VectorLevel::Avx2, VectorLevel::Avx512})
        ASSERT_TRUE(DisplayMessageText(stored, mode, true, level) == scalar) << static_cast<int>(level);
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
