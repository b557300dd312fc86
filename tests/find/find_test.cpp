// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "find/BlockSearcher.h"
#include "find/FindDoc.h"
#include "send/CompMessageDoc.h"
#include "store/StoreFixture.h"

namespace tessel::test {
namespace {

// The texts after the separator lines, so that expected offsets read straight off them.
const std::string kIn0 = "From: Ann <ann@x>\r\nSubject: Budget plans\r\n\r\nThe QUARTERLY report is late.\r\n";
const std::string kIn1 = "From: Bob <bob@y>\r\nSubject: Lunch\r\n\r\nQuarterly figures, aaa.\r\n";
const std::string kOutBody = "See the quarterly numbers.\r\n";
const std::string kAlpha0 = "From: Dan <dan@w>\r\nSubject: Notes\r\n\r\nquarterly notes\r\n";
const std::string kTrash0 = "From: Eve <eve@v>\r\nSubject: quarterly junk\r\n\r\nquarterly\r\n";
const std::string kSeparator = "From ???@??? Tue Mar 05 09:04:05 1996\r\n";

int64_t At(const std::string& text, const std::string& what) { return static_cast<int64_t>(text.find(what)); }

// A mail directory with In, Out (one composition), the folder Work with Alpha, and the Trash.
class FindTest : public StoreFixture {
 protected:
  FindTest() {
    WriteFile("In.mbx", kSeparator + kIn0 + kSeparator + kIn1);
    std::array<std::string, kNumHeaders> headers{"carol@z", "me@here", "Quarterly review", "", "", ""};
    WriteFile("Out.mbx", FormatStoredComposition(headers, kOutBody, 826000000));
    WriteFile("Trash.mbx", kSeparator + kTrash0);
    std::filesystem::create_directories(File("Work.fol"));
    WriteFile("Work.fol/Alpha.mbx", kSeparator + kAlpha0);
    RefreshTree(Dir());
  }

