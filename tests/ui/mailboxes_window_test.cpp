// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "app/MailApp.h"
#include "app/MailDirLock.h"
#include "mailboxes/MailboxesWindow.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/MailboxOps.h"
#include "store/StoreFixture.h"

namespace tessel::ui {
namespace {

using tessel::ui::test::ChildWithText;
using tessel::ui::test::WhenDialog;

// Runs the window in a bare QMdiArea with the store's test directory, without the main frame.
class MailboxesWindowTest : public tessel::test::StoreFixture {
 protected:
  MailboxesWindowTest() {
    // The tree must be read before a window is opened, since the window lists what it holds.
    RefreshTree(Dir());
    area_.resize(800, 600);
  }
  ~MailboxesWindowTest() override {
    area_.closeAllSubWindows();
    // A window that deletes itself on closing does so by a posted event, and no event loop runs
    // here to deliver it. Sending these events now ends the windows while app_ and area_ still
    // exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  MailboxesWindow& Open() { return *MailboxesWindow::OpenOrActivate(app_, area_); }
  // Picks a list by its place among the window's children: 0 is the left pane and 1 the right one.
  static QListWidget& List(MailboxesWindow& window, int pane) { return *window.findChildren<QListWidget*>()[pane]; }
  static std::vector<std::string> Lines(QListWidget& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.count(); ++i) lines.push_back(list.item(i)->text().toStdString());
    return lines;
  }
  static void Select(QListWidget& list, const QString& name) {
    // Starts from an empty selection, so a name that is not in the list leaves nothing selected.
    list.clearSelection();
    for (int i = 0; i < list.count(); ++i)
      if (list.item(i)->text() == name) list.item(i)->setSelected(true);
  }
  // Fills the naming dialog's field and presses its button.
  static void Name(QDialog& dialog, const QString& name, const QString& button, bool folder = false) {
    dialog.findChild<QLineEdit*>()->setText(name);
    // A click toggles the box, so this expects it to be unticked when the dialog opens.
    if (folder) ChildWithText<QCheckBox>(dialog, "&Make it a folder")->click();
    ChildWithText<QPushButton>(dialog, button)->click();
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

  // Declared before area_, so it is destroyed after it and outlives the windows inside.
  CMailApp app_;
  QMdiArea area_;
};

TEST_F(MailboxesWindowTest, RenameInTheWindowChangesTheListAndTheFiles) {
  // Created before the window opens, so it is in the lists from the start.
  ASSERT_EQ(NewMailbox(Dir(), "Friends", false), MailboxOpResult::Done);
  MailboxesWindow& window = Open();
  int changes = 0;
  QObject::connect(&window, &MailboxesWindow::MailboxTreeChanged, [&] { ++changes; });
  QListWidget& left = List(window, 0);
  EXPECT_EQ(Lines(left), std::vector<std::string>{"Friends"}) << "In, Out and Trash are not shown";
  Select(left, "Friends");
  QString question;
  // Must be set up before the button is pressed: the click further down returns only when the
  // dialog has closed, and this code runs in the meantime.
  WhenDialog([&](QDialog& dialog) {
    question = dialog.findChild<QLabel*>()->text();
    tessel::ui::test::Screenshot(dialog, "rename-mailbox-dialog");
    // A name in use keeps the dialog open; then the new name is taken.
    Name(dialog, "trash", "&Rename");
    EXPECT_TRUE(dialog.isVisible());
    Name(dialog, "Old Pals", "&Rename");
  });
  ChildWithText<QPushButton>(window, "&Rename")->click();
  EXPECT_EQ(question.toStdString(), "Rename \"Friends\" to");
  // Exactly one text: the first name was refused although it differs from "Trash" in case, and the
  // second raised no complaint.
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{"The mailbox/folder \"trash\" already exists."});
  // The entry keeps its place in the file. The shown name has its blank, while the file name drops
  // it, so "Old Pals" is stored in OldPals.mbx.
  EXPECT_EQ(ReadFile(File("descmap.pce")),
            "In,In.mbx,S,U\r\nOut,Out.mbx,S,U\r\nTrash,Trash.mbx,S,U\r\nOld Pals,OldPals.mbx,M,U\r\n");
  EXPECT_TRUE(Exists("OldPals.mbx") && Exists("OldPals.toc"));
  EXPECT_FALSE(Exists("Friends.mbx") || Exists("Friends.toc"));
  EXPECT_EQ(Lines(left), std::vector<std::string>{"Old Pals"});
  // The right pane shows the same folder and must follow the change made from the left one.
  EXPECT_EQ(Lines(List(window, 1)), std::vector<std::string>{"Old Pals"});
  // The refused attempt does not count as a change of the tree.
  EXPECT_EQ(changes, 1);
}

TEST_F(MailboxesWindowTest, NewFolderThenMoveIntoIt) {
  ASSERT_EQ(NewMailbox(Dir(), "Friends", false), MailboxOpResult::Done);
  MailboxesWindow& window = Open();
  // A new folder asks at once for a first mailbox inside it.
  QString second;
  WhenDialog([&](QDialog& dialog) {
    // The handler for the second dialog is set while the first is open, because pressing OK in the
    // first brings the second up before that click returns.
    WhenDialog([&](QDialog& inner) {
      second = inner.findChildren<QLabel*>().front()->text();
      Name(inner, "Alpha", "OK");
    });
    dialog.findChild<QLineEdit*>()->setText("Work");
    tessel::ui::test::Screenshot(dialog, "new-mailbox-dialog");
    Name(dialog, "Work", "OK", true);
  });
  // Returns after both dialogs are closed, so the folder and its first mailbox can be checked
  // directly.
  ChildWithText<QPushButton>(window, "Ne&w")->click();
  EXPECT_EQ(second.toStdString(), "Creating a mailbox in folder \"Work\"");
  EXPECT_TRUE(Exists("Work.fol/Alpha.mbx") && Exists("Work.fol/descmap.pce"));
  QListWidget& right = List(window, 1);
  EXPECT_EQ(Lines(right), (std::vector<std::string>{"Friends", "Work"}));

  QPushButton* moveRight = ChildWithText<QPushButton>(window, ">> &Move >>");
  Select(List(window, 0), "Friends");
  EXPECT_FALSE(moveRight->isEnabled()) << "both panes show the same folder";
  Select(right, "Work");
  // Stands for opening the folder by a double click or Return; the right pane then shows its
  // contents.
  emit right.itemActivated(right.currentItem());
  EXPECT_EQ(Lines(right), std::vector<std::string>{"Alpha"});
  QComboBox* rightPath = window.findChildren<QComboBox*>()[1];
  // The path list begins with the folder shown and goes outwards, so entry 1 is its parent.
  EXPECT_EQ(rightPath->itemText(0).toStdString(), "Work");
  EXPECT_EQ(rightPath->itemText(1).toStdString(), "Top Level");
  Select(List(window, 0), "Work");
  // The panes now show different folders, so the button is off only because of what is selected.
  EXPECT_FALSE(moveRight->isEnabled()) << "a folder is not moved";
  Select(List(window, 0), "Friends");
  ASSERT_TRUE(moveRight->isEnabled());
  moveRight->click();
  // A move has to update both lists, carry the .mbx and the .toc file along and add a line to the
  // target folder's descmap.pce.
  EXPECT_EQ(Lines(right), (std::vector<std::string>{"Alpha", "Friends"}));
  EXPECT_EQ(Lines(List(window, 0)), std::vector<std::string>{"Work"});
  EXPECT_TRUE(Exists("Work.fol/Friends.mbx") && Exists("Work.fol/Friends.toc"));
  EXPECT_EQ(ReadFile(File("Work.fol/descmap.pce")), "Alpha,Alpha.mbx,M,U\r\nFriends,Friends.mbx,M,U\r\n");
  tessel::ui::test::Screenshot(*window.parentWidget(), "mailboxes-window");
  // The path list goes back up.
  emit rightPath->activated(1);
  // Only the folder is left at the top level, since Friends was moved into it.
  EXPECT_EQ(Lines(right), std::vector<std::string>{"Work"});
}

// A name is measured in the bytes it will be stored as (two to four for a character beyond ASCII), not in the
// field's characters: one too long is refused with the core's message, and the dialog stays open with the
// name in it to be shortened. A Latin-1 name of an older mail directory left as it was keeps its own bytes.
TEST_F(MailboxesWindowTest, NamesAreMeasuredInTheBytesTheyAreStoredAs) {
  QString keys;
  // Each character takes four bytes in UTF-8 and two QChar units, so eight of them make 32 bytes
  // but only 16 units. Counting units would let the name pass.
  for (int i = 0; i < 8; ++i) keys += QString::fromUtf8("\xF0\x9F\x94\x91");
  struct Row {
    const char* name;
    QString typed;
    bool fits;
  };
  // The limit is 31 bytes: 15 x 2 + 1 = 31 just fits, while 16 x 2 = 32 and 11 x 3 = 33 do not,
  // though both have far fewer than 31 characters.
  const std::vector<Row> rows = {
      {"31 ASCII characters", QString(31, QChar('a')), true},
      {"31 bytes: 15 u-umlauts and an x", QString(15, QChar(0xFC)) + 'x', true},
      {"32 bytes: 16 u-umlauts", QString(16, QChar(0xFC)), false},
      {"33 bytes: 11 euro signs", QString(11, QChar(0x20AC)), false},
      {"32 bytes: 8 characters beyond the BMP", keys, false},
  };
  const std::vector<std::string> tooLong = {"Mailbox names can have at most 31 characters."};
  // The byte FC stands alone here and is not valid UTF-8, so this entry can only be read as
  // Latin-1. It takes 20 bytes as stored but would take 40 in UTF-8.
  WriteFile("descmap.pce", "In,In.mbx,S,U\r\nOut,Out.mbx,S,U\r\nTrash,Trash.mbx,S,U\r\n" + std::string(20, '\xFC') +
                               ",Legacy.mbx,M,U\r\n");
  WriteFile("Legacy.mbx", "");
  RefreshTree(Dir());
  MailboxesWindow& window = Open();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Drops the texts of the row before, so that each row is compared with its own messages only.
    host_.ClearRecords();
    bool stayedOpen = false;
    QString left;
    WhenDialog([&](QDialog& dialog) {
      auto* field = dialog.findChild<QLineEdit*>();
      // insert() enters the text as typing does, under any length limit the field has. Comparing
      // the field with the typed text later shows that nothing was cut off.
      field->insert(row.typed);
      ChildWithText<QPushButton>(dialog, "OK")->click();
      stayedOpen = dialog.isVisible();
      left = field->text();
      // A dialog still open has to be cancelled, or the click that opened it would never return.
      if (stayedOpen) ChildWithText<QPushButton>(dialog, "Cancel")->click();
    });
    ChildWithText<QPushButton>(window, "Ne&w")->click();
    EXPECT_EQ(stayedOpen, !row.fits);
    EXPECT_EQ(left, row.typed);
    EXPECT_EQ(host_.DialogTexts(), row.fits ? std::vector<std::string>{} : tooLong);
    const std::string stored = row.typed.toUtf8().toStdString();
    // The line break before and the comma after make this match a whole name at the start of a
    // line, not a part of a longer one.
    EXPECT_EQ(ReadFile(File("descmap.pce")).find("\n" + stored + ",") != std::string::npos, row.fits);
  }

