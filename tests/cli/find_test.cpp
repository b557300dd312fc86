// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliRunner.h"

namespace tessel::test {
namespace {

// Runs the find command against a small set of mailbox files written anew for each test, and
// compares exit status, standard output and messages. Expected offsets count from the byte after a
// message's 39-byte separator line, so they hold only while the header texts written by the
// fixture keep their exact length.
const std::string kSeparator = "From ???@??? Tue Mar 05 09:04:05 1996\r\n";

class FindCliTest : public CliFixture {
 protected:
  FindCliTest() {
    WriteFile(File("In.mbx"), kSeparator + "From: Ann <ann@x>\r\nSubject: Budget\r\n\r\nThe Budget is late.\r\n" +
                                  kSeparator + "From: Bob <bob@y>\r\nSubject: Lunch\r\n\r\nno match here\r\n");
    WriteFile(File("Trash.mbx"), kSeparator + "From: Eve <eve@v>\r\nSubject: budget\r\n\r\nbudget\r\n");
    WriteFile(File("Work.fol/Alpha.mbx"), kSeparator + "From: Dan <dan@w>\r\nSubject: Notes\r\n\r\nbudget notes\r\n");
  }
};

TEST_F(FindCliTest, AnswersEveryMatchInSearchOrder) {
  struct Row {
    std::vector<std::string> args;
    std::string json;
  };
  // In the first message of In the From line takes 19 bytes and "Subject: " 9, so Budget stands at
  // 28. The rest of that line and the blank line bring the body to 38, and "The " puts the second
  // match at 42. Trash holds the word too, but no row expects it.
  const std::vector<Row> rows = {
      {{"budget"},
       "[{\"mailbox\":\"In\",\"index\":0,\"field\":\"text\",\"offset\":28},"
       "{\"mailbox\":\"In\",\"index\":0,\"field\":\"text\",\"offset\":42},"
       "{\"mailbox\":\"Work/Alpha\",\"index\":0,\"field\":\"text\",\"offset\":37}]\n"},
      {{"budget", "--case"}, "[{\"mailbox\":\"Work/Alpha\",\"index\":0,\"field\":\"text\",\"offset\":37}]\n"},
      {{"--summaries", "BUDGET"}, "[{\"mailbox\":\"In\",\"index\":0,\"field\":\"subject\",\"offset\":0}]\n"},
      {{"budget", "--from", "work/alpha"},
       "[{\"mailbox\":\"Work/Alpha\",\"index\":0,\"field\":\"text\",\"offset\":37}]\n"},
      {{"zebra"}, "[]\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.front());
    std::vector<std::string> args = {"--json", "find"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const CliResult result = Cli(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, row.json);
  }
  const CliResult text = Cli({"find", "late"});
  // The body's Budget is at 42 and "Budget is " takes 10 bytes, which gives 52.
  EXPECT_EQ(text.out, "In\t0\ttext\t52\n");
  EXPECT_NE(text.err.find("[Tessel] No more instances of \"late\" found."), std::string::npos) << text.err;
}

TEST_F(FindCliTest, TextAcrossAReadBlockIsFound) {
  // One mebibyte is the read block: "needle" starts four bytes before it.
  const std::size_t block = std::size_t{1} << 20;
  std::string head = kSeparator + "Subject: big\r\n\r\n";
  // The head is 39 + 16 = 55 bytes, so the filler ends at file offset 1048572: "need" falls into
  // the first block and "le" into the second. Without the separator the match is at 1048533.
  std::string body(block - 4 - head.size(), 'x');
  WriteFile(File("In.mbx"), head + body + "needle\r\n");
  const CliResult result = Cli({"--json", "find", "needle"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "[{\"mailbox\":\"In\",\"index\":0,\"field\":\"text\",\"offset\":" +
                            std::to_string(block - 4 - kSeparator.size()) + "}]\n");
}

TEST_F(FindCliTest, BadArgumentsAndUnknownMailboxes) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"find"}, {"find", ""}, {"find", "a", "b"}, {"find", "a", "--whole"}, {"find", std::string(256, 'a')}}) {
    SCOPED_TRACE(args.size());
    EXPECT_EQ(Cli(args).status, 2);
  }
  // The arguments are well formed here, so the failure is status 1 and not the 2 of wrong usage.
  const CliResult result = Cli({"find", "x", "--from", "Nowhere"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("There is no mailbox named Nowhere."), std::string::npos) << result.err;
}

}  // namespace
}  // namespace tessel::test
