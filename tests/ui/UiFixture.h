// SPDX-License-Identifier: MIT
#pragma once

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Directories.h"
#include "RoomWiring.h"
#include "app/MailApp.h"
#include "frame/DynamicMenus.h"
#include "frame/MainFrame.h"
#include "frame/WindowRegistry.h"
#include "nicknames/RecipientList.h"
#include "send/CompMessageDoc.h"
#include "send/ComposeHooks.h"
#include "store/MailboxMap.h"
#include "store/TocDoc.h"
#include "support/MailDirFixture.h"

namespace tessel::ui::test {

/// The scripted host, except that the windows the core asks for are opened by the main window.
class WindowHost final : public tessel::test::ScriptedHost {
 public:
  void OpenWindow(const WindowRequest& request) override {
    ScriptedHost::OpenWindow(request);
    if (CMainFrame* frame = CMainFrame::Current()) frame->OpenWindowRequest(request);
  }
};

/// Closes every modal dialog the toolkit shows (message boxes, file dialogs) and counts them.
class ModalCloser final : public QObject {
 public:
  ModalCloser() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        ++closed_;
        modal->close();
      }
    });
    timer_.start();
  }
  int Closed() const { return closed_; }

 private:
  QTimer timer_;
  int closed_ = 0;
};

/// A copy of the fixture mail directory (tests/data/ui/maildir) with the main window over it.
class UiFixture : public tessel::test::MailDirFixture {
 protected:
  UiFixture() {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(fs::path(TESSEL_TEST_DATA) / "ui" / "maildir"))
      fs::copy_file(entry.path(), fs::path(Dir()) / entry.path().filename(), fs::copy_options::overwrite_existing);
    InstallComposeHooks();
    ResetMailboxTree();
    RefreshTree(MailDirectory());
    TheRecipientList() = RecipientList();
  }
  ~UiFixture() override {
    frame_.reset();
    CloseAllCompMessageDocs();
    CloseAllTocs();
    ResetMailboxTree();
    WindowRegistry::Instance().Clear();
  }

  /// A new main window, shown, with its run-time menus.
  CMainFrame& StartFrame() {
    frame_ = std::make_unique<CMainFrame>(app_);
    frame_->resize(900, 650);
    frame_->show();
    frame_->Runtime().Rebuild(true);
    QApplication::setActiveWindow(frame_.get());
    QApplication::processEvents();
    return *frame_;
  }

  /// A new main window with the other rooms' windows wired to its commands, as the program starts it.
  CMainFrame& StartWiredFrame() {
    StartFrame();
    WireRooms(*frame_, app_);
    frame_->UpdateCommands();
    return *frame_;
  }
  /// The run-time entry of a kind whose text is `text` (for example "-> Work").
  QAction* RuntimeAction(const QString& text) const {
    for (QMenu* menu : frame_->findChildren<QMenu*>())
      for (QAction* action : menu->actions())
        if (action->text() == text && action->data().toInt() >= cmd::FirstDynamic) return action;
    return nullptr;
  }

  /// The windows of the client area, back to front.
  std::vector<QWidget*> Windows() const {
    std::vector<QWidget*> windows;
    for (QMdiSubWindow* sub : frame_->ClientArea()->subWindowList(QMdiArea::StackingOrder))
      windows.push_back(sub->widget());
    return windows;
  }

  /// Subjects of a mailbox's summaries in list order.
  static std::vector<std::string> Subjects(const CTocDoc& toc) {
    std::vector<std::string> subjects;
    for (const auto& summary : toc.Summaries()) subjects.emplace_back(summary->Subject());
    return subjects;
  }

  WindowHost windowHost_;
  CMailApp app_;
  std::unique_ptr<CMainFrame> frame_;
};

}  // namespace tessel::ui::test
