// SPDX-License-Identifier: MIT
#pragma once

// Runs the built tessel-cli for end-to-end tests: arguments, standard input and environment in; exit status,
// standard output and standard error out. Each test gets its own mail directory.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace tessel::test {

/// What one run of tessel-cli gave.
struct CliResult {
  int status = -1;  ///< exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

/// Environment changes for a run: a value sets the variable, nullopt removes it.
using CliEnvironment = std::map<std::string, std::optional<std::string>>;

/// In a forked child: the environment of this process less "TESSEL", with env applied, then program with args.
/// Never returns.
[[noreturn]] inline void ExecChild(const std::string& program, const std::vector<std::string>& args,
                                   const CliEnvironment& env) {
  ::unsetenv("TESSEL");
  for (const auto& [name, value] : env) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

/// Runs program with args, feeding input on standard input. The child's environment is this process's with
/// "TESSEL" removed, then env applied.
inline CliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& input = "", const CliEnvironment& env = {}) {
  // A program that exits without reading all its input must not take the test down with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    ExecChild(program, args, env);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  CliResult result;
  std::size_t written = 0;
  int inFd = in[1];
  if (input.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  int openOutputs = 2;
  while (openOutputs > 0 || inFd >= 0) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --openOutputs;
      }
    }
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(inFd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n <= 0 || written == input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

/// Runs program with args on a new pseudo-terminal that is its standard input, output and error, as a user at a
/// terminal runs it; out receives everything it wrote there (line ends as the terminal gives them, CR LF).
inline CliResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                               const CliEnvironment& env = {}) {
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return {};
  if (pid == 0) {
    ExecChild(program, args, env);
  }
  CliResult result;
  for (;;) {
    char buffer[4096];
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      result.out.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has closed its side
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

/// A fixture with a fresh mail directory; Cli runs tessel-cli with "--dir" set to it.
class CliFixture : public ::testing::Test {
 protected:
  /// The built program.
  static std::string Program() { return TESSEL_CLI; }

  /// Runs tessel-cli with "--dir Dir()" before args. HOME and XDG_DATA_HOME point into the test's directory, so that
  /// no run ever touches the real user's files.
  CliResult Cli(const std::vector<std::string>& args, const std::string& input = "", CliEnvironment env = {}) {
    std::vector<std::string> all = {"--dir", Dir()};
    all.insert(all.end(), args.begin(), args.end());
    return RunBare(all, input, std::move(env));
  }
  /// Runs tessel-cli with exactly these arguments (and the same protected HOME).
  CliResult RunBare(const std::vector<std::string>& args, const std::string& input = "", CliEnvironment env = {},
                    const std::string& program = "") {
    env.emplace("HOME", home_.path());
    env.emplace("XDG_DATA_HOME", std::nullopt);
    return RunProgram(program.empty() ? Program() : program, args, input, env);
  }

  /// Runs tessel-cli with "--dir Dir()" before args on a terminal of its own (RunOnTerminal), with the same HOME.
  CliResult TerminalCli(const std::vector<std::string>& args, CliEnvironment env = {}) {
    std::vector<std::string> all = {"--dir", Dir()};
    all.insert(all.end(), args.begin(), args.end());
    env.emplace("HOME", home_.path());
    env.emplace("XDG_DATA_HOME", std::nullopt);
    return RunOnTerminal(Program(), all, env);
  }

  /// The mail directory, ending with "/".
  const std::string& Dir() const { return dir_.path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  /// The HOME of the runs, ending with "/".
  const std::string& Home() const { return home_.path(); }

  static void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  /// Permission bits of a path; -1 when it does not exist.
  static int Mode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
  }

  /// A copy of the program in a directory of its own, so that a test can put files beside it (the program's
  /// directory is found from the program file itself).
  std::string ProgramCopy() {
    std::string copy = programDir_.File("tessel-cli");
    std::filesystem::copy_file(Program(), copy, std::filesystem::copy_options::overwrite_existing);
    ::chmod(copy.c_str(), 0755);
    return copy;
  }
  const std::string& ProgramDir() const { return programDir_.path(); }

 private:
  TempDir dir_;
  TempDir home_;
  TempDir programDir_;
};

}  // namespace tessel::test
