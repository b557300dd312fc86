// SPDX-License-Identifier: MIT
#include "pop/PasswordCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/Dialogs.h"
#include "app/Host.h"
#include "file/Log.h"
#include "pop/PopStrings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Runs a configured command and takes the first line it prints as the password. The command line
// is split into words, a child process is started with both its outputs on pipes, and one loop
// reads them while keeping the program's events going. Only after the child has been reaped are
// cancelling, the time limit, its exit status and its output judged, in that order.
constexpr int kPollIntervalMs = 50;
constexpr int64_t kTimeLimitSeconds = 120;
// A token from an OAuth helper is long, but no password needs more.
constexpr size_t kOutputLimit = 16384;
constexpr int kExecFailed = 127;

// Logs the complete lines in pending and keeps an unfinished one for the next chunk: "a\nb" logs
// "a" and leaves "b". With flush, the rest is logged too.
void LogErrorLines(std::string& pending, bool flush) {
  for (;;) {
    size_t end = pending.find('\n');
    if (end == std::string::npos) {
      if (flush && !pending.empty()) {
        WriteLog(kLogLoginResult, FormatString(popstr::PasswordCommandLog, pending));
        pending.clear();
      }
      return;
    }
    std::string line = pending.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    WriteLog(kLogLoginResult, FormatString(popstr::PasswordCommandLog, line));
    pending.erase(0, end + 1);
  }
}

PasswordCommandResult Fail(const std::string& command, const std::string& reason) {
  ErrorDialog(popstr::PasswordCommandFailed, command, reason);
  return {};
}

}  // namespace

std::optional<std::vector<std::string>> SplitCommandWords(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  // Tells an empty quoted word from no word at all: '' sets it and yields an empty argument, while
  // repeated blanks yield none.
  bool inWord = false;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      size_t end = command.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      word.append(command.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= command.size()) return std::nullopt;
        if (command[i] == '"') break;
        if (command[i] == '\\' && i + 1 < command.size() && (command[i + 1] == '"' || command[i + 1] == '\\')) ++i;
        word.push_back(command[i]);
      }
    } else if (c == '\\' && i + 1 < command.size()) {
      word.push_back(command[++i]);
    } else {
      // A backslash that ends the command line also lands here and is kept as it is.
      word.push_back(c);
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

PasswordCommandResult RunPasswordCommand(const std::string& command) {
  std::optional<std::vector<std::string>> words = SplitCommandWords(command);
  if (!words || words->empty()) return Fail(command, "the command line cannot be read");
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return Fail(command, std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return Fail(command, std::strerror(errno));
  }
  std::vector<char*> argv;
  // The pointers refer into words, which must stay unchanged until the child has called execvp.
  for (std::string& word : *words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execvp(argv[0], argv.data());
    // Descriptor 2 is already the error pipe, so the parent logs this reason.
    const char* why = std::strerror(errno);
    (void)!::write(2, why, std::strlen(why));
    ::_exit(kExecFailed);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return Fail(command, std::strerror(errno));
  }
  std::string output, errors;
  bool cancelled = false, overdue = false;
  int64_t deadline = CurrentHost().Now() + kTimeLimitSeconds;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // Counts the pipes still open. The loop ends at end of file on both, which needs the parent's
  // own write ends closed above.
  int open = 2;
  while (open > 0) {
    if (CurrentHost().PumpEvents()) {
      cancelled = true;
      break;
    }
    if (CurrentHost().Now() > deadline) {
      overdue = true;
      break;
    }
    if (::poll(fds, 2, kPollIntervalMs) < 0 && errno != EINTR) break;
    for (pollfd& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char chunk[4096];
      ssize_t n = ::read(p.fd, chunk, sizeof chunk);
      if (n <= 0) {
        ::close(p.fd);
        // poll ignores a negative descriptor, so the other pipe can go on alone.
        p.fd = -1;
        --open;
        continue;
      }
      if (&p == &fds[0]) {
        // Output past the limit is still read but dropped, so the command does not block on a full
        // pipe. The size is tested before appending, so the last chunk may go past the limit.
        if (output.size() < kOutputLimit) output.append(chunk, size_t(n));
      } else {
        errors.append(chunk, size_t(n));
        LogErrorLines(errors, false);
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  // The kill must come before the wait below, which would otherwise last as long as the command
  // does.
  if (cancelled || overdue) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  LogErrorLines(errors, true);
  if (cancelled) return {PasswordCommandResult::Kind::Cancelled, {}};
  if (overdue) return Fail(command, "it did not finish within " + std::to_string(kTimeLimitSeconds) + " seconds");
  if (WIFSIGNALED(status)) return Fail(command, "it was stopped by signal " + std::to_string(WTERMSIG(status)));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return Fail(command, "it exited with status " + std::to_string(WEXITSTATUS(status)));
  // Without a line end, find gives npos and the whole output is taken.
  std::string password = output.substr(0, output.find('\n'));
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) return Fail(command, "it printed no password");
  return {PasswordCommandResult::Kind::Ok, password};
}

}  // namespace tessel