  // The dialog measures the name itself, before the core is asked: while another program holds the mail
  // directory (where the core could only say so, and the dialog would close), a name too long is refused at
  // once, and stays in the field to be shortened.
  SetIniString(setting::MailDirLockWait, "0");
  // flock() counts per open of the file, so this lock stands apart from any the process takes
  // through another open, and can play the other program without a child process.
  const int other = ::open(File(kMailDirLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  host_.ClearRecords();
  bool stayedOpen = false;
  WhenDialog([&](QDialog& dialog) {
    dialog.findChild<QLineEdit*>()->insert(QString(16, QChar(0xFC)));
    ChildWithText<QPushButton>(dialog, "OK")->click();
    stayedOpen = dialog.isVisible();
    if (stayedOpen) ChildWithText<QPushButton>(dialog, "Cancel")->click();
  });
  ChildWithText<QPushButton>(window, "Ne&w")->click();
  ::close(other);
  EXPECT_TRUE(stayedOpen);
  // The only text is the one about the length; a report of the busy directory would show up here
  // as well.
  EXPECT_EQ(host_.DialogTexts(), tooLong);

  // Renaming measures the new name alike; a name left as it is shown keeps its stored bytes.
  const std::vector<std::pair<QString, std::vector<std::string>>> renames = {
      {QString(20, QChar(0xFC)), {}},
      {QString(16, QChar(0xFC)), tooLong},
      {QString(15, QChar(0xFC)), {}},
  };
  // The order of the renames matters, because each round looks for the old name. The first leaves
  // it unchanged, the second (32 bytes) is refused, and only the third (30 bytes) replaces it.
  QListWidget& list = List(window, 0);
  for (const auto& [typed, texts] : renames) {
    SCOPED_TRACE(typed.toStdString());
    host_.ClearRecords();
    // The name is looked up as shown: the stored FC bytes appear as u-umlauts in the list.
    Select(list, QString(20, QChar(0xFC)));
    bool stayedOpen = false;
    WhenDialog([&](QDialog& dialog) {
      auto* field = dialog.findChild<QLineEdit*>();
      // Empties the field first, so that the typed name replaces any name already there instead of
      // being added to it.
      field->clear();
      field->insert(typed);
      ChildWithText<QPushButton>(dialog, "&Rename")->click();
      stayedOpen = dialog.isVisible();
      if (stayedOpen) ChildWithText<QPushButton>(dialog, "&Cancel")->click();
    });
    ChildWithText<QPushButton>(window, "&Rename")->click();
    EXPECT_EQ(stayedOpen, !texts.empty());
    EXPECT_EQ(host_.DialogTexts(), texts);
  }
  // The new name is written in UTF-8, two bytes for each character, unlike the Latin-1 bytes it
  // replaces.
  EXPECT_NE(ReadFile(File("descmap.pce")).find("\n" + QString(15, QChar(0xFC)).toUtf8().toStdString() + ","),
            std::string::npos);
}

}  // namespace
}  // namespace tessel::ui
