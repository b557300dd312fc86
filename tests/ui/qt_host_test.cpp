// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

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
    QString title, text, button;
    WhenShown<QMessageBox>([&](QMessageBox& box) {
      title = box.windowTitle();
      text = box.text();
      for (QAbstractButton* b : box.buttons())
        if (b->text() != QStringLiteral("OK")) button = b->text();
      box.buttons().front()->click();
    });
    host.ShowDialog(request);
    EXPECT_EQ(title, row.shown);
    EXPECT_EQ(text, QStringLiteral("Cannot open ") + row.shown + '.');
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

}  // namespace
}  // namespace tessel::ui
