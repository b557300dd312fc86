// SPDX-License-Identifier: MIT
// Not a check: with TESSEL_SCREENSHOT_DIR set, opens each settings and tool window offscreen and writes one PNG per
// window there (scripts/screenshots-tools.sh runs it). Without the variable it is skipped.
#include <gtest/gtest.h>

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
#include "ui/settings/SettingsDialog.h"

namespace tessel::ui {
namespace {

class Screenshots : public test::MailDirFixture {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("TESSEL_SCREENSHOT_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "TESSEL_SCREENSHOT_DIR is not set";
    out_ = dir;
    if (out_.back() != '/') out_ += '/';
    SetIniString(setting::POPAccount, "joe@pop.example.com");
    SetIniString(setting::RealName, "Joe Bloggs");
    SetIniString(setting::ReturnAddress, "joe@example.com");
    SetIniString(setting::SMTPServer, "smtp.example.com");
  }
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
    qint64 opened = timer.elapsed();
    if (category == 0) std::fprintf(stderr, "settings dialog opened in %lld ms\n", static_cast<long long>(opened));
    Grab(dialog, "settings-" + std::to_string(category));
  }
}

}  // namespace
}  // namespace tessel::ui
