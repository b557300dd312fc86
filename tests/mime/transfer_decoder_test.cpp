// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "DecoderFakes.h"
#include "mime/Base64Decoder.h"
#include "mime/QpDecoder.h"

namespace tessel {
namespace {

using test::DecodeInChunks;
using test::kChunkSizes;
using test::ReadFixture;

// One input with the bytes and the number of errors it must give at each chunk size. The texts are
// std::string so that a row can hold a NUL by giving its length; a bare literal would end there.
struct CodecRow {
  const char* name;
  std::string input;
  std::string expected;
  int errors;
};

// One decoder object serves all rows and chunk sizes in turn, so bits or errors left over from one
// run would show up in the next.
void RunRows(TransferDecoder& decoder, const std::vector<CodecRow>& rows) {
  for (const CodecRow& row : rows) {
    for (std::size_t chunk : kChunkSizes) {
      SCOPED_TRACE(std::string(row.name) + " in chunks of " + std::to_string(chunk));
      const test::Decoded decoded = DecodeInChunks(decoder, row.input, chunk);
      EXPECT_EQ(decoded.bytes, row.expected);
      EXPECT_EQ(decoded.errors, row.errors);
    }
  }
}

TEST(Base64DecoderTest, MatchesPythonEncoderAtEveryChunkSize) {
  Base64Decoder decoder;
  RunRows(decoder, {{"6000 binary bytes, 76-column lines", ReadFixture("sample.b64"), ReadFixture("sample.bin"), 0}});
}

// Three characters without padding still carry two bytes, so "TWE" is "Ma" without an error, but
// one character holds only six bits and counts as truncated. Padding is an error only when data
// follows it: two for "TWFu==TWFu", none for "====". The 8-bit literal is split before "Fu"
// because F is a hex digit and would be read into the \xa9 escape.
TEST(Base64DecoderTest, Cases) {
  Base64Decoder decoder;
  RunRows(decoder, {
      {"padded group", "TWFu\r\nTWE=\r\n", "ManMa", 0},
      {"line break inside a group", "TW\r\nFu", "Man", 0},
      {"blanks and tabs skipped", "T W\tFu", "Man", 0},
      {"missing padding loses nothing", "TWE", "Ma", 0},
      {"padding in the middle counts and decoding goes on", "TWFu==TWFu", "ManMan", 2},
      {"invalid characters count one each", "TW!F*u", "Man", 2},
      {"8-bit bytes are invalid", "TW\xc3\xa9" "Fu", "Man", 2},
      {"NUL byte is invalid", std::string("TW\0Fu", 5), "Man", 1},
      {"one character left over is truncation", "TWFuT", "Man", 1},
      {"only padding", "====", "", 0},
  });
}

TEST(QpDecoderTest, MatchesPythonEncoderAtEveryChunkSize) {
  QpDecoder decoder;
  RunRows(decoder, {{"latin-1 text with tabs and long lines", ReadFixture("sample.qp"), ReadFixture("sample.txt"), 0}});
}

// A bad pair uses up both bytes after the equals sign, so "a=4gb" leaves "ab" and "a= bc" leaves
// "ac". At the end of input a lone equals sign passes as a soft break, while one with a single
// digit is an error.
TEST(QpDecoderTest, Cases) {
  QpDecoder decoder;
  RunRows(decoder, {
      {"hex pair in either case", "caf=E9 caf=e9\r\n", "caf\xe9 caf\xe9\r\n", 0},
      {"soft line break joins lines", "one=\r\ntwo\r\n", "onetwo\r\n", 0},
      {"soft line break with bare LF", "one=\ntwo", "onetwo", 0},
      {"invalid pair gives nothing and one error", "a=4gb", "ab", 1},
      {"equals followed by a blank takes the next byte too", "a= bc", "ac", 1},
      {"trailing blanks are kept", "end   \r\n", "end   \r\n", 0},
      {"equals and one digit at the end", "a=4", "a", 1},
      {"equals at the very end is a soft break", "a=", "a", 0},
      {"NUL copied through", std::string("a\0b", 3), std::string("a\0b", 3), 0},
  });
}

// Names match in any case. Null comes back both for an encoding with nothing to decode and for an
// unknown one, so null alone does not tell the two apart.
TEST(TransferDecoderTest, ChoosesDecoderByEncodingName) {
  EXPECT_NE(dynamic_cast<Base64Decoder*>(MakeTransferDecoder("BASE64").get()), nullptr);
  EXPECT_NE(dynamic_cast<QpDecoder*>(MakeTransferDecoder("Quoted-Printable").get()), nullptr);
  EXPECT_EQ(MakeTransferDecoder("7bit"), nullptr);
  EXPECT_EQ(MakeTransferDecoder("x-uuencode"), nullptr);
}

}  // namespace
}  // namespace tessel
