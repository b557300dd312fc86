// SPDX-License-Identifier: MIT
// What the targets that read files share: a private mail directory for the run, files written into it, a host
// that answers every dialog with its first button and remembers which dialogs came, and a bound on every
// single allocation.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/Directories.h"
#include "app/Host.h"
#include "settings/Settings.h"

namespace tessel::fuzz {

/// Stops the run with a crash report, naming the line, when a property does not hold.
inline void Require(bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "property failed at %s:%d\n", file, line);
  std::abort();
}

/// Answers every dialog with its first button; remembers the dialog numbers.
class FuzzHost final : public Host {
 public:
  int ShowDialog(const DialogRequest& request) override {
    dialogs.push_back(request.dialogId);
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

  std::vector<int> dialogs;
};

/// The run's mail directory (ending with "/"), made once, with its settings file and the host installed.
inline const std::string& MailDir() {
  static const std::string dir = [] {
    // The writers sync every file they replace: in a memory file system that costs nothing, and the runs
    // get through many more inputs in their time.
    const char* base = std::getenv("TMPDIR");
    std::string root = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : base && *base ? base : "/tmp";
    std::string pattern = root + "/tessel-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    Require(::mkdtemp(name.data()) != nullptr);
    std::string made = std::string(name.data()) + "/";
    static std::string removed;
    removed = made;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    SetDirectoriesForTest(made, made, made);
    SetSettingsFiles(made + "Tessel.ini", "");
    return made;
  }();
  return dir;
}

inline FuzzHost& TheHost() {
  static FuzzHost host;
  SetHost(&host);
  return host;
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Require(out.good());
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Gives a file the modification time `seconds` after a fixed moment.
inline void SetTime(const std::string& path, int seconds) {
  struct timespec times[2];
  times[0].tv_sec = 1700000000 + seconds;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

/// Takes the first piece of the input: its length is read from the next two bytes.
inline std::string_view TakePiece(std::string_view& input) {
  if (input.size() < 2) {
    input = {};
    return {};
  }
  size_t length = static_cast<unsigned char>(input[0]) | static_cast<size_t>(static_cast<unsigned char>(input[1])) << 8;
  input.remove_prefix(2);
  length = std::min(length, input.size());
  std::string_view piece = input.substr(0, length);
  input.remove_prefix(length);
  return piece;
}

/// Adds "-malloc_limit_mb=N" to the command line (before libFuzzer reads it) unless one is given: a reader
/// that sizes a buffer from a damaged length then fails the run instead of passing with gigabytes.
inline void LimitAllocations(int* argc, char*** argv, int megabytes) {
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-malloc_limit_mb=", 17) == 0) return;
  static std::vector<char*> args;
  static std::string flag;
  flag = "-malloc_limit_mb=" + std::to_string(megabytes);
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, flag.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
}

}  // namespace tessel::fuzz
