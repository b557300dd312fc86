// SPDX-License-Identifier: MIT
#include "pop/Md5.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

// Checks Md5 against published digests through the one-call Hex, then checks that Update and
// Finish give the same digest however the input is divided.
struct Md5Row {
  const char* name;
  std::string input;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5, and the APOP example of RFC 1939, section 7.
const Md5Row kRows[] = {
    {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"alphanumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"eighty digits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {"apop example", "<1896.697170952@dbc.mtview.ca.us>tanstaaf", "c4c9334bac560ecc979e58001b3e22fb"},
};

TEST(Md5Test, KnownDigests) {
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Md5::Hex(row.input), row.digest);
  }
}

TEST(Md5Test, SameDigestWhateverThePieces) {
  std::string text(1000, 'x');
  // Running letters rather than one repeated letter, so that a piece hashed twice, skipped or out
  // of order changes the digest.
  for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
  std::string whole = Md5::Hex(text);
  // MD5 works on blocks of 64 bytes: 4096 passes the text in one call, 64 fills blocks exactly,
  // and 63 makes pieces straddle them.
  for (size_t piece : {4096u, 64u, 63u, 16u, 1u}) {
    SCOPED_TRACE(piece);
    Md5 md5;
    // substr shortens the last piece: with 64 there are 15 full pieces and one of 40.
    for (size_t at = 0; at < text.size(); at += piece) md5.Update(std::string_view(text).substr(at, piece));
    EXPECT_EQ(Md5::ToHex(md5.Finish()), whole);
  }
}

}  // namespace
}  // namespace tessel
