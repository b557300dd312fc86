// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "nicknames/NicknamesDoc.h"
#include "nicknames/RecipientList.h"
#include "send/CompMessageDoc.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Address.h"
#include "store/TocDoc.h"
#include "support/MailDirFixture.h"
#include "ui/tools/NicknameNameDialog.h"
#include "ui/tools/NicknamesWindow.h"

namespace tessel::ui {
namespace {

// Answers the name dialog that opens next: each name in turn is typed and OK pressed, as a user does after a
// refusal; the last one may also tick the recipient-list option.
void AnswerNameDialog(std::vector<QString> names, bool onList = false) {
  // The zero timer fires inside the event loop of the modal dialog, so this helper must be called
  // before the action that opens the dialog. The names are captured by value because the helper
  // has returned by the time the lambda runs.
  QTimer::singleShot(0, [names, onList] {
    auto* dialog = qobject_cast<CNicknameNameDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // The option is set once, before the first Return, because the accepted name closes the dialog
    // and leaves no later chance.
    dialog->OnListOption()->setChecked(onList);
    for (const QString& name : names) {
      dialog->NameField()->clear();
      QTest::keyClicks(dialog->NameField(), name);
      QTest::keyClick(dialog->NameField(), Qt::Key_Return);
    }
  });
}

// Gives each test an address book with ann, bob and carol, a recipient list loaded from its own
// mail directory, and a shown main window whose client area takes the nicknames window. The book,
// the list and the hooks are shared by the whole process, so the constructor resets them before a
// test uses them.
class NicknamesWindowTest : public test::MailDirFixture {
 protected:
  NicknamesWindowTest() {
    // The book is closed before the new file is written, so the first use in a test loads that
    // file and not the names of an earlier test.
    CloseNicknames();
    TheRecipientList().Load(File("RCPdbase.txt"));
    NicknamesHooks() = {};
    // The hooks are emptied first and this one is set afterwards; the other way round the counter
    // would be wiped out again.
    NicknamesHooks().recipientListChanged = [this] { ++menuRebuilds_; };
    ResetReturnAddress();
    WriteFile("NNdbase.txt",
              "alias ann ann@example.org\r\nalias bob bob@example.org\r\nnote bob plays bass\r\n"
              "alias carol carol@example.org,dave@example.org\r\n");
    frame_.setCentralWidget(area_);
    frame_.resize(800, 600);
    frame_.show();
  }
  ~NicknamesWindowTest() override {
    // Closing a window writes its edits to the nickname file, so the windows go first, while the
    // book and the documents they use are still there. The hooks are cleared because one of them
    // holds a pointer to this fixture.
    area_->closeAllSubWindows();
    CloseAllCompMessageDocs();
    CloseAllTocs();
    CloseNicknames();
    NicknamesHooks() = {};
  }
  CNicknamesView& Open() {
    QMdiSubWindow* child = CNicknamesView::OpenOrActivate(*area_);
    EXPECT_NE(child, nullptr);
    return *qobject_cast<CNicknamesView*>(child->widget());
  }
  void Click(CNicknamesView& view, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // visualItemRect answers in viewport coordinates, so the click is sent to the viewport and not
    // to the list widget itself.
    QRect line = view.List()->visualItemRect(view.List()->item(row));
    QTest::mouseClick(view.List()->viewport(), Qt::LeftButton, modifiers, line.center());
  }
  void ClickMargin(CNicknamesView& view, int row) {
    QRect line = view.List()->visualItemRect(view.List()->item(row));
    // Half the margin width from the left edge of the line falls inside the margin, where a click
    // marks nicknames and does not select them.
    QTest::mouseClick(view.List()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(line.left() + view.MarginWidth() / 2, line.center().y()));
  }
  std::string NicknameFileText() { return ReadFile(File("NNdbase.txt")); }

