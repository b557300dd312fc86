// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Progress.h"
#include "file/Log.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Checks the progress display through the views that the simulated host records. The progress
// functions take no object, so the state of bar, message and counter carries over from call to
// call, and a test reads the newest view to see what a call changed. The last tests cover the
// host's stop request and clock.
class ProgressTest : public test::MailDirFixture {
 protected:
  const ProgressView& Last() const { return host_.ProgressViews().back(); }
};

TEST_F(ProgressTest, PercentageOfTheBar) {
  struct Row {
    int64_t position, total;
    int percent;
  };
  // A total of 0 counts as full and -1 as no percentage. Fractions are cut, so 2999999999 of
  // 3000000000 stays at 99, and positions outside the bar are held to 0 and 100. INT64_MAX / 2
  // would overflow if it were first multiplied by 100.
  const std::vector<Row> rows = {{0, 0, 100}, {5, 0, 100}, {1, 3, 33}, {3, 3, 100}, {0, -1, -1},
                                 {2999999999LL, 3000000000LL, 99},
                                 {INT64_MAX / 2, INT64_MAX, 49},   {-5, 10, 0}, {15, 10, 100}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.position) + "/" + std::to_string(row.total));
    EXPECT_EQ(ProgressPercent(row.position, row.total), row.percent);
  }
}

TEST_F(ProgressTest, BarWithTotalZeroShowsFullAndSteppingStopsAtTheTotal) {
  ProgressBar(0, "empty attachment", 0);
  EXPECT_TRUE(Last().barShown);
  EXPECT_EQ(Last().percent, 100);
  ProgressBar(0, "part", 10);
  EXPECT_EQ(Last().percent, 0);
  // 25 steps on a bar of 10 leave barDone at 10.
  ProgressStep(25);
  EXPECT_EQ(Last().percent, 100);
  EXPECT_EQ(Last().barDone, 10);
  ProgressBar(-1, "", -1);
  EXPECT_FALSE(Last().barShown);
}

TEST_F(ProgressTest, SteppingRedrawsOnlyWhenThePercentageChanges) {
  ProgressBar(0, "big", 1000);
  size_t views = host_.ProgressViews().size();
  for (int i = 0; i < 9; ++i) ProgressStep(1);
  EXPECT_EQ(host_.ProgressViews().size(), views);
  // The tenth step reaches 10 of 1000, the first whole percent; the nine before it stay at 0.
  ProgressStep(1);
  EXPECT_EQ(host_.ProgressViews().size(), views + 1);
  EXPECT_EQ(Last().percent, 1);
}

TEST_F(ProgressTest, CounterCountsDownOnTheFirstLine) {
  ProgressSetCounter("Messages left to download: ", 3);
  EXPECT_EQ(Last().message, "Messages left to download: 3");
  ProgressCountDown();
  EXPECT_EQ(Last().message, "Messages left to download: 2");
  EXPECT_EQ(Last().counter, "2");
  ProgressSetMessage("Logging in");
  EXPECT_EQ(Last().counter, "");
}

TEST_F(ProgressTest, MessageClearsTheDetailAndBothAreLogged) {
  SetIniString(setting::LogLevel, "16");
  SetIniString(setting::ShowProgress, "0");
  ASSERT_TRUE(OpenLog());
  ProgressSetDetail("old detail");
  ProgressSetMessage("Connecting");
  EXPECT_EQ(Last().message, "Connecting");
  EXPECT_EQ(Last().detail, "");
  ProgressSetDetail("RCPT TO:<a@b>");
  // ShowProgress=0 hides the window, yet views and log lines still come.
  EXPECT_FALSE(Last().showWindow);
  CloseLog();
  std::string log = ReadFile(File("tessel.log"));
  EXPECT_NE(log.find("16:0.0 Connecting\r\n"), std::string::npos);
  EXPECT_NE(log.find("16:0.0 RCPT TO:<a@b>\r\n"), std::string::npos);
}

TEST_F(ProgressTest, NestedBarComesBackAfterPop) {
  ProgressPushBar();  // no display yet: nothing to push on
  ProgressBar(1, "Sending message", 4);
  ProgressPushBar();
  ProgressBar(0, "Encoding picture.gif", 100);
  EXPECT_EQ(Last().detail, "Encoding picture.gif");
  ProgressStep(50);
  EXPECT_EQ(Last().percent, 50);
  // The outer bar returns as it was, 1 of 4 and so 25 percent; the 50 steps went to the inner bar
  // alone.
  ProgressPopBar();
  EXPECT_EQ(Last().detail, "Sending message");
  EXPECT_EQ(Last().percent, 25);
  ProgressPopBar();  // the last record stays
  EXPECT_EQ(Last().detail, "Sending message");
}

TEST_F(ProgressTest, EndHidesTheDisplay) {
  ProgressBegin();
  EXPECT_TRUE(ProgressActive());
  EXPECT_TRUE(host_.ProgressShown());
  ProgressEnd();
  EXPECT_FALSE(ProgressActive());
  EXPECT_FALSE(host_.ProgressShown());
  // A second end finds no display and must not hide it again.
  ProgressEnd();
  EXPECT_EQ(host_.HideProgressCalls(), 1);
}

TEST_F(ProgressTest, UserInterruptedSeesTheStopRequest) {
  host_.StopAfterPumps(3);
  std::vector<bool> seen;
  for (int i = 0; i < 4; ++i) seen.push_back(UserInterrupted());
  // Each call pumps once, so the third sees the stop; the fourth is false again, as reporting the
  // request uses it up.
  EXPECT_EQ(seen, std::vector<bool>({false, false, true, false}));
}

TEST_F(ProgressTest, ClockCanMoveWithEveryPump) {
  host_.SetNow(100);
  host_.SetSecondsPerPump(5);
  UserInterrupted();
  UserInterrupted();
  EXPECT_EQ(host_.Now(), 110);
}

}  // namespace
}  // namespace tessel
