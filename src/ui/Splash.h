// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

class QSplashScreen;
class QWidget;

namespace tessel::ui {

/// The splash window shown while the program starts: the program's name and version in a frameless window
/// centred on the screen.
class Splash {
 public:
  Splash();
  ~Splash();
  Splash(const Splash&) = delete;
  Splash& operator=(const Splash&) = delete;

  void Show();
  /// Closes it once window is shown (at once when window is null).
  void Close(QWidget* window);

 private:
  std::unique_ptr<QSplashScreen> screen_;
};

}  // namespace tessel::ui
