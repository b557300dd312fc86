// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QStringList>

#include <memory>
#include <string>

#include "ActivityFilter.h"
#include "frame/MainFrame.h"
#include "QtHost.h"
#include "SignalQuit.h"
#include "Splash.h"
#include "app/MailApp.h"
#include "frame/DynamicMenus.h"
#include "frontend/CoreHooks.h"
#include "send/Queue.h"

namespace {

// The program's command line as one text: "[directory] [settings file]".
std::string CommandLine(const QStringList& arguments) {
  QByteArray line = arguments.mid(1).join(' ').toLocal8Bit();
  return std::string(line.constData(), static_cast<std::size_t>(line.size()));
}

constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));
  tessel::ui::QtHost host;
  tessel::SetHost(&host);

  std::unique_ptr<tessel::ui::CMainFrame> frame;
  tessel::ui::Splash splash;
  tessel::CMailApp app;
  tessel::AppHooks& hooks = app.Hooks();
  tessel::FillCoreHooks(hooks);
  hooks.showSplash = [&] { splash.Show(); };
  hooks.closeSplash = [&] { splash.Close(frame.get()); };
  hooks.createMainWindow = [&] {
    frame = std::make_unique<tessel::ui::CMainFrame>(app);
    host.SetMainWindow(frame.get());
    return true;
  };
  hooks.updateCheckMailItem = [&] {
    if (frame) frame->UpdateCheckMailItem();
  };
  hooks.rebuildMenus = [&] { return frame && frame->Runtime().Rebuild(true); };
  hooks.restoreOpenWindows = [&] {
    if (frame) frame->RestoreOpenWindows();
  };
  // After an automatic check the main window shows new mail in its icon, as after the user's own.
  hooks.checkMail = [&, check = hooks.checkMail](int flags) {
    const int before = frame ? frame->InMessageCount() : 0;
    if (check) check(flags);
    if (frame) frame->NoteCheckEnded(before);
  };
  host.SetWindowOpener([&](const tessel::WindowRequest& request) {
    if (frame) frame->OpenWindowRequest(request);
  });
  tessel::SetQueueStateListener([&](int) {
    if (frame) frame->SetNewMailIcon(-1);
  });
  hooks.showMainWindow = [&](std::optional<tessel::WindowRect> rect, int showState) {
    if (rect) frame->setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    if (showState == kShowMinimized) {
      frame->showMinimized();
    } else if (showState == kShowMaximized) {
      frame->showMaximized();
    } else {
      frame->show();
    }
  };

  if (!app.Start(CommandLine(QApplication::arguments()))) {
    tessel::SetHost(nullptr);
    return 1;
  }
  tessel::ui::SignalQuit quitOnSignal(frame.get());
  tessel::ui::ActivityFilter activity(app);
  application.installEventFilter(&activity);
  int status = QApplication::exec();
  application.removeEventFilter(&activity);
  app.Stop();
  host.SetMainWindow(nullptr);
  frame.reset();
  tessel::SetHost(nullptr);
  return status;
}
