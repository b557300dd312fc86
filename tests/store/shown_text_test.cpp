// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/ShownText.h"
#include "store/StoreFixture.h"

namespace tessel::test {
namespace {

using ShownTextTest = StoreFixture;

// Hidden headers are dropped together with their continuation lines, up to the blank line or the
// first line without a colon. Names match as prefixes in any case, so "X-UIDL" also hides
// "X-UIDLextra". Passing true returns the text unchanged.
TEST_F(ShownTextTest, TabooHeadersAreHidden) {
  struct Row {
    const char* name;
    std::string text;
    std::string shown;
  };
  const std::string body = "\r\nReceived: in the body stays\r\n";
  const std::vector<Row> rows = {
      {"received with continuation lines",
       "Received: from a\r\n\tby b\r\n  with c\r\nSubject: Hi\r\n" + body, "Subject: Hi\r\n" + body},
      {"name compared over its length", "X-UIDLextra: 1\r\nx-uidl: 2\r\nFrom: a@b\r\n" + body, "From: a@b\r\n" + body},
      {"first line without a colon ends the headers", "Subject: a\r\nnot a header\r\nStatus: RO\r\n",
       "Subject: a\r\nnot a header\r\nStatus: RO\r\n"},
      {"line feeds only", "Status: R\nSubject: s\n\nbody\n", "Subject: s\n\nbody\n"},
      {"no headers", "just text", "just text"},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ShownMessageText(row.text, false), row.shown);
    EXPECT_EQ(ShownMessageText(row.text, true), row.text);
  }
}

// The setting replaces the built-in list, so "Received" is shown again. Spaces around names are
// trimmed, and the empty item between the commas must be skipped: as a prefix it would match any
// header.
TEST_F(ShownTextTest, ListComesFromTheSetting) {
  SetIniString(setting::TabooHeaders, " Subject , ,X-Mine");
  EXPECT_EQ(ShownMessageText("Subject: a\r\nX-Mine: b\r\nReceived: c\r\n\r\n", false), "Received: c\r\n\r\n");
}

}  // namespace
}  // namespace tessel::test