  // Every match of Find and then Next, as "mailbox index field offset".
  std::vector<std::string> All(const FindOptions& options, const std::string& from = "") {
    FindPlace start;
    if (!from.empty()) start.mailboxPath = FindMailboxByName(from)->path;
    CFindDoc doc;
    std::vector<std::string> hits;
    for (FindResult r = doc.Find(options, start); r == FindResult::Found; r = doc.Next()) hits.push_back(Hit(doc));
    return hits;
  }
  static std::string Hit(const CFindDoc& doc) {
    const FindMatch& m = doc.LastMatch();
    return m.mailboxName + " " + std::to_string(m.index) + " " + std::string(FindFieldName(m.field)) + " " +
           std::to_string(m.offset);
  }
  static std::string H(const std::string& mailbox, int index, const std::string& field, int64_t offset) {
    return mailbox + " " + std::to_string(index) + " " + field + " " + std::to_string(offset);
  }
};

TEST_F(FindTest, MatchesInSearchOrder) {
  struct Row {
    const char* name;
    FindOptions options;
    std::string from;
    std::vector<std::string> hits;
  };
  const std::vector<std::string> everyQuarterly = {
      H("In", 0, "text", At(kIn0, "QUARTERLY")), H("In", 1, "text", At(kIn1, "Quarterly")), H("Out", 0, "Subject", 0),
      H("Out", 0, "body", At(kOutBody, "quarterly")), H("Work/Alpha", 0, "text", At(kAlpha0, "quarterly"))};
  const std::vector<Row> rows = {
      {"lower case finds every case, across folders, never in the Trash",
       {"quarterly", false, false},
       "",
       everyQuarterly},
      {"match case finds only the same letters",
       {"Quarterly", true, false},
       "",
       {H("In", 1, "text", At(kIn1, "Quarterly")), H("Out", 0, "Subject", 0)}},
      {"capitals without match case", {"QUARTERLY", false, false}, "", everyQuarterly},
      {"capitals with match case", {"QUARTERLY", true, false}, "", {H("In", 0, "text", At(kIn0, "QUARTERLY"))}},
      {"overlapping matches",
       {"aa", false, false},
       "",
       {H("In", 1, "text", At(kIn1, "aaa")), H("In", 1, "text", At(kIn1, "aaa") + 1)}},
      {"two matches in one header line", {"ann", false, false}, "", {H("In", 0, "text", 6), H("In", 0, "text", 11)}},
      {"summaries only: the subject", {"budget", false, true}, "", {H("In", 0, "subject", 0)}},
      {"summaries only: not the body", {"late", false, true}, "", {}},
      {"summaries only: who of an outgoing message", {"CAROL", false, true}, "", {H("Out", 0, "who", 0)}},
      {"from a mailbox on",
       {"quarterly", false, false},
       "Work/Alpha",
       {H("Work/Alpha", 0, "text", At(kAlpha0, "quarterly"))}},
      {"a start in the Trash begins at In", {"lunch", false, false}, "Trash", {H("In", 1, "text", At(kIn1, "Lunch"))}},
      {"absent", {"zebra", false, false}, "", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(All(row.options, row.from), row.hits);
  }
  // A search leaves the mailboxes' stored names as they were.
  CloseAllTocs();
  EXPECT_EQ(ReadFile(File("Work.fol/Alpha.toc")).substr(8, 6), std::string("Alpha\0", 6));
}

TEST_F(FindTest, StepsGoOnFromTheLastMatchAndTheEndIsTold) {
  CFindDoc doc;
  ASSERT_EQ(doc.Find({"quarterly", false, false}, {}), FindResult::Found);
  EXPECT_EQ(Hit(doc), H("In", 0, "text", At(kIn0, "QUARTERLY")));
  ASSERT_EQ(doc.NextMessage(), FindResult::Found);
  EXPECT_EQ(Hit(doc), H("In", 1, "text", At(kIn1, "Quarterly")));
  ASSERT_EQ(doc.NextMailbox(), FindResult::Found);
  EXPECT_EQ(Hit(doc), H("Out", 0, "Subject", 0));
  // Find Again stays in the message, then starts it over.
  ASSERT_EQ(doc.FindAgain(), FindResult::Found);
  EXPECT_EQ(Hit(doc), H("Out", 0, "body", At(kOutBody, "quarterly")));
  host_.ClearRecords();
  EXPECT_EQ(doc.FindAgain(), FindResult::NoMore);
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{"No more instances of \"quarterly\" found."});
  ASSERT_EQ(doc.FindAgain(), FindResult::Found);
  EXPECT_EQ(Hit(doc), H("Out", 0, "Subject", 0));
  ASSERT_EQ(doc.NextMailbox(), FindResult::Found);
  EXPECT_EQ(Hit(doc), H("Work/Alpha", 0, "text", At(kAlpha0, "quarterly")));
  host_.ClearRecords();
  EXPECT_EQ(doc.Next(), FindResult::NoMore);
  EXPECT_FALSE(doc.CanContinue());
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{"No more instances of \"quarterly\" found."});

  host_.ClearRecords();
  EXPECT_EQ(doc.Find({"zebra", false, false}, {}), FindResult::NotFound);
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{"\"zebra\" not found."});
}

TEST_F(FindTest, InterruptionStopsWhereItIsAndNextGoesOn) {
  CFindDoc doc;
  host_.StopAfterPumps(1);
  EXPECT_EQ(doc.Find({"figures", false, false}, {}), FindResult::Stopped);
  EXPECT_TRUE(doc.CanContinue());
  EXPECT_EQ(doc.Next(), FindResult::Found);
  EXPECT_EQ(Hit(doc), H("In", 1, "text", At(kIn1, "figures")));
}

TEST_F(FindTest, OpenCompositionIsSearchedAsItsWindowHoldsIt) {
  CTocDoc* out = GetOutToc();
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->NumSums(), 1);
  CCompMessageDoc* doc = GetCompMessageDoc(*out->GetSummary(0));
  ASSERT_NE(doc, nullptr);
  doc->SetHeader(HeaderField::Cc, "walrus@sea");
  EXPECT_EQ(All({"walrus", false, false}), std::vector<std::string>{H("Out", 0, "Cc", 0)});
  CloseAllCompMessageDocs();
}

