// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <fstream>
#include <string>
#include <vector>

#include "UiFixture.h"
#include "frame/CoreText.h"
#include "frame/Commands.h"
#include "frame/EditField.h"
#include "message/CompMessageView.h"
#include "nicknames/NicknamesDoc.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"

namespace tessel::ui {
namespace {

using test::UiFixture;

/// A text a user may have in a field, and the wrap column that puts one copy of it on each line: its length as
/// the sent message counts it (one per Latin-1 character; else columns, two for a wide character and none for a
/// combining mark) plus its blank.
struct Sample {
  const char* name;
  QString text;
  int wrapColumn;
};

std::vector<Sample> Samples() {
  return {
      {"ASCII", QStringLiteral("Alice Smith"), 12},
      {"Latin-1", QStringLiteral("Gr\u00FC\u00DFe J\u00FCrgen"), 13},
      {"BMP beyond Latin-1", QStringLiteral("Gr\u00FC\u00DFe \u2014 Alice \u65E5\u672C"), 19},
      {"astral, surrogate pairs", QString::fromUtf8("Party \U0001F389\U0001F44D\U0001F3FD time"), 16},
      {"combining marks", QStringLiteral("Zoe\u0308 Cafe\u0301"), 9},
  };
}

class EditFieldTest : public UiFixture {
 protected:
  EditFieldTest() {
    CloseNicknames();
    // The nicknames window keeps names in Latin-1: "jürgen" is stored with the byte 0xFC. A book written
    // elsewhere may hold UTF-8: "日本" for "山田" <yamada@example.jp>.
    std::ofstream(File("NNdbase.txt"), std::ios::app)
        << "alias j\xFCrgen juergen@example.org\r\n"
        << "alias \xE6\x97\xA5\xE6\x9C\xAC \"\xE5\xB1\xB1\xE7\x94\xB0\" <yamada@example.jp>\r\n";
  }
  ~EditFieldTest() override { CloseNicknames(); }

  /// A new composition window, its To field focused.
  /// The offscreen platform leaves a closed nickname pop-up the active window, where a desktop gives the
  /// activation and the focus back to the main window; without them no command key reaches the frame.
  void ActivateFrame() {
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(frame_.get());
    QT_WARNING_POP
    ASSERT_EQ(QApplication::activeWindow(), frame_.get());
  }

  /// Types into a recipient field and closes the nickname pop-up the typing opened, which these tests of
  /// the edit commands do not use.
  void TypeWithoutPopUp(QWidget* field, const char* text) {
    QTest::keyClicks(field, text);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->hide();
    ActivateFrame();
    field->setFocus();
  }

  CCompMessageView* Compose() {
    if (!frame_) StartFrame();
    ActivateFrame();
    QTest::keyClick(frame_.get(), Qt::Key_N, Qt::ControlModifier);
    auto* comp = qobject_cast<CCompMessageView*>(frame_->ActiveChildWidget());
    if (comp) comp->Field(HeaderField::To)->setFocus();
    QApplication::processEvents();
    return comp;
  }

  /// The entry of a recipient menu for a recipient.
  static QAction* EntryOf(const QMenu& menu, const QString& recipient) {
    for (QAction* action : menu.actions())
      if (action->text() == QString(recipient).replace('&', QStringLiteral("&&"))) return action;
    return nullptr;
  }

