// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

#include "QtHost.h"
#include "support/MailDirFixture.h"
#include "tools/ProgressWindow.h"

namespace tessel::ui {
namespace {

using QtHostTest = test::MailDirFixture;

/// A text of the core as it is kept (Latin-1 or UTF-8 bytes) and as the window must show it.
struct KeptText {
  const char* name;
  std::string kept;
  QString shown;
};

// The rows cover both spellings: the single byte FC is not valid UTF-8 and is read as Latin-1,
// while C3 BC is the UTF-8 form of the same letter. One literal is split after \xBC because the
// "c" that follows is a hexadecimal digit and would become part of the escape.
std::vector<KeptText> KeptTexts() {
  return {
      {"ASCII", "Work/Alpha", QStringLiteral("Work/Alpha")},
      {"Latin-1 nickname", "j\xFCrgen", QStringLiteral("j\u00FCrgen")},
      {"UTF-8 file name", "B\xC3\xBC" "cher.txt", QStringLiteral("B\u00FCcher.txt")},
      {"UTF-8 beyond Latin-1", "\xC5\x81ukasz \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC", QStringLiteral("\u0141ukasz \u2014 \u65E5\u672C")},
  };
}

// Runs `look` on the modal dialog that opens next, then lets `finish` close it.
template <typename Dialog, typename Look>
void WhenShown(Look look) {
  // The zero timer runs once the dialog's own event loop is going, so this must be called before
  // the dialog opens. `look` is copied into the timer, but what it refers to must live until the
  // dialog has closed.
  QTimer::singleShot(0, [look] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    look(*dialog);
  });
}

TEST_F(QtHostTest, DialogsShowTheCoresTextsAsKept) {
  QtHost host;
  for (const KeptText& row : KeptTexts()) {
    SCOPED_TRACE(row.name);
    DialogRequest request;
    request.caption = row.kept;
    request.text = "Cannot open " + row.kept + ".";
    request.buttons = {{kButtonOk, "OK"}, {kFirstOwnButton, "&" + row.kept}};
    // These live outside the lambda because the box can no longer be asked once ShowDialog has
    // returned.
    QString title, text, button;
    WhenShown<QMessageBox>([&](QMessageBox& box) {
      title = box.windowTitle();
      text = box.text();
      for (QAbstractButton* b : box.buttons())
        if (b->text() != QStringLiteral("OK")) button = b->text();
      // A click on any button ends the dialog, so it comes last, after the texts have been read;
      // without it ShowDialog would not return.
      box.buttons().front()->click();
    });
    host.ShowDialog(request);
    EXPECT_EQ(title, row.shown);
    EXPECT_EQ(text, QStringLiteral("Cannot open ") + row.shown + '.');
    // The "&" marks the shortcut letter and stays part of the button's text, so it is expected
    // here too.
    EXPECT_EQ(button, '&' + row.shown);

    ProgressView view;
    view.title = row.kept;
    view.message = "Searching " + row.kept;
    view.detail = "From: " + row.kept;
    host.ShowProgress(view);
    ASSERT_NE(host.ProgressWindow(), nullptr);
    QStringList labels;
    for (QLabel* label : host.ProgressWindow()->findChildren<QLabel*>()) labels << label->text();
    EXPECT_EQ(host.ProgressWindow()->windowTitle(), row.shown);
    EXPECT_TRUE(labels.contains(QStringLiteral("Searching ") + row.shown)) << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("From: ") + row.shown)) << labels.join('|').toStdString();
    host.HideProgress();
  }
}

// The password prompt (also the one Change Password asks with) hands the core every typed character: a Latin-1
// password in Latin-1 bytes as before, any other in UTF-8.
TEST_F(QtHostTest, PasswordKeepsEveryTypedCharacter) {
  struct Row {
    const char* name;
    QString typed;
    std::string password;
  };
  // The choice of encoding covers the whole password: a-umlaut alone is the byte E4, but a single
  // character outside Latin-1 puts all of it into UTF-8.
  const std::vector<Row> rows = {
      {"ASCII", QStringLiteral("s3cret!"), "s3cret!"},
      {"Latin-1", QStringLiteral("p\u00E4ssw\u00F6rd"), "p\xE4ssw\xF6rd"},
      {"beyond Latin-1", QStringLiteral("\u041F\u0430\u0440\u043E\u043B\u044C\u20AC"),
       "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C\xE2\x82\xAC"},
      {"astral", QString::fromUtf8("key\U0001F511"), "key\xF0\x9F\x94\x91"},
  };
  QtHost host;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QString prompt;
    WhenShown<QInputDialog>([&](QInputDialog& dialog) {
      prompt = dialog.labelText();
      auto* edit = dialog.findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
      for (qsizetype at = 0; at < row.typed.size(); ++at) {
        // A character beyond U+FFFF takes two QChar units and must arrive in one key event, as a
        // keyboard would send it. In the last row the size is 5: at 3 both units are sent, `at`
        // moves to 4 and the loop's own step ends it at 5.
        const qsizetype units = row.typed[at].isHighSurrogate() ? 2 : 1;
        // The line edit inserts the text the event carries, so the key code does not matter and
        // characters without a key of their own can be typed.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, row.typed.mid(at, units));
        QApplication::sendEvent(edit, &key);
        at += units - 1;
      }
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(edit, &enter);
    });
    const std::optional<std::string> answer =
        host.AskPassword({"Enter Password", "Password for \xC5\x81ukasz@pop.example:"});
    // A cancelled prompt would give an empty optional, which equals no string, so this also checks
    // that Return accepted the dialog.
    EXPECT_EQ(answer, row.password);
    EXPECT_EQ(prompt, QStringLiteral("Password for \u0141ukasz@pop.example:"));
  }
}

}  // namespace
}  // namespace tessel::ui
