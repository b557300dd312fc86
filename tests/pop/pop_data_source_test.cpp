// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ScriptedConnection.h"
#include "pop/Pop.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Feeds scripted server bytes to PopDataSource and checks the text it hands out, including undone
// dot stuffing, CRLF line ends and quoted separators. ReadAll drains the source until it returns
// zero or less and passes that last value back, so a test can tell a normal end from an error.
class PopDataSourceTest : public test::MailDirFixture {};

// Reads a whole reply through the source in parts of at most size - 1 bytes.
std::string ReadAll(PopDataSource& source, int size, int& result) {
  std::string text;
  std::vector<char> buffer(static_cast<size_t>(size));
  while ((result = source.GetDataLine(buffer.data(), size)) > 0) text.append(buffer.data(), size_t(result));
  return text;
}

TEST_F(PopDataSourceTest, SameTextWhateverThePartSizes) {
  // Longer than the largest buffer and part size below, so this line always takes several reads.
  const std::string longLine(10000, 'l');
  // A leading dot is removed only where another follows: "...two dots" keeps two, while ".x" stays
  // as it is. Of the two From lines only the one with a date gets a ">".
  const std::string wire = "Subject: parts\r\n\r\n"
                           "..leading dot\r\n"
                           "...two dots\r\n"
                           ".x\r\n"
                           "From someone Sat Jan  3 01:05:34 1996\r\n"
                           "From here on it is prose\r\n"
                           "bare line feed\n" +
                           longLine + "\r\n"
                           "last\r\n"
                           ".\r\n"
                           "+OK next reply\r\n";
  const std::string expected = "Subject: parts\r\n\r\n"
                               ".leading dot\r\n"
                               "..two dots\r\n"
                               ".x\r\n"
                               ">From someone Sat Jan  3 01:05:34 1996\r\n"
                               "From here on it is prose\r\n"
                               "bare line feed\r\n" +
                               longLine + "\r\n"
                               "last\r\n";
  for (int bufferSize : {4096, 16}) {
    // A part size of 3 leaves room for 2 bytes per read, so dots, line ends and the word From are
    // cut across parts.
    for (int partSize : {4096, 16, 3}) {
      SCOPED_TRACE("buffer " + std::to_string(bufferSize) + ", parts " + std::to_string(partSize));
      ScriptedConnection net({SRaw(wire)}, bufferSize);
      PopDataSource source(net);
      int result = 0;
      EXPECT_EQ(ReadAll(source, partSize, result), expected);
      EXPECT_EQ(result, 0);
      std::string next;
      net.GetLine(next);
      EXPECT_EQ(next, "+OK next reply\r\n") << "the end line is the last thing read";
    }
  }
}

TEST_F(PopDataSourceTest, CloseBeforeTheEndLineIsAnError) {
  // The connection closes with no end line sent.
  ScriptedConnection net({SRaw("Subject: cut\r\n\r\npartial"), SClose()});
  PopDataSource source(net);
  int result = 0;
  // What arrived before the close is still handed out, without an added line end.
  EXPECT_EQ(ReadAll(source, 4096, result), "Subject: cut\r\n\r\npartial");
  EXPECT_LT(result, 0) << result;
  ASSERT_EQ(host_.DialogTexts().size(), 1u);
  EXPECT_EQ(host_.DialogTexts()[0], "Error reading from network\r\n\r\nCause: connection reset by remote side (10054)");
}

}  // namespace
}  // namespace tessel
