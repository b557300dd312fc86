// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/DropFile.h"

namespace tessel {
namespace {

// Feeds a table of drop-file texts to ParseDropFile and compares the address, subject and body, or
// the refusal, with what the row expects. One line of any content has to stand between the To line
// and the Subject line; without it the text is refused.
TEST(DropFileTest, ParsesToSubjectAndBody) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<DropMessage> message;
  };
  // The address keeps the CR of a CR LF line end while the subject loses it: "To: someone\r\n"
  // gives "someone\r", but "Subject: Hi\r\n" gives "Hi". The body is taken over with its line ends
  // unchanged.
  const std::vector<Row> rows = {
      {"CR LF lines with a cc line", "To: someone\r\ncc\r\nSubject: Hi\r\nbody\r\nmore\r\n",
       DropMessage{"someone\r", "Hi", "body\r\nmore\r\n"}},
      {"LF lines with an empty line between", "To: a@b\n\nSubject: x y\nthe body",
       DropMessage{"a@b", "x y", "the body"}},
      {"empty body", "To: a\nx\nSubject: s\n", DropMessage{"a", "s", ""}},
      {"no blank after the colons", "To:a\nx\nSubject:s\nb", DropMessage{"a", "s", "b"}},
      {"empty To", "To:\nx\nSubject: s\nb", DropMessage{"", "s", "b"}},
      {"text before the To", "junk To: a\nx\nSubject: s\nb", DropMessage{"a", "s", "b"}},
      {"Subject directly below To", "To: a\nSubject: s\nbody", std::nullopt},
      {"no To", "Subject: s\n\nbody", std::nullopt},
      {"To without line end", "To: a", std::nullopt},
      {"no Subject", "To: a\nx\nbody\n", std::nullopt},
      {"Subject without line end", "To: a\nx\nSubject: s", std::nullopt},
      {"empty file", "", std::nullopt},
      {"zero byte ends the text", std::string("To: a\nx\0\nSubject: s\nb", 22), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto parsed = ParseDropFile(row.text);
    // Ends the test on a mismatch, since the lines below read both optionals.
    ASSERT_EQ(parsed.has_value(), row.message.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->to, row.message->to);
    EXPECT_EQ(parsed->subject, row.message->subject);
    EXPECT_EQ(parsed->body, row.message->body);
  }
}

}  // namespace
}  // namespace tessel
