// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>

#include <string>

#include "net/LoopbackServer.h"
#include "net/NetConnection.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"
#include "ui/tools/PhWindow.h"

namespace tessel::ui {
namespace {

// Runs the Ph and Finger lookups of the lookup window against a local server and checks the
// output, the titles, the settings and the lines the server received. The function given to
// LoopbackServer plays the remote side of a session. Settings and port are stored before Open,
// because the window takes its server from them. WaitForSessions comes before Received, so that
// the session is over when its lines are compared.
class PhWindowTest : public test::MailDirFixture {
 protected:
  PhWindowTest() {
    // A server that stops answering times out after a few polls instead of hanging the suite.
    host_.SetSecondsPerPump(1);
    ClearNetCaches();
    frame_.setCentralWidget(area_);
    frame_.resize(700, 500);
    frame_.show();
  }
  CLookupView& Open() { return *qobject_cast<CLookupView*>(CLookupView::OpenOrActivate(*area_)->widget()); }
  static void Type(QLineEdit* field, const QString& text) {
    // The old text is selected and deleted first, since typed keys would otherwise be added to it.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
  }

  QMainWindow frame_;
  QMdiArea* area_ = new QMdiArea;
};

TEST_F(PhWindowTest, PhShowsTheEntriesBetweenRules) {
  test::LoopbackServer server([](test::ServerSide& side) {
    std::string line;
    if (!side.ReadLine(line)) return;
    side.SendRaw("-200:1:  name: John Smith\r\n-200:1:  email: js@example.org\r\n200:Ok.\r\n");
    // Reading on after the answer keeps the session open until the client leaves, which is how the
    // closing "quit" gets recorded.
    while (side.ReadLine(line)) {
    }
  });
  SetIniString(setting::PhServer, "127.0.0.1");
  SetIniLong(setting::PHPort, server.port());
  CLookupView& view = Open();
  EXPECT_EQ(view.windowTitle().toStdString(), "Ph");
  EXPECT_EQ(view.Server()->text().toStdString(), "127.0.0.1");
  EXPECT_TRUE(view.PhButton()->isDefault());
  Type(view.Command(), "query name=smith");
  // Return presses the default button, which is Ph here, so no click is needed.
  QTest::keyClick(view.Command(), Qt::Key_Return);
  const std::string rule(60, '-');
  // The code and the entry number are cut off: "-200:1:  name: John Smith" is shown as "  name:
  // John Smith". The entry lines stand between two rules of 60 dashes and the closing "200:Ok."
  // comes after them as "Ok.".
  EXPECT_EQ(view.Output().toStdString(),
            rule + "\n  name: John Smith\n  email: js@example.org\n" + rule + "\nOk.\n");
  EXPECT_EQ(view.windowTitle().toStdString(), "Ph:query name=smith");
  server.WaitForSessions(1);
  EXPECT_EQ(server.Received(), (std::vector<std::string>{"query name=smith", "quit"}));
}

TEST_F(PhWindowTest, FingerOfUserAtHostAsksThatHostAndBecomesTheDefault) {
  test::LoopbackServer server([](test::ServerSide& side) {
    std::string line;
    if (!side.ReadLine(line)) return;
    side.SendRaw("Login: ann\r\nName: Ann Example\r\n");
  });
  // Names under .invalid never resolve, so an answer can only come from the host typed after the
  // @.
  SetIniString(setting::PhServer, "ph.invalid");
  SetIniString(setting::SMTPServer, "smtp.invalid");
  SetIniLong(setting::FingerPort, server.port());
  CLookupView& view = Open();
  Type(view.Command(), "ann@127.0.0.1");
  QTest::mouseClick(view.FingerButton(), Qt::LeftButton);
  EXPECT_EQ(view.Server()->text().toStdString(), "smtp.invalid") << "Finger without FingerServer takes the SMTP host";
  EXPECT_EQ(view.Output().toStdString(), "Login: ann\nName: Ann Example\n");
  EXPECT_TRUE(view.FingerButton()->isDefault());
  server.WaitForSessions(1);
  // Only the part before the @ is sent; the host part merely chose where to connect.
  EXPECT_EQ(server.Received(), std::vector<std::string>{"ann"});
  EXPECT_EQ(GetIniShort(setting::FingerDefault), 1);
  area_->closeAllSubWindows();
  // The window is opened anew, so its title and default button must come from the stored setting.
  CLookupView& again = Open();
  EXPECT_EQ(again.windowTitle().toStdString(), "Finger");
  EXPECT_EQ(again.Server()->text().toStdString(), "smtp.invalid");
  EXPECT_TRUE(again.FingerButton()->isDefault());
}

TEST_F(PhWindowTest, AnEmptyCommandAsksNothing) {
  SetIniString(setting::PhServer, "ph.invalid");
  CLookupView& view = Open();
  QTest::mouseClick(view.PhButton(), Qt::LeftButton);
  EXPECT_TRUE(view.Output().isEmpty());
  // A lookup at ph.invalid would fail with a message, so the absence of dialogs shows that the
  // empty command stopped before connecting.
  EXPECT_TRUE(host_.DialogTexts().empty()) << "no connection was tried";
}

}  // namespace
}  // namespace tessel::ui
