// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "DecoderFakes.h"
#include "mime/RichTextConverter.h"

namespace tessel {
namespace {

using Kind = RichTextConverter::Kind;

// Starts a fresh converter, hands it the pieces in order and lets Finish complete the output, all
// appended to one string. Since a row expects the same text at each chunk size, a tag or a CR LF
// pair split between two Convert calls must come out as if it had arrived whole.
std::string ConvertInChunks(Kind kind, std::string_view text, std::size_t chunk) {
  RichTextConverter converter;
  converter.Start(kind);
  std::string out;
  for (std::string_view piece : test::Chunks(text, chunk)) converter.Convert(piece, out);
  converter.Finish(out);
  return out;
}

// The two kinds differ in line ends. Enriched turns a lone one into a blank and a run of n into n
// - 1, so "a\r\n\r\nb" gives "a\r\nb"; Richtext makes a blank of each, which gives "a  b". A line
// end that closes the text stays CR LF in both.
TEST(RichTextConverterTest, ConvertsToPlainText) {
  struct Row {
    const char* name;
    Kind kind;
    std::string input;
    std::string expected;
  };
  // The nested row needs a depth count, not a flag: the first </param> leaves one level open, so
  // "c" is dropped as well.
  const std::vector<Row> rows = {
      {"enriched single line end is a blank", Kind::Enriched, "a\r\nb\r\n", "a b\r\n"},
      {"enriched two line ends are one", Kind::Enriched, "a\r\n\r\nb\r\n", "a\r\nb\r\n"},
      {"enriched three line ends are two", Kind::Enriched, "a\r\n\r\n\r\nb", "a\r\n\r\nb"},
      {"richtext line ends are blanks", Kind::Richtext, "a\r\n\r\nb\r\n", "a  b\r\n"},
      {"richtext nl and closing paragraph break lines", Kind::Richtext, "a<nl>b</paragraph>c", "a\r\nb\r\n\r\nc"},
      {"opening paragraph gives nothing", Kind::Richtext, "<paragraph>a", "a"},
      {"formatting tags dropped", Kind::Enriched, "<bold>x</bold> <Italic>y</italic>", "x y"},
      {"double less-than is a literal", Kind::Enriched, "a <<b> c", "a <b> c"},
      {"lt tag gives less-than", Kind::Richtext, "1<lt>2", "1<2"},
      {"param text dropped, in any case", Kind::Enriched, "<color><PARAM>red</Param>text</color>", "text"},
      {"nested param", Kind::Enriched, "<param>a<param>b</param>c</param>d", "d"},
      {"line ends inside nofill kept", Kind::Enriched, "<nofill>a\r\nb\r\n</nofill>c", "a\r\nb\r\nc"},
      {"only whole keywords count", Kind::Enriched, "<paramx>a</paramx><nlx>b", "ab"},
      {"stray closing tags do not underflow", Kind::Enriched, "</param></nofill>a\r\nb", "a b"},
      {"overlong tag dropped", Kind::Enriched, "<" + std::string(200, 'x') + ">a", "a"},
      {"tag across a line end", Kind::Enriched, "a<bo\r\nld>b", "ab"},
  };
  for (const Row& row : rows) {
    for (std::size_t chunk : test::kChunkSizes) {
      SCOPED_TRACE(std::string(row.name) + " in chunks of " + std::to_string(chunk));
      EXPECT_EQ(ConvertInChunks(row.kind, row.input, chunk), row.expected);
    }
  }
}

}  // namespace
}  // namespace tessel
