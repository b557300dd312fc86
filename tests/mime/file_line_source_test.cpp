// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "mime/FileLineSource.h"
#include "support/MailDirFixture.h"

namespace tessel::test {
namespace {

constexpr const char* kSeparator = "From ann@example.org Sat Dec 19 10:00:00 2026";

// Each message of a file as the pieces the source gives, joined, with "|" between pieces.
using Messages = std::vector<std::string>;

// With `runLimit`, runs of whole lines are taken wherever the source offers them and listed line by line;
// none may begin with the stop byte or look like a separator.
Messages ReadPieces(const std::string& path, bool mailboxMode, bool inPlace, int size, std::size_t runLimit = 0) {
  constexpr char kStop = '-';
  FileLineSource source;
  Messages messages;
  if (!source.Open(path, mailboxMode)) return messages;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  while (source.NextMessage()) {
    std::string text;
    for (;;) {
      std::string_view piece;
      int n = 0;
      if (runLimit > 0) {
        std::string_view run = source.GetDataRun(runLimit, size, kStop);
        if (!run.empty()) {
          EXPECT_EQ(run.substr(run.size() - 2), "\r\n");
          while (!run.empty()) {
            const std::string_view line = run.substr(0, run.find('\n') + 1);
            EXPECT_NE(line.front(), kStop);
            EXPECT_FALSE(line.starts_with("From "));
            text.append(line).push_back('|');
            run.remove_prefix(line.size());
          }
          continue;
        }
      }
      if (inPlace) {
        n = source.GetDataPiece(piece, size);
      } else {
        n = source.GetDataLine(buffer.data(), size);
        if (n > 0) piece = std::string_view(buffer.data(), static_cast<std::size_t>(n));
      }
      if (n <= 0) break;
      EXPECT_EQ(piece.size(), static_cast<std::size_t>(n));
      text.append(piece).push_back('|');
    }
    messages.push_back(text);
  }
  return messages;
}

// Lines of many lengths, some ending in LF only, over several refills of the block buffer; with `stored`,
// the text as the source gives it on.
std::string RefillText(bool stored) {
  std::string text;
  for (int i = 0; i < 8000; ++i)
    text += std::string(static_cast<std::size_t>(i % 97), 'w') + (i % 3 && !stored ? "\n" : "\r\n");
  return text;
}

std::string Joined(const Messages& messages) {
  std::string text;
  for (const auto& message : messages)
    for (char c : message)
      if (c != '|') text.push_back(c);
  return text;
}

class FileLineSourceTest : public MailDirFixture {};

// The pieces handed out in place are the pieces GetDataLine copies, under every line rule.
TEST_F(FileLineSourceTest, PiecesInPlaceMatchTheCopiedLines) {
  struct Case {
    const char* name;
    std::string text;
    bool mailboxMode;
    Messages expected;  // at the reader's piece size; empty: compare the two ways only
  };
  const std::string sep = kSeparator;
  const std::vector<Case> cases = {
      {"LF lines get CR LF", "a\nb\r\n\nc", false, {"a\r\n|b\r\n|\r\n|c\r\n|"}},
      {"bare CR stays inside the line", "a\rb\r\r\n", false, {"a\rb\r\r\n|"}},
      {"separator in the body is quoted", "x\r\n" + sep + "\r\ny\n", false, {"x\r\n|>" + sep + "\r\n|y\r\n|"}},
      {"envelope line of a raw file dropped", sep + "\nSubject: s\r\n", false, {"Subject: s\r\n|"}},
      {"second separator after envelope quoted", sep + "\n" + sep + "\r\nz\r\n", false,
       {">" + sep + "\r\n|z\r\n|"}},
      {"mailbox messages", sep + "\r\na\r\n" + sep + "\r\n" + sep + "\nb\n", true, {"a\r\n|", "b\r\n|"}},
      {"long line in pieces, CR kept with its LF", std::string(1023, 'q') + "\r\n" + std::string(2047, 'r') + "\r\n",
       false, {std::string(1023, 'q') + "|\r\n|" + std::string(1024, 'r') + "|" + std::string(1023, 'r') + "|\r\n|"}},
      {"line over the piece limit", std::string(kFileLinePieceLimit - 1, 's') + "\r\n" +
                                        std::string(kFileLinePieceLimit + 5, 't') + "\r\nend\r\n",
       false, {}},
      {"CR at the piece limit", std::string(kFileLinePieceLimit - 1, 'u') + "\r\r\nv\n", false, {}},
      {"lines across block refills", RefillText(false), false, {}},
      {"CR LF lines across block refills", RefillText(true), false, {}},
      {"runs stop at boundary candidates and separators",
       "ab\r\n-x\r\n--b\r\ncd\r\nFrom here\r\n" + sep + "\r\nFro\r\nef\r\n", false, {}},
      {"runs in a mailbox end with the message", sep + "\r\na\r\nb\r\n" + sep + "\r\nc\r\nFrom x\r\n", true,
       {"a\r\n|b\r\n|", "c\r\n|From x\r\n|"}},
      {"runs stop at a line longer than a piece", std::string(1022, 'k') + "\r\n" + std::string(1023, 'l') +
                                                     "\r\n" + std::string(1022, 'm') + "\r\nz\r\n",
       false, {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    { std::ofstream(File("lines.eml"), std::ios::binary) << row.text; }
    for (int size : {1025, 16, 2}) {
      SCOPED_TRACE(size);
      const Messages copied = ReadPieces(File("lines.eml"), row.mailboxMode, false, size);
      EXPECT_EQ(ReadPieces(File("lines.eml"), row.mailboxMode, true, size), copied);
      for (std::size_t runLimit : {1, 300, 70000})
        EXPECT_EQ(ReadPieces(File("lines.eml"), row.mailboxMode, true, size, runLimit), copied) << runLimit;
      if (size == 1025 && !row.expected.empty()) {
        EXPECT_EQ(copied, row.expected);
      }
      for (const auto& message : copied)
        for (std::size_t at = 0, bar; (bar = message.find('|', at)) != std::string::npos; at = bar + 1)
          EXPECT_LE(bar - at, static_cast<std::size_t>(size - 1));
    }
  }
}

// Long lines and refills lose and add nothing but the CR of an LF-only line end.
TEST_F(FileLineSourceTest, LongLinesAndRefillsKeepEveryByte) {
  const std::string longLines = std::string(kFileLinePieceLimit - 1, 's') + "\r\n" +
                                std::string(kFileLinePieceLimit + 5, 't') + "\r\n" +
                                std::string(kFileLinePieceLimit - 1, 'u') + "\r\r\nend\r\n";
  for (const auto& [raw, stored] : {std::pair{longLines, longLines}, std::pair{RefillText(false), RefillText(true)}}) {
    { std::ofstream(File("lines.eml"), std::ios::binary) << raw; }
    for (int size : {1025, 3}) {
      SCOPED_TRACE(size);
      EXPECT_EQ(Joined(ReadPieces(File("lines.eml"), false, true, size)), stored);
    }
  }
}

}  // namespace
}  // namespace tessel::test
