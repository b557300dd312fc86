// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "QtHost.h"
#include "Splash.h"
#include "app/MailApp.h"

namespace tessel::ui {

class CMainFrame;

/// The windowed program: the Qt host, the application object with the core's steps and the window steps,
/// the splash window and the main window.
class Program {
 public:
  Program();
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  /// Starts with the command line ("[directory] [settings file]"); false ends the program.
  bool Start(const std::string& commandLine);
  /// Writes what changed and closes the windows; after the message loop ends.
  void Stop();

  CMainFrame* Frame() const { return frame_.get(); }
  CMailApp& App() { return app_; }
  QtHost& Host() { return host_; }

 private:
  QtHost host_;
  Splash splash_;
  CMailApp app_;
  std::unique_ptr<CMainFrame> frame_;
};

}  // namespace tessel::ui
