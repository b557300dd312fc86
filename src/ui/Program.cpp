// SPDX-License-Identifier: MIT
#include "Program.h"

#include "RoomWiring.h"
#include "frame/DynamicMenus.h"
#include "frame/MainFrame.h"
#include "frame/WindowRegistry.h"
#include "frontend/CoreHooks.h"
#include "send/Queue.h"

namespace tessel::ui {
namespace {

// Connects the application core to the Qt windows by filling the hooks the core calls, so the
// start sequence can create, restore and show the main window through them. The frame exists from
// the createMainWindow hook until Stop or the destructor, and callbacks that may run outside that
// span test frame_ first.
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;

}  // namespace

Program::Program() {
  SetHost(&host_);
  AppHooks& hooks = app_.Hooks();
  // The core's steps go in first: the checkMail hook below captures whatever is stored by then and
  // calls it from its replacement.
  FillCoreHooks(hooks);
  hooks.showSplash = [this] { splash_.Show(); };
  hooks.closeSplash = [this] { splash_.Close(frame_.get()); };
  hooks.createMainWindow = [this] {
    frame_ = std::make_unique<CMainFrame>(app_);
    WireRooms(*frame_, app_);
    host_.SetMainWindow(frame_.get());
    return true;
  };
  hooks.updateCheckMailItem = [this] {
    if (frame_) frame_->UpdateCheckMailItem();
  };
  hooks.rebuildMenus = [this] { return frame_ && frame_->Runtime().Rebuild(true); };
  // With no return address set, the settings open at start.
  hooks.openSettings = [] { WindowRegistry::Instance().RunCommand(cmd::Settings, false); };
  hooks.restoreOpenWindows = [this] {
    if (frame_) frame_->RestoreOpenWindows();
  };
  // After an automatic check the main window shows new mail in its icon, as after the user's own.
  hooks.checkMail = [this, check = hooks.checkMail](int flags) {
    const int before = frame_ ? frame_->InMessageCount() : 0;
    if (check) check(flags);
    if (frame_) frame_->NoteCheckEnded(before);
  };
  hooks.showMainWindow = [this](std::optional<WindowRect> rect, int showState) {
    // The rectangle holds edges, while Qt wants a size: left 10 and right 650 give a width of 640.
    if (rect) frame_->setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    if (showState == kShowMinimized) {
      frame_->showMinimized();
    } else if (showState == kShowMaximized) {
      frame_->showMaximized();
    } else {
      frame_->show();
    }
  };
  host_.SetWindowOpener([this](const WindowRequest& request) {
    if (frame_) frame_->OpenWindowRequest(request);
  });
  SetQueueStateListener([this](int) {
    if (frame_) frame_->SetNewMailIcon(-1);
  });
}

// Callbacks that reach the frame are removed before the frame goes, and the host stays current
// until the frame is destroyed.
Program::~Program() {
  SetQueueStateListener({});
  host_.SetWindowOpener({});
  host_.SetMainWindow(nullptr);
  frame_.reset();
  SetHost(nullptr);
}

bool Program::Start(const std::string& commandLine) { return app_.Start(commandLine); }

// The application stops while the frame still exists. The destructor may follow, since resetting
// an empty frame_ does nothing.
void Program::Stop() {
  app_.Stop();
  host_.SetMainWindow(nullptr);
  frame_.reset();
}

}  // namespace tessel::ui