  QMainWindow frame_;
  // The main window takes ownership of the area through setCentralWidget, so the fixture does not
  // delete it.
  QMdiArea* area_ = new QMdiArea;
  int menuRebuilds_ = 0;
};

TEST_F(NicknamesWindowTest, OpensWithTheNamesSortedAndTheFirstShown) {
  // Replacing the file here still works because the constructor left the book closed, and Open is
  // what loads it.
  WriteFile("NNdbase.txt", "alias Zed z@example.org\r\nalias ann ann@example.org\r\nalias Bob b@example.org\r\n");
  CNicknamesView& view = Open();
  EXPECT_EQ(view.windowTitle().toStdString(), "Nicknames");
  // The order ignores case: sorting by bytes would put Bob and Zed before ann.
  EXPECT_EQ(view.Names(), (std::vector<std::string>{"ann", "Bob", "Zed"}));
  EXPECT_EQ(view.Addresses()->toPlainText().toStdString(), "ann@example.org");
  EXPECT_TRUE(view.Button(CNicknamesView::kRename)->isEnabled());
  Click(view, 2, Qt::ControlModifier);
  EXPECT_FALSE(view.Button(CNicknamesView::kRename)->isEnabled()) << "rename takes exactly one";
  EXPECT_TRUE(view.Button(CNicknamesView::kBcc)->isEnabled());
  QTest::keyClick(view.List(), Qt::Key_Z);
  EXPECT_EQ(view.List()->currentRow(), 2) << "type-ahead";
  // The search starts at Zed in row 2, runs past the end of the list and stops at Bob in row 1.
  QTest::keyClick(view.List(), Qt::Key_B);
  EXPECT_EQ(view.List()->currentRow(), 1) << "type-ahead wraps round and ignores case";
}

TEST_F(NicknamesWindowTest, EditsAreKeptWhenAnotherNicknameIsShownAndWrittenOnClose) {
  CNicknamesView& view = Open();
  Click(view, 1);
  EXPECT_EQ(view.Notes()->toPlainText().toStdString(), "plays bass");
  view.Addresses()->setFocus();
  // The caret goes to the end so that Return opens a second line below bob's address and does not
  // split it.
  view.Addresses()->moveCursor(QTextCursor::End);
  QTest::keyClick(view.Addresses(), Qt::Key_Return);
  QTest::keyClicks(view.Addresses(), "robert@example.org");
  // Showing carol must first store what was typed for bob; the click back to row 1 below proves
  // that it was kept before anything was written to disk.
  Click(view, 2);
  EXPECT_EQ(view.Addresses()->toPlainText().toStdString(), "carol@example.org\ndave@example.org");
  Click(view, 1);
  EXPECT_EQ(view.Addresses()->toPlainText().toStdString(), "bob@example.org\nrobert@example.org");
  area_->closeAllSubWindows();
  EXPECT_NE(NicknameFileText().find("alias bob bob@example.org,robert@example.org\r\n"), std::string::npos)
      << NicknameFileText();
  EXPECT_FALSE(ReadFile(File("NNdbase.toc")).empty());
}

TEST_F(NicknamesWindowTest, NewRefusesBadNamesAndAddsAGoodOne) {
  CNicknamesView& view = Open();
  // Three names are refused in turn: "eve " for its trailing space, "ed,na" for the comma and
  // "ANN" because ann exists in another case. The fourth is accepted, so exactly three messages
  // are expected.
  AnswerNameDialog({"eve ", "ed,na", "ANN", "eve"}, true);
  QTest::mouseClick(view.Button(CNicknamesView::kNew), Qt::LeftButton);
  EXPECT_EQ(host_.DialogTexts(), (std::vector<std::string>{
                                     "Nicknames cannot contain leading or trailing spaces or a comma.",
                                     "Nicknames cannot contain leading or trailing spaces or a comma.",
                                     "A nickname by this name already exists.\r\nPlease select another one."}));
  EXPECT_EQ(view.Names(), (std::vector<std::string>{"ann", "bob", "carol", "eve"}));
  EXPECT_EQ(view.List()->selectedItems().size(), 1u);
  EXPECT_EQ(view.List()->currentRow(), 3);
  // The focus moves to the address field, so the user can type the addresses of the new nickname
  // right away.
  EXPECT_EQ(view.focusWidget(), view.Addresses());
  QTest::keyClicks(view.Addresses(), "eve@example.org");
  EXPECT_TRUE(TheRecipientList().Contains("eve"));
  // Refused names do not touch the recipient list, so only the accepted one calls the hook.
  EXPECT_EQ(menuRebuilds_, 1);
  area_->closeAllSubWindows();
  EXPECT_NE(NicknameFileText().find("alias eve eve@example.org\r\n"), std::string::npos) << NicknameFileText();
}

TEST_F(NicknamesWindowTest, RenameKeepsTheRecipientListInStep) {
  TheRecipientList().Insert("bob");
  // The list was changed directly, so the book is closed once more to make Open load it with bob
  // already on the list.
  CloseNicknames();
  CNicknamesView& view = Open();
  Click(view, 1);
  AnswerNameDialog({"bob", "robert"}, true);
  QTest::mouseClick(view.Button(CNicknamesView::kRename), Qt::LeftButton);
  ASSERT_EQ(host_.DialogTexts().size(), 1u) << "the unchanged name is refused as existing";
  // The list is sorted again after the rename: robert comes after carol and moves from row 1 to
  // row 2.
  EXPECT_EQ(view.Names(), (std::vector<std::string>{"ann", "carol", "robert"}));
  EXPECT_FALSE(TheRecipientList().Contains("bob"));
  EXPECT_TRUE(TheRecipientList().Contains("robert"));
  area_->closeAllSubWindows();
  // The note is stored under the nickname as well, so both lines of the file must carry the new
  // name.
  EXPECT_NE(NicknameFileText().find("alias robert bob@example.org\r\nnote robert plays bass"), std::string::npos);
}

TEST_F(NicknamesWindowTest, MarginClickMarksEverySelectedNickname) {
  CNicknamesView& view = Open();
  view.List()->selectAll();
  // Row 1 belongs to the selection, so the click marks all three selected nicknames, and the hook
  // is called once for the whole change.
  ClickMargin(view, 1);
  EXPECT_EQ(view.List()->selectedItems().size(), 3u) << "a margin click leaves the selection";
  EXPECT_EQ(TheRecipientList().entries(), (std::vector<std::string>{"ann", "bob", "carol"}));
  EXPECT_EQ(menuRebuilds_, 1);
  // The recipient list is on disk at once, while the window is still open.
  EXPECT_NE(ReadFile(File("RCPdbase.txt")).find("carol"), std::string::npos);
  // The clicked row is marked by now, so this click takes the marks off the whole selection again.
  ClickMargin(view, 0);
  EXPECT_TRUE(TheRecipientList().entries().empty());
}

TEST_F(NicknamesWindowTest, RemoveTakesTheSelectedNicknamesAway) {
  TheRecipientList().Insert("ann");
  CloseNicknames();
  CNicknamesView& view = Open();
  Click(view, 0);
  Click(view, 1, Qt::ControlModifier);
  QTest::mouseClick(view.Button(CNicknamesView::kRemove), Qt::LeftButton);
  EXPECT_EQ(view.Names(), std::vector<std::string>{"carol"});
  EXPECT_EQ(view.List()->currentRow(), 0);
  EXPECT_FALSE(TheRecipientList().Contains("ann"));
  area_->closeAllSubWindows();
  // Comparing the whole file also shows that bob's note line went with his alias.
  EXPECT_EQ(NicknameFileText(), "alias carol carol@example.org,dave@example.org\r\n");
}

TEST_F(NicknamesWindowTest, BccWithoutACompositionMakesOneWithTheNames) {
  WriteFile("Out.mbx", "");
  CNicknamesView& view = Open();
  Click(view, 0);
  Click(view, 2, Qt::ControlModifier);
  CCompMessageDoc* shown = nullptr;
  // The hook hands over the composition made by the button, which is how the test gets hold of it.
  NicknamesHooks().showComposition = [&](CCompMessageDoc& doc) { shown = &doc; };
  QTest::mouseClick(view.Button(CNicknamesView::kBcc), Qt::LeftButton);
  ASSERT_NE(shown, nullptr);
  // The field receives the nicknames themselves and not the addresses behind them.
  EXPECT_EQ(shown->GetHeader(HeaderField::Bcc), "ann, carol");
  // A second press adds to the composition behind the window.
  NicknamesHooks().compositionBehind = [&] { return shown; };
  Click(view, 1);
  QTest::mouseClick(view.Button(CNicknamesView::kBcc), Qt::LeftButton);
  // The plain click replaced the selection, so only bob is added, behind the names already there:
  // the order is that of the presses, not of the alphabet.
  EXPECT_EQ(shown->GetHeader(HeaderField::Bcc), "ann, carol, bob");
}

TEST_F(NicknamesWindowTest, MakeNicknameWithoutTheWindowSavesAtOnce) {
  SetIniString(setting::ReturnAddress, "me@example.com");
  std::string addresses = CollectNicknameAddresses(
      {{false, "Ann <ann@example.org>", "me@example.com, team@example.org", "", ""}}, true);
  AnswerNameDialog({"team"});
  // Without a window there is no later close that would save, so the file must hold the nickname
  // as soon as the call returns.
  EXPECT_TRUE(MakeNicknameOf(nullptr, addresses, area_));
  EXPECT_NE(NicknameFileText().find("alias team Ann <ann@example.org>, team@example.org\r\n"), std::string::npos)
      << NicknameFileText();
}

TEST_F(NicknamesWindowTest, MakeNicknameCollectsTheAddressesAsReplyingWould) {
  SetIniString(setting::ReturnAddress, "me@example.com");
  struct Row {
    const char* name;
    MessageAddresses message;
    bool replyToAll;
    bool includeSelf;
    std::string lines;
  };
  // The flag tells outgoing from received mail; the sender comes next, then the three recipient
  // fields.
  MessageAddresses received{false, "ann@example.org", "me@example.com,bob@example.org", "cy@example.org", ""};
  MessageAddresses outgoing{true, "me@example.com", "dee@example.org", "", "eli@example.org"};
  const std::vector<Row> rows = {
      {"received: the sender", received, false, false, "ann@example.org"},
      {"received, to all: sender and recipients but me", received, true, false,
       "ann@example.org\r\nbob@example.org\r\ncy@example.org"},
      {"received, to all, myself included", received, true, true,
       "ann@example.org\r\nme@example.com\r\nbob@example.org\r\ncy@example.org"},
      {"outgoing: its recipients", outgoing, false, false, "dee@example.org\r\neli@example.org"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The setting is written for each row, because otherwise the value of the row before would
    // still apply.
    SetIniShort(setting::IncludeSelf, row.includeSelf ? 1 : 0);
    EXPECT_EQ(CollectNicknameAddresses({row.message}, row.replyToAll), row.lines);
  }
}

TEST_F(NicknamesWindowTest, MakeNicknameOfSelectedNicknamesSelectsTheNewLine) {
  CNicknamesView& view = Open();
  view.List()->selectAll();
  AnswerNameDialog({"everyone"});
  view.MakeNickname();
  EXPECT_EQ(view.List()->currentItem()->text().toStdString(), "everyone");
  // The new nickname refers to the selected ones by name, one on each line, so their own addresses
  // are not copied into it.
  EXPECT_EQ(view.Addresses()->toPlainText().toStdString(), "ann\nbob\ncarol");
}

}  // namespace
}  // namespace tessel::ui
