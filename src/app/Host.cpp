// SPDX-License-Identifier: MIT
#include "app/Host.h"

#include <ctime>

namespace tessel {
namespace {

// Answers every dialog with its first button and never stops; used until a front end installs its own host.
class QuietHost final : public Host {
 public:
  int ShowDialog(const DialogRequest& request) override {
    return request.buttons.empty() ? kButtonOk : request.buttons.front().id;
  }
  std::optional<std::string> AskPassword(const PasswordRequest&) override { return std::nullopt; }
  void ShowProgress(const ProgressView&) override {}
  void HideProgress() override {}
  bool PumpEvents() override { return false; }
  void PlaySound(const std::string&) override {}
  void Beep() override {}
  int64_t Now() override { return static_cast<int64_t>(std::time(nullptr)); }
  bool IsMainWindowMinimized() override { return false; }
  void OpenWindow(const WindowRequest&) override {}
};

QuietHost g_quietHost;
Host* g_host = &g_quietHost;

}  // namespace

Host& CurrentHost() { return *g_host; }

void SetHost(Host* host) { g_host = host ? host : &g_quietHost; }

}  // namespace tessel