  /// Runs a command as its menu item does, once the menus have been brought up to date.
  void Trigger(int command) {
    frame_->UpdateCommands();
    QAction* action = frame_->Command(command);
    ASSERT_TRUE(action->isEnabled()) << command;
    action->trigger();
  }
};

// Byte offsets of the core and UTF-16 positions of the window map onto each other at every character boundary,
// in the form FromTyped gives, for every kind of text.
TEST_F(EditFieldTest, OffsetsMapBetweenTheCoresBytesAndTheWindowsPositions) {
  std::vector<QString> texts;
  for (const Sample& sample : Samples()) texts.push_back(sample.text);
  texts.push_back(QString());
  texts.push_back(QStringLiteral("\u00FF\u00E9"));
  // Lone surrogates, which Qt writes as "?".
  texts.push_back(QString(QChar(0xDC00)) + QStringLiteral("x\u00E9"));
  texts.push_back(QString(QChar(0xDC00)) + QStringLiteral("x\u00E9\u2014"));
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    const std::string core = FromTyped(text);
    EXPECT_EQ(TypedOffset(text, text.size()), core.size());
    for (qsizetype position = 0; position <= text.size(); ++position) {
      const bool insidePair = position > 0 && position < text.size() && text[position].isLowSurrogate() &&
                              text[position - 1].isHighSurrogate();
      const qsizetype boundary = insidePair ? position - 1 : position;
      const size_t offset = TypedOffset(text, position);
      // The bytes before the offset are the characters before the position, in the core's form.
      const QString before = ShownAsTyped(core.substr(0, offset), text);
      EXPECT_EQ(before, text.left(boundary).replace(QChar(0xDC00), '?')) << position;
      EXPECT_EQ(TypedPosition(text, offset), boundary) << position;
      EXPECT_EQ(TypedPosition(text, offset, true), boundary) << position;
    }
    if (!TypedAsLatin1(text) && !text.isEmpty()) {
      // An offset inside a character of more than one byte goes to either side of it.
      const qsizetype last = text[text.size() - 1].isLowSurrogate() ? text.size() - 2 : text.size() - 1;
      const size_t start = TypedOffset(text, last);
      if (core.size() - start > 1) {
        EXPECT_EQ(TypedPosition(text, start + 1), last);
        EXPECT_EQ(TypedPosition(text, start + 1, true), text.size());
      }
    }
    EXPECT_EQ(TypedPosition(text, core.size() + 5), text.size());
  }
  EXPECT_EQ(FromTyped(QStringLiteral("Gr\u00FC\u00DFe")), "Gr\xFC\xDF" "e") << "Latin-1 text stays one byte each";
}

// Finish Nickname completes the partial name after a display name in any script, in the one-line To field and
// in the body, with the caret or with the partial name selected; Shift puts the addresses in its place.
TEST_F(EditFieldTest, FinishNicknameLeavesTheTextBeforeThePartialNameAlone) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    CCompMessageView* comp = Compose();
    ASSERT_NE(comp, nullptr);
    QLineEdit* to = comp->Field(HeaderField::To);
    const QString head = sample.text + QStringLiteral(" <x@example.org>, ");

