// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <string>
#include <vector>

#include "nicknames/NicknameFile.h"
#include "nicknames/NicknamesDoc.h"
#include "nicknames/RecipientList.h"
#include "support/MailDirFixture.h"
#include "ui/text/TextFileView.h"
#include "ui/tools/NicknamesWindow.h"
#include "ui/tools/PhWindow.h"
#include "ui/tools/ToolCommands.h"

namespace tessel::ui {
namespace {

// Runs the tool commands by number against a real MDI area and checks the windows they open, how
// those are restored, and the recipient marks on nicknames. Run looks a command up in a freshly
// built ToolCommands list, so an unknown number does nothing. The nicknames document outlives a
// single test, so the fixture closes it before and after each one.
class ToolCommandsTest : public test::MailDirFixture {
 protected:
  ToolCommandsTest() {
    CloseNicknames();
    TheRecipientList().Load(File("RCPdbase.txt"));
    frame_.setCentralWidget(area_);
    frame_.show();
  }
  ~ToolCommandsTest() override {
    // The windows go first, so none is still open when the nicknames are closed.
    area_->closeAllSubWindows();
    CloseNicknames();
  }
  void Run(int command) {
    for (const ToolCommand& tool : ToolCommands(frame_, *area_))
      if (tool.commandId == command) tool.run();
  }
  std::string ActiveTitle() const {
    return area_->activeSubWindow() ? area_->activeSubWindow()->windowTitle().toStdString() : std::string();
  }

  QMainWindow frame_;
  QMdiArea* area_ = new QMdiArea;
};

TEST_F(ToolCommandsTest, EachCommandOpensItsSingleWindow) {
  std::vector<int> numbers;
  for (const ToolCommand& tool : ToolCommands(frame_, *area_)) numbers.push_back(tool.commandId);
  // Sorting makes the check independent of the order in which the commands are listed.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<int>{32817, 32821, 32828, 32829, 32830, 57606}));
  struct Row {
    int command;
    const char* title;
  };
  for (const Row& row : {Row{kNicknamesCommand, "Nicknames"}, Row{kPhCommand, "Ph"},
                         Row{kSignatureCommand, "signatur.pce"}}) {
    SCOPED_TRACE(row.title);
    Run(row.command);
    EXPECT_EQ(ActiveTitle(), row.title);
    // Counted after the first run, so a second window of the same kind would raise the number.
    size_t open = area_->subWindowList().size();
    Run(row.command);
    EXPECT_EQ(area_->subWindowList().size(), open) << "a second use activates the same window";
  }
  // Index 1 is the Ph window, the second one opened by the loop above.
  EXPECT_EQ(RestoreToolWindow(*area_, WindowKind::Ph), area_->subWindowList()[1]);
  EXPECT_EQ(RestoreToolWindow(*area_, WindowKind::Trace), nullptr) << "the trace window is not reopened";
}

TEST_F(ToolCommandsTest, RemovingARecipientClearsTheMarkOfThatNicknameOnly) {
  WriteFile("NNdbase.txt", "alias ann ann@example.org\r\nalias Bob bob@example.org\r\n");
  TheRecipientList().Insert("ann");
  TheRecipientList().Insert("Bob");
  Run(kNicknamesCommand);
  // The name leaves the recipient list before the nicknames are told about it.
  TheRecipientList().Remove("ann");
  NoteRecipientRemoved("ann", area_);
  // "bob" differs from the nickname "Bob" in case, so this call must leave its mark alone.
  NoteRecipientRemoved("bob", area_);
  EXPECT_FALSE(FindNickname(NicknamesDoc()->MainFile(), "ann")->onRecipientList);
  EXPECT_TRUE(FindNickname(NicknamesDoc()->MainFile(), "Bob")->onRecipientList) << "the name must match exactly";
}

}  // namespace
}  // namespace tessel::ui
