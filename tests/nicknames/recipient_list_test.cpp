// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nicknames/RecipientList.h"
#include "support/MailDirFixture.h"

namespace tessel {
namespace {

// Checks the list of recipients on its own, from loading through inserting and removing to saving,
// including its order, its line limit and its changed flag.
class RecipientListTest : public test::MailDirFixture {};

TEST_F(RecipientListTest, InsertKeepsCaseInsensitiveOrderAndExactDuplicatesOut) {
  RecipientList list;
  // The file does not exist yet, which counts as an empty list.
  list.Load(File("RCPdbase.txt"));
  EXPECT_TRUE(list.entries().empty());
  for (const char* text : {"mike", "Bob", "alice", "bob", "Bob", "Zed"}) list.Insert(text);
  // The second "Bob" is dropped, while "bob" stays because duplicates are compared with case.
  EXPECT_EQ(list.entries(), (std::vector<std::string>{"alice", "Bob", "bob", "mike", "Zed"}));
  EXPECT_TRUE(list.Remove("bob"));
  EXPECT_FALSE(list.Remove("BOB"));
  EXPECT_TRUE(list.Save());
  EXPECT_EQ(ReadFile(File("RCPdbase.txt")), "alice\r\nBob\r\nmike\r\nZed\r\n");
  EXPECT_FALSE(list.changed());
}

TEST_F(RecipientListTest, LoadSortsAndCutsLongLines) {
  WriteFile("RCPdbase.txt", "zed\r\nAnn\n" + std::string(200, 'l') + "\r\n\r\n");
  RecipientList list;
  list.Load(File("RCPdbase.txt"));
  // The 200 letters are cut to 128, and the empty line gives no entry.
  EXPECT_EQ(list.entries(), (std::vector<std::string>{"Ann", std::string(128, 'l'), "zed"}));
  EXPECT_FALSE(list.changed());
}

TEST_F(RecipientListTest, FailedWriteKeepsTheChangedFlag) {
  RecipientList list;
  list.Load(File("missing-dir/RCPdbase.txt"));
  // Loading from a missing directory passes silently; only the save reports.
  list.Insert("x");
  EXPECT_FALSE(list.Save());
  EXPECT_TRUE(list.changed());
  EXPECT_EQ(host_.Dialogs().size(), 1u);
}

}  // namespace
}  // namespace tessel
