// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "StoreFixture.h"
#include "store/Summary.h"
#include "store/SummarySort.h"
#include "store/TocDoc.h"

namespace tessel {
namespace {

// Sorts small lists by each key and checks the order that results. Fill turns literal rows into
// summaries handed to toc_ and clears the modified flag, SortToc rearranges them, and Subjects
// reads the new order back. A row is recognized by its subject text, so the subjects within one
// test have to differ.
class SummarySortTest : public test::StoreFixture {
 protected:
  struct Line {
    const char* who;
    const char* subject;
    int32_t seconds;
    int32_t length;
    int16_t status;
    int16_t priority;
  };

  void Fill(const std::vector<Line>& lines) {
    for (const Line& line : lines) {
      auto summary = std::make_unique<CSummary>();
      summary->SetWho(line.who);
      summary->SetSubject(line.subject);
      summary->m_Seconds = line.seconds;
      summary->m_Length = line.length;
      summary->m_State = line.status;
      summary->m_Priority = line.priority;
      toc_.AddSummary(std::move(summary));
    }
    // Cleared so that a later IsModified() speaks for the sort and not for the filling.
    toc_.SetModifiedFlag(false);
  }

  std::vector<std::string> Subjects() const {
    std::vector<std::string> subjects;
    for (const auto& s : toc_.Summaries()) subjects.emplace_back(s->Subject());
    return subjects;
  }

  CTocDoc toc_{File("Sorted.mbx"), "Sorted"};
};

// The forward mark is looked for after the reply marks, so "Fwd: Re: Plan" keeps its "Re:" while "
// Re: Re:  Fwd: Plan" loses all three. Without a colon, as in "Reply to all", the text is no
// prefix.
TEST(StripReplyPrefixes, PrefixesGoInTheirOrderOnly) {
  struct Row {
    const char* subject;
    const char* compared;
  } rows[] = {
      {"  Re: Re:  Fwd: Plan", "Plan"},
      {"RE: plan", "plan"},
      {"Fwd: Re: Plan", "Re: Plan"},
      {"Reply to all", "Reply to all"},
      {"re:", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.subject);
    EXPECT_EQ(StripReplyPrefixes(row.subject), row.compared);
  }
}

TEST_F(SummarySortTest, EachKeyOrdersTheListAndEqualsKeepTheirOrder) {
  Fill({{"carol", "Re: beta", 300, 5000, kStatusRead, 3},
        {"Alice", "alpha", 100, 10, kStatusUnread, 1},
        {"bob", "RE: Beta", 200, 2048, kStatusReplied, 3},
        {"alice", "Fwd: Re: alpha", 300, 70000, kStatusRead, 5}});
  struct Row {
    SortKey key;
    bool descending;
    std::vector<std::string> order;
  } rows[] = {
      {SortKey::Who, false, {"alpha", "Fwd: Re: alpha", "RE: Beta", "Re: beta"}},
      {SortKey::Subject, false, {"alpha", "RE: Beta", "Re: beta", "Fwd: Re: alpha"}},
      {SortKey::Date, true, {"Re: beta", "Fwd: Re: alpha", "RE: Beta", "alpha"}},
      {SortKey::Size, false, {"alpha", "RE: Beta", "Re: beta", "Fwd: Re: alpha"}},
      {SortKey::Status, false, {"alpha", "Re: beta", "Fwd: Re: alpha", "RE: Beta"}},
      {SortKey::Priority, true, {"Fwd: Re: alpha", "Re: beta", "RE: Beta", "alpha"}},
  };
  // The rows share one list, so each sort starts from the order the previous row left, and that
  // order decides ties. Status leaves "Re: beta" ahead of "RE: Beta"; Priority finds both at 3 and
  // keeps them so, even when descending. Reordering the rows can change the expected results.
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.key));
    SortToc(toc_, row.key, row.descending);
    EXPECT_EQ(Subjects(), row.order);
    EXPECT_TRUE(toc_.IsModified()) << "the new order is written back";
  }
}

TEST_F(SummarySortTest, ASingleMessageIsNotSorted) {
  Fill({{"a", "only", 1, 1, kStatusRead, 3}});
  SortToc(toc_, SortKey::Date, true);
  EXPECT_FALSE(toc_.IsModified());
}

}  // namespace
}  // namespace tessel
