// SPDX-License-Identifier: MIT
// Not a check: with TESSEL_SCREENSHOT_DIR set, opens each settings and tool window offscreen and writes one PNG per
// window there (scripts/screenshots.sh runs it). Without the variable it is skipped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/MailDirFixture.h"
#include "app/Progress.h"
#include "file/Log.h"
#include "nicknames/NicknamesDoc.h"
#include "nicknames/RecipientList.h"
#include "store/Address.h"
#include "ui/QtHost.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/text/TextFileView.h"
#include "ui/tools/NicknamesWindow.h"
#include "ui/tools/PhWindow.h"
#include "ui/tools/Printing.h"
#include "ui/tools/ProgressWindow.h"
#include "ui/tools/TraceWindow.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QLineEdit>

namespace tessel::ui {
namespace {

// Every test writes into the one directory held in out_, so the file names passed to Grab have to
// differ across the tests, or a later picture replaces an earlier one.
class Screenshots : public test::MailDirFixture {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("TESSEL_SCREENSHOT_DIR");
    // An empty value counts as unset. GTEST_SKIP returns from SetUp and the test body is then not
    // run, so out_ holds at least one character when back() reads it below.
    if (!dir || !*dir) GTEST_SKIP() << "TESSEL_SCREENSHOT_DIR is not set";
    out_ = dir;
    if (out_.back() != '/') out_ += '/';
    SetIniString(setting::POPAccount, "joe@pop.example.com");
    SetIniString(setting::RealName, "Joe Bloggs");
    SetIniString(setting::ReturnAddress, "joe@example.com");
    SetIniString(setting::SMTPServer, "smtp.example.com");
  }
  // The suffix of the path makes Qt choose the PNG format. save() returns false when the file
  // can't be written, for example when the directory does not exist, and EXPECT lets the remaining
  // windows still be taken.
  void Grab(QWidget& window, const std::string& name) {
    std::string path = out_ + name + ".png";
    EXPECT_TRUE(window.grab().save(QString::fromStdString(path))) << path;
  }
  std::string out_;
};

TEST_F(Screenshots, SettingsDialog) {
  for (int category = 0; category < CSettingsDialog::CategoryCount(); ++category) {
    SettingsDialogOptions options;
    options.category = category;
    QElapsedTimer timer;
    timer.start();
    CSettingsDialog dialog(nullptr, options);
    dialog.show();
    // Read before Grab, so the figure covers building and showing the dialog but not rendering and
    // writing the picture.
    qint64 opened = timer.elapsed();
    if (category == 0) std::fprintf(stderr, "settings dialog opened in %lld ms\n", static_cast<long long>(opened));
    Grab(dialog, "settings-" + std::to_string(category));
  }
}

// Each tool window alone in a main window's client area, as the user meets it.
TEST_F(Screenshots, ToolWindows) {
  WriteFile("NNdbase.txt", "alias ann ann@example.org\r\nnote ann From the office\r\nalias bob bob@example.org\r\n"
                           "alias team ann,bob\r\n");
  WriteFile("signatur.pce", "Joe Bloggs\r\nExample Ltd.\r\n");
  CloseNicknames();
  TheRecipientList().Load(File("RCPdbase.txt"));
  TheRecipientList().Insert("team");
  QMainWindow frame;
  auto* area = new QMdiArea;
  frame.setCentralWidget(area);
  frame.resize(760, 560);
  frame.show();
  // ASSERT_NE returns from this lambda only: a window that did not open fails the test, yet the
  // calls after it still run.
  auto shoot = [&](QMdiSubWindow* child, const std::string& name) {
    ASSERT_NE(child, nullptr);
    child->showMaximized();
    // Pending resize and layout events have to be handled first, or the picture could show the
    // child at its size before it was maximized.
    QApplication::processEvents();
    Grab(*child, name);
    child->close();
  };
  shoot(CNicknamesView::OpenOrActivate(*area), "nicknames");
  QMdiSubWindow* ph = CLookupView::OpenOrActivate(*area);
  auto* lookup = qobject_cast<CLookupView*>(ph->widget());
  lookup->Command()->setText("query name=smith");
  shoot(ph, "ph");
  shoot(CTextFileView::OpenSignature(*area, 1), "signature");
  SetIniShort(setting::UseDialup, 1);
  CTraceWindow::InstallTraceHooks(*area);
  WriteLog(kLogOpenTrace, "Trace opened");
  WriteLog(kLogProgress, "Connecting to pop.example.com\r\n");
  WriteLog(kLogProgress, "USER joe\r\n");
  shoot(CTraceWindow::OpenOrActivate(*area), "trace");
  // The trace hooks were installed for area, which is destroyed with frame when the test ends, so
  // they are taken out while it still exists.
  SetTraceHooks({});
  CloseNicknames();
}

TEST_F(Screenshots, ProgressWindow) {
  QMainWindow frame;
  frame.show();
  QtHost qt;
  qt.SetMainWindow(&frame);
  SetHost(&qt);
  ProgressSetCounter("Messages left to download: ", 12);
  ProgressBar(40, "Receiving message 3", 100);
  QApplication::processEvents();
  Grab(*qt.ProgressWindow(), "progress");
  ProgressEnd();
  // qt is a local object, so the fixture's host goes back in before qt is destroyed.
  SetHost(&host_);
}

TEST_F(Screenshots, PrintedPage) {
  ResetReturnAddress();
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(out_ + "printed.pdf"));
  QString body = "From: Ann <ann@example.org>\r\nTo: joe@example.com\r\nSubject: Lunch\r\n\r\n";
  for (int i = 0; i < 8; ++i) body += "Shall we meet at noon by the fountain, as we did last week? It was a fine day.\r\n";
  ASSERT_TRUE(PrintText("Lunch", body, printer, PrintLayoutFromSettings()));
  // The page is printed to PDF and then converted at 50 dots per inch. With -singlefile the tool
  // adds no page number, so the result is printed.png. A missing pdftoppm gives a nonzero status
  // and fails the test.
  std::string command = "pdftoppm -png -r 50 -singlefile '" + out_ + "printed.pdf' '" + out_ + "printed' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace tessel::ui
