// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "settings/SettingIds.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Checks that a setting's table entry holds its key, followed by a line feed and the default if
// there is one, and that an unused id is reported as absent.
TEST(StringTable, SettingEntriesHoldKeyAndDefault) {
  EXPECT_EQ(LoadString(setting::CheckForMailEvery), "CheckForMailEvery\n0");
  EXPECT_EQ(LoadString(setting::POPAccount), "POPAccount");
  EXPECT_EQ(LoadString(setting::SectionWindowPosition), "Window Position");
  EXPECT_FALSE(HasString(12345));
  EXPECT_EQ(CRString(9998).str(), "Switches");
}

}  // namespace
}  // namespace tessel
