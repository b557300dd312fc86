// SPDX-License-Identifier: MIT
#include "SignalQuit.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWidget>

#include <csignal>

namespace tessel::ui {
namespace {

// A signal handler may only write to a descriptor; the event loop reads the other end.
int g_signalSockets[2] = {-1, -1};

extern "C" void OnQuitSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(g_signalSockets[0], &byte, 1);
}

}  // namespace

// The sockets exist before either handler is installed, so the handler has a descriptor to write
// to. If the pair cannot be made, SIGINT and SIGTERM keep the action they had.
SignalQuit::SignalQuit(QWidget* window) : window_(window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalSockets) != 0) return;
  notifier_ = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char byte = 0;
    [[maybe_unused]] ssize_t got = ::read(g_signalSockets[1], &byte, 1);
    if (window_) window_->close();
  });
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls that a signal interrupts resume where they can, instead of
  // failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// Default actions return before the sockets close: a later signal then ends the process.
SignalQuit::~SignalQuit() {
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  for (int& fd : g_signalSockets) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace tessel::ui
