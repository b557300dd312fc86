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

#include <filesystem>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "app/MailApp.h"
#include "mailboxes/MailboxesWindow.h"
#include "store/MailboxOps.h"
#include "store/StoreFixture.h"

namespace tessel::ui {
namespace {

using tessel::ui::test::ChildWithText;
using tessel::ui::test::WhenDialog;

class MailboxesWindowTest : public tessel::test::StoreFixture {
 protected:
  MailboxesWindowTest() {
    RefreshTree(Dir());
    area_.resize(800, 600);
  }
  ~MailboxesWindowTest() override {
    area_.closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  MailboxesWindow& Open() { return *MailboxesWindow::OpenOrActivate(app_, area_); }
  static QListWidget& List(MailboxesWindow& window, int pane) { return *window.findChildren<QListWidget*>()[pane]; }
  static std::vector<std::string> Lines(QListWidget& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.count(); ++i) lines.push_back(list.item(i)->text().toStdString());
    return lines;
  }
  static void Select(QListWidget& list, const QString& name) {
    list.clearSelection();
    for (int i = 0; i < list.count(); ++i)
      if (list.item(i)->text() == name) list.item(i)->setSelected(true);
  }
  // Fills the naming dialog's field and presses its button.
  static void Name(QDialog& dialog, const QString& name, const QString& button, bool folder = false) {
    dialog.findChild<QLineEdit*>()->setText(name);
    if (folder) ChildWithText<QCheckBox>(dialog, "&Make it a folder")->click();
    ChildWithText<QPushButton>(dialog, button)->click();
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

  CMailApp app_;
  QMdiArea area_;
};

TEST_F(MailboxesWindowTest, RenameInTheWindowChangesTheListAndTheFiles) {
  ASSERT_EQ(NewMailbox(Dir(), "Friends", false), MailboxOpResult::Done);
  MailboxesWindow& window = Open();
  int changes = 0;
  QObject::connect(&window, &MailboxesWindow::MailboxTreeChanged, [&] { ++changes; });
  QListWidget& left = List(window, 0);
  EXPECT_EQ(Lines(left), std::vector<std::string>{"Friends"}) << "In, Out and Trash are not shown";
  Select(left, "Friends");
  QString question;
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
  EXPECT_EQ(host_.DialogTexts(), std::vector<std::string>{"The mailbox/folder \"trash\" already exists."});
  EXPECT_EQ(ReadFile(File("descmap.pce")),
            "In,In.mbx,S,U\r\nOut,Out.mbx,S,U\r\nTrash,Trash.mbx,S,U\r\nOld Pals,OldPals.mbx,M,U\r\n");
  EXPECT_TRUE(Exists("OldPals.mbx") && Exists("OldPals.toc"));
  EXPECT_FALSE(Exists("Friends.mbx") || Exists("Friends.toc"));
  EXPECT_EQ(Lines(left), std::vector<std::string>{"Old Pals"});
  EXPECT_EQ(Lines(List(window, 1)), std::vector<std::string>{"Old Pals"});
  EXPECT_EQ(changes, 1);
}

TEST_F(MailboxesWindowTest, NewFolderThenMoveIntoIt) {
  ASSERT_EQ(NewMailbox(Dir(), "Friends", false), MailboxOpResult::Done);
  MailboxesWindow& window = Open();
  // A new folder asks at once for a first mailbox inside it.
  QString second;
  WhenDialog([&](QDialog& dialog) {
    WhenDialog([&](QDialog& inner) {
      second = inner.findChildren<QLabel*>().front()->text();
      Name(inner, "Alpha", "OK");
    });
    dialog.findChild<QLineEdit*>()->setText("Work");
    tessel::ui::test::Screenshot(dialog, "new-mailbox-dialog");
    Name(dialog, "Work", "OK", true);
  });
  ChildWithText<QPushButton>(window, "Ne&w")->click();
  EXPECT_EQ(second.toStdString(), "Creating a mailbox in folder \"Work\"");
  EXPECT_TRUE(Exists("Work.fol/Alpha.mbx") && Exists("Work.fol/descmap.pce"));
  QListWidget& right = List(window, 1);
  EXPECT_EQ(Lines(right), (std::vector<std::string>{"Friends", "Work"}));

  QPushButton* moveRight = ChildWithText<QPushButton>(window, ">> &Move >>");
  Select(List(window, 0), "Friends");
  EXPECT_FALSE(moveRight->isEnabled()) << "both panes show the same folder";
  Select(right, "Work");
  emit right.itemActivated(right.currentItem());
  EXPECT_EQ(Lines(right), std::vector<std::string>{"Alpha"});
  QComboBox* rightPath = window.findChildren<QComboBox*>()[1];
  EXPECT_EQ(rightPath->itemText(0).toStdString(), "Work");
  EXPECT_EQ(rightPath->itemText(1).toStdString(), "Top Level");
  Select(List(window, 0), "Work");
  EXPECT_FALSE(moveRight->isEnabled()) << "a folder is not moved";
  Select(List(window, 0), "Friends");
  ASSERT_TRUE(moveRight->isEnabled());
  moveRight->click();
  EXPECT_EQ(Lines(right), (std::vector<std::string>{"Alpha", "Friends"}));
  EXPECT_EQ(Lines(List(window, 0)), std::vector<std::string>{"Work"});
  EXPECT_TRUE(Exists("Work.fol/Friends.mbx") && Exists("Work.fol/Friends.toc"));
  EXPECT_EQ(ReadFile(File("Work.fol/descmap.pce")), "Alpha,Alpha.mbx,M,U\r\nFriends,Friends.mbx,M,U\r\n");
  tessel::ui::test::Screenshot(*window.parentWidget(), "mailboxes-window");
  // The path list goes back up.
  emit rightPath->activated(1);
  EXPECT_EQ(Lines(right), std::vector<std::string>{"Work"});
}

}  // namespace
}  // namespace tessel::ui
