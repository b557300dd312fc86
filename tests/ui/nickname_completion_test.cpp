// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QTest>

#include <string>

#include "UiFixture.h"
#include "message/CompMessageView.h"
#include "message/NicknameCompleter.h"
#include "nicknames/NicknamesDoc.h"

namespace tessel::ui {
namespace {

using test::UiFixture;

// Types into a composition's recipient fields with simulated keys and checks which nicknames the
// pop-up lists and what ends up in the field. StartFrame has to run first, since FieldOfNewMessage
// sends its key to the frame and then returns the focused field. CompleterOf finds the completer
// below that field, Listed reads its pop-up and Choose picks from it. The destructor closes the
// address book so that it does not stay loaded for the next test.
class NicknameCompletionTest : public UiFixture {
 protected:
  ~NicknameCompletionTest() override { CloseNicknames(); }

  /// A new composition with the focus in one of its fields.
  QLineEdit* FieldOfNewMessage(HeaderField field) {
    QTest::keyClick(frame_.get(), Qt::Key_N, Qt::ControlModifier);
    comp_ = qobject_cast<CCompMessageView*>(frame_->ActiveChildWidget());
    if (!comp_) return nullptr;
    QLineEdit* edit = comp_->Field(field);
    // setFocus gives the field the keyboard only while its window is active, so the frame is
    // activated first and the events are run before any key is sent.
    QApplication::setActiveWindow(frame_.get());
    edit->setFocus();
    QApplication::processEvents();
    return edit;
  }
  static QCompleter* CompleterOf(QLineEdit* field) {
    auto* completer = field->findChild<NicknameCompleter*>();
    return completer ? completer->Completer() : nullptr;
  }
  /// The names the pop-up lists, in order.
  static std::vector<std::string> Listed(QCompleter* completer) {
    std::vector<std::string> names;
    // A hidden pop-up can still hold rows of an earlier search, so visibility decides: a closed
    // list gives an empty result.
    if (!completer->popup()->isVisible()) return names;
    QAbstractItemModel* model = completer->popup()->model();
    for (int row = 0; row < model->rowCount(); ++row) names.push_back(model->index(row, 0).data().toString().toStdString());
    return names;
  }
  /// Picks the n-th listed name with the arrow keys and Enter, as the user does.
  static void Choose(QCompleter* completer, int n) {
    // n counts from 0 and the pop-up opens with no row chosen, so n + 1 presses are needed:
    // Choose(completer, 2) presses Down three times and lands on the third name.
    for (int i = 0; i <= n; ++i) QTest::keyClick(completer->popup(), Qt::Key_Down);
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    QApplication::processEvents();
  }

  CCompMessageView* comp_ = nullptr;
};

TEST_F(NicknameCompletionTest, TypedPartOfTheCurrentAddressIsCompletedInEveryRecipientField) {
  StartFrame();
  for (HeaderField which : {HeaderField::To, HeaderField::Cc, HeaderField::Bcc}) {
    SCOPED_TRACE(static_cast<int>(which));
    QLineEdit* field = FieldOfNewMessage(which);
    ASSERT_NE(field, nullptr);
    QCompleter* completer = CompleterOf(field);
    ASSERT_NE(completer, nullptr);
    // Only the text after the comma is matched, here "T", which finds "team" although the case
    // differs.
    QTest::keyClicks(field, "ann@example.org, T");
    EXPECT_EQ(Listed(completer), std::vector<std::string>{"team"}) << "any case";
    QTest::keyClicks(field, "x");
    EXPECT_TRUE(Listed(completer).empty()) << "no name begins with tx";
    QTest::keyClick(field, Qt::Key_Backspace);
    ASSERT_EQ(Listed(completer), std::vector<std::string>{"team"});
    Choose(completer, 0);
    EXPECT_EQ(field->text().toStdString(), "ann@example.org, team");
  }
  QLineEdit* subject = FieldOfNewMessage(HeaderField::Subject);
  ASSERT_NE(subject, nullptr);
  EXPECT_EQ(CompleterOf(subject), nullptr) << "only the recipient fields complete nicknames";
}

TEST_F(NicknameCompletionTest, AnAddressBetweenOthersIsCompletedAlone) {
  StartFrame();
  QLineEdit* to = FieldOfNewMessage(HeaderField::To);
  ASSERT_NE(to, nullptr);
  QTest::keyClicks(to, "ann@example.org, , bob@example.org");
  // The first address takes positions 0 to 14, the comma 15 and the space 16, so 17 is the empty
  // place before the second comma.
  to->setCursorPosition(17);
  QTest::keyClicks(to, "fr");
  QCompleter* completer = CompleterOf(to);
  ASSERT_EQ(Listed(completer), std::vector<std::string>{"friends"});
  Choose(completer, 0);
  EXPECT_EQ(to->text().toStdString(), "ann@example.org, friends, bob@example.org");
  // The name starts at 17 and "friends" has 7 letters, which puts the caret at 24, before the
  // comma that was already there.
  EXPECT_EQ(to->cursorPosition(), 24) << "the caret follows the name";

  // A change the user did not type (here what Finish Nickname or Insert Recipient does) closes the list.
  QTest::keyClicks(to, ", fr");
  ASSERT_EQ(Listed(completer), std::vector<std::string>{"friends"});
  to->insert(QStringLiteral("iends"));
  EXPECT_TRUE(Listed(completer).empty()) << "no stale list stays open";
}

TEST_F(NicknameCompletionTest, ThousandsOfNicknamesListOnlyTheMatches) {
  std::string book;
  for (int i = 0; i < 5000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "user%04d", i);
    book += std::string("alias ") + name + " " + name + "@example.org\r\n";
  }
  WriteFile("NNdbase.txt", book);
  CloseNicknames();
  StartFrame();
  QLineEdit* to = FieldOfNewMessage(HeaderField::To);
  ASSERT_NE(to, nullptr);
  // The prefix leaves two of the four digits open, so user4900 to user4999 match, 100 of the 5000
  // names.
  QTest::keyClicks(to, "USER49");
  QCompleter* completer = CompleterOf(to);
  const std::vector<std::string> listed = Listed(completer);
  ASSERT_EQ(listed.size(), 100u);
  EXPECT_EQ(listed.front(), "user4900");
  EXPECT_EQ(listed.back(), "user4999");
  Choose(completer, 2);
  EXPECT_EQ(to->text().toStdString(), "user4902");
}

}  // namespace
}  // namespace tessel::ui