TEST_F(FindTest, HitAcrossTheReadBlockOfALargeMailboxIsFound) {
  // The text "needle" starts three bytes before the first block boundary of the file.
  const std::size_t boundary = BlockSearcher::kDefaultBlockSize;
  std::string head = kSeparator + "From: big@x\r\nSubject: big\r\n\r\n";
  std::string body;
  while (head.size() + body.size() + 80 < boundary - 3) body += std::string(78, 'x') + "\r\n";
  body += std::string(boundary - 3 - head.size() - body.size(), 'y') + "needle" + "\r\nend\r\n";
  WriteFile("In.mbx", head + body);
  CloseAllTocs();
  std::filesystem::remove(File("In.toc"));
  EXPECT_EQ(All({"NEEDLE", false, false}),
            std::vector<std::string>{H("In", 0, "text", static_cast<int64_t>(boundary - 3 - kSeparator.size()))});
}

// The block reader itself: every occurrence, in files whose occurrences lie across block boundaries of
// every size tried.
TEST(BlockSearcherTest, FindsEveryOccurrenceWhateverTheBlockSize) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 600; ++i) text += static_cast<char>("abcAB \r\n"[(i * 7 + i / 13) % 8]);
  for (std::size_t at : {0u, 14u, 62u, 253u, 1020u, 4093u}) {
    if (at + 5 > text.size()) text.resize(at + 5, 'z');
    text.replace(at, 5, at % 2 ? "AbBaB" : "abbab");
  }
  const std::string path = dir.File("box.mbx");
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  for (const std::string needle : {"abbab", "b", "B", "\r"}) {
    for (bool matchCase : {false, true}) {
      auto fold = [&](std::string t) {
        if (!matchCase)
          std::transform(t.begin(), t.end(), t.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; });
        return t;
      };
      const std::string hay = fold(text);
      const std::string wanted = fold(needle);
      std::vector<int64_t> expected;
      for (std::size_t p = hay.find(wanted); p != std::string::npos; p = hay.find(wanted, p + 1))
        expected.push_back(static_cast<int64_t>(p));
      ASSERT_GE(expected.size(), 2u);
      for (std::size_t block :
           {std::size_t{1} << 20, std::size_t{4096}, std::size_t{16}, std::size_t{7}, std::size_t{1}}) {
        SCOPED_TRACE(needle + " " + std::to_string(block) + (matchCase ? " match case" : ""));
        BlockSearcher searcher(needle, matchCase, block);
        ASSERT_TRUE(searcher.Open(path));
        std::vector<int64_t> found;
        for (int64_t p = searcher.Find(0, static_cast<int64_t>(text.size())); p >= 0;
             p = searcher.Find(p + 1, static_cast<int64_t>(text.size())))
          found.push_back(p);
        EXPECT_EQ(found, expected);
        // A range that ends inside an occurrence does not hold it.
        const int64_t lastAt = expected.back();
        EXPECT_EQ(searcher.Find(lastAt, lastAt + static_cast<int64_t>(needle.size()) - 1), BlockSearcher::kNone);
        EXPECT_EQ(searcher.FindByte('\n', 0, 600), static_cast<int64_t>(text.find('\n')));
        // Ranges taken backwards, as a table of contents in another order than the file gives them.
        constexpr int64_t kRange = 37;
        const auto size = static_cast<int64_t>(text.size());
        const auto n = static_cast<int64_t>(needle.size());
        std::vector<int64_t> backwards;
        for (int64_t start = size / kRange * kRange; start >= 0; start -= kRange) {
          const int64_t stop = std::min(start + kRange, size);
          for (int64_t p = searcher.Find(start, stop); p >= 0; p = searcher.Find(p + 1, stop)) backwards.push_back(p);
        }
        std::sort(backwards.begin(), backwards.end());
        std::vector<int64_t> inRanges;
        for (int64_t p : expected)
          if (p / kRange == (p + n - 1) / kRange) inRanges.push_back(p);
        EXPECT_EQ(backwards, inRanges);
      }
    }
  }
}

}  // namespace
}  // namespace tessel::test