    to->insert(head);
    TypeWithoutPopUp(to, "fri");
    QTest::keyClick(to, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(to->text(), head + QStringLiteral("friends"));
    EXPECT_EQ(to->cursorPosition(), to->text().size());
    EXPECT_FALSE(to->hasSelectedText());

    to->clear();
    to->insert(head);
    TypeWithoutPopUp(to, "fri");
    QTest::keyClick(to, Qt::Key_Comma, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(to->text(), head + QStringLiteral("ann@example.org, bob@example.com"));
    EXPECT_EQ(to->cursorPosition(), to->text().size());

    // A partial name selected with the keyboard, text after it.
    to->clear();
    to->insert(head + QStringLiteral("te, ") + sample.text);
    to->setCursorPosition(static_cast<int>(head.size()));
    QTest::keyClick(to, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(to, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(to->selectedText(), QStringLiteral("te"));
    QTest::keyClick(to, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(to->text(), head + QStringLiteral("team, ") + sample.text);
    EXPECT_EQ(to->cursorPosition(), head.size() + 4) << "the caret follows the completed name";

    // A name of the book with a Latin-1 letter, typed after text that may need UTF-8.
    to->clear();
    to->insert(head + QStringLiteral("j\u00FC"));
    QTest::keyClick(to, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(to->text(), head + QStringLiteral("j\u00FCrgen"));

    // A name of the book in UTF-8, completed, then replaced by its address.
    to->clear();
    to->insert(head + QStringLiteral("\u65E5"));
    QTest::keyClick(to, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(to->text(), head + QStringLiteral("\u65E5\u672C"));
    QTest::keyClick(to, Qt::Key_Comma, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(to->text(), head + QStringLiteral("\"\u5C71\u7530\" <yamada@example.jp>"));
    EXPECT_EQ(to->cursorPosition(), to->text().size());

    // The body: the partial name on the caret's line, after lines in the sample's script.
    QPlainTextEdit* body = comp->Body();
    ActivateFrame();
    body->setFocus();
    body->insertPlainText(sample.text + QStringLiteral("\n") + sample.text + QStringLiteral(", fri"));
    QTest::keyClick(body, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(body->toPlainText(), sample.text + QStringLiteral("\n") + sample.text + QStringLiteral(", friends"));
    EXPECT_EQ(body->textCursor().position(), body->toPlainText().size());
    QTest::keyClick(body, Qt::Key_Comma, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(body->toPlainText(), sample.text + QStringLiteral("\n") + sample.text +
                                       QStringLiteral(", ann@example.org, bob@example.com"));
    EXPECT_EQ(body->textCursor().position(), body->toPlainText().size());
    EXPECT_EQ(windowHost_.Beeps(), 0);
  }
}

// Paste As Quotation quotes the clipboard's text line by line with the reply prefix, whatever its characters,
// and leaves the caret after it.
TEST_F(EditFieldTest, PasteAsQuotationKeepsEveryCharacter) {
  SetIniString(setting::ReplyPrefix, "\xBB ");  // "» ", as the settings keep it in Latin-1
  SetIniString(setting::ReplyStart, "");
  SetIniString(setting::ReplyEnd, "");
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    CCompMessageView* comp = Compose();
    ASSERT_NE(comp, nullptr);
    QApplication::clipboard()->setText(sample.text + QStringLiteral("\nline two ") + sample.text);
    QPlainTextEdit* body = comp->Body();
    body->setFocus();
    body->insertPlainText(sample.text + QStringLiteral("\n"));
    QTest::keyClick(body, Qt::Key_Apostrophe, Qt::ControlModifier);
    const QString quoted = QStringLiteral("\u00BB ") + sample.text + QStringLiteral("\n\u00BB line two ") + sample.text;
    EXPECT_EQ(body->toPlainText(), sample.text + QStringLiteral("\n") + quoted);
    EXPECT_EQ(body->textCursor().position(), body->toPlainText().size());
    EXPECT_FALSE(body->textCursor().hasSelection());
  }
}

// Wrap Selection breaks a line of three copies of the text at its blanks, counting as the sent message counts
// (a Latin-1 character is one), and keeps what it took on the clipboard.
TEST_F(EditFieldTest, WrapSelectionBreaksAtBlanksAndKeepsEveryCharacter) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    SetIniShort(setting::WordWrapColumn, static_cast<int16_t>(sample.wrapColumn));
    SetIniShort(setting::WordWrapMax, static_cast<int16_t>(sample.wrapColumn));
    CCompMessageView* comp = Compose();
    ASSERT_NE(comp, nullptr);
    QPlainTextEdit* body = comp->Body();
    body->setFocus();
    const QString line = sample.text + ' ' + sample.text + ' ' + sample.text;
    body->insertPlainText(QStringLiteral("Before\n") + line);
    // The long line selected from its end back to the line start.
    QTextCursor cursor = body->textCursor();
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    body->setTextCursor(cursor);
    ASSERT_EQ(body->textCursor().selectedText(), line);
    Trigger(cmd::WrapSelection);
    EXPECT_EQ(body->toPlainText(), QStringLiteral("Before\n") + sample.text + '\n' + sample.text + '\n' + sample.text);
    EXPECT_EQ(body->textCursor().position(), body->toPlainText().size());
    EXPECT_EQ(QApplication::clipboard()->text(), line);
  }
}

// The Insert Recipient menu puts its entry after the field's text with a comma, and a selection in any script
// added with Add As Recipient comes back from the menus as it was.
TEST_F(EditFieldTest, RecipientMenusCarryTheFieldsCharacters) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    CCompMessageView* comp = Compose();
    ASSERT_NE(comp, nullptr);
    QLineEdit* to = comp->Field(HeaderField::To);
    const QString named = sample.text + QStringLiteral(" <x@example.org>");
    to->insert(named);
    QMenu* insert = frame_->Runtime().RuntimeMenu(kInsertRecipient);
    emit insert->aboutToShow();
    QAction* friends = EntryOf(*insert, QStringLiteral("friends@example.org"));
    ASSERT_NE(friends, nullptr);
    ASSERT_TRUE(friends->isEnabled());
    friends->trigger();
    EXPECT_EQ(to->text(), named + QStringLiteral(",friends@example.org"));
    EXPECT_EQ(to->cursorPosition(), to->text().size());

    to->setSelection(0, static_cast<int>(named.size()));
    Trigger(cmd::AddAsRecipient);
    QAction* added = EntryOf(*insert, named);
    ASSERT_NE(added, nullptr) << "the menu shows the selection as it was";
    QLineEdit* cc = comp->Field(HeaderField::Cc);
    cc->setFocus();
    emit insert->aboutToShow();
    added->trigger();
    EXPECT_EQ(cc->text(), named);
  }

  // Sixty characters of Japanese are 180 bytes in UTF-8, more than a line of the list's file holds.
  CCompMessageView* comp = Compose();
  ASSERT_NE(comp, nullptr);
  QLineEdit* to = comp->Field(HeaderField::To);
  const QString tooLong(60, QChar(0x65E5));
  to->insert(tooLong);
  to->selectAll();
  const size_t before = TheRecipientList().entries().size();
  Trigger(cmd::AddAsRecipient);
  EXPECT_EQ(TheRecipientList().entries().size(), before);
  EXPECT_EQ(QApplication::clipboard()->text(), tooLong) << "the selection is still copied";
}

}  // namespace
}  // namespace tessel::ui
