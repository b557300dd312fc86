// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "settings/AsciiText.h"

namespace tessel {
namespace {

// Checks text helpers that compare, trim and split bytes by fixed ASCII rules. TakeLine consumes
// its argument, so its calls build on each other, while the other checks stand alone.
TEST(AsciiTextTest, CaseIsIgnoredForAsciiLettersOnly) {
  struct Row {
    const char* name;
    std::string_view a, b;
    int order;
  };
  const std::vector<Row> rows = {
      {"same", "Content-Type", "content-type", 0},
      {"shorter first", "From", "From:", -1},
      {"letters before later letters", "alpha", "BETA", -1},
      {"other bytes keep their case", "\xC4rger", "\xE4rger", -1},
      {"bytes order unsigned", "\xE9", "z", 1},
      {"empty", "", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CompareNoCase(row.a, row.b), row.order);
    // Swapping the arguments has to flip the sign, so each row checks both directions with exact
    // results of -1, 0 or 1.
    EXPECT_EQ(CompareNoCase(row.b, row.a), -row.order);
    EXPECT_EQ(EqualNoCase(row.a, row.b), row.order == 0);
  }
  EXPECT_TRUE(StartsWithNoCase("SUBJECT: hi", "Subject:"));
  EXPECT_TRUE(StartsWithNoCase("any", ""));
  EXPECT_FALSE(StartsWithNoCase("Sub", "Subject"));
  EXPECT_TRUE(HasExtensionNoCase("In.MBX", ".mbx"));
  EXPECT_FALSE(HasExtensionNoCase(".mbx", ".mbx")) << "a name needs a stem";
  EXPECT_FALSE(HasExtensionNoCase("In.mbx.old", ".mbx"));
  EXPECT_EQ(LowerCase("MiXeD 1\xC4"), "mixed 1\xC4");
}

TEST(AsciiTextTest, HexDigitsAndTrimming) {
  const std::string digits = "0123456789abcdefABCDEF";
  // Upper-case letters start at index 16, and 16 - 6 gives 10 for 'A', the same as 'a' at index
  // 10.
  for (std::size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(HexDigitValue(digits[i]), i < 16 ? int(i) : int(i) - 6);
  // The characters '/', ':', '@' and '`' sit just outside the digit and letter ranges, where a
  // wrong bound would show.
  for (char c : std::string_view("gG/:@`\x80 ")) EXPECT_EQ(HexDigitValue(c), -1) << c;
  // The carriage return is no blank, so it stops trimming from the right and keeps the tab and
  // space before it.
  EXPECT_EQ(TrimBlanks(" \t a b\t \r"), "a b\t \r");
  EXPECT_EQ(TrimWhiteSpace(" \t\r\n a b\r\n"), "a b");
  EXPECT_EQ(TrimBlanks(" \t "), "");
  EXPECT_EQ(TrimWhiteSpace(""), "");
}

TEST(AsciiTextTest, LinesKeepTheirEnds) {
  EXPECT_EQ(SplitLines("a\r\nb\n\nlast"), (std::vector<std::string_view>{"a\r\n", "b\n", "\n", "last"}));
  EXPECT_EQ(SplitLines("one\r\n"), std::vector<std::string_view>{"one\r\n"});
  EXPECT_TRUE(SplitLines("").empty());
  std::string_view rest = "x\ny";
  EXPECT_EQ(TakeLine(rest), "x\n");
  EXPECT_EQ(TakeLine(rest), "y");
  EXPECT_EQ(TakeLine(rest), "");
  // A line feed gains a carriage return only if none stands directly before it, so c keeps its
  // two.
  EXPECT_EQ(WithCrLf("\na\nb\r\nc\r\r\n"), "\r\na\r\nb\r\nc\r\r\n");
  EXPECT_EQ(WithCrLf("no line end"), "no line end");
}

}  // namespace
}  // namespace tessel
