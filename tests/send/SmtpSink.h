// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace tessel::test {

/// The Debian interpreter that has the aiosmtpd module (another python3 may come first on PATH).
inline constexpr const char* kDebianPython = "/usr/bin/python3";

/// True when aiosmtpd can run here.
inline bool HaveAiosmtpd() {
  return std::system("/usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1") == 0;
}

/// One message as the sink received it and Python's email package read it.
struct ReceivedMessage {
  std::string mailFrom;
  std::vector<std::string> rcptTo;
  std::string raw;
  std::vector<std::string> headers;  ///< top-level header names in order
  struct Part {
    std::string type, charset, encoding, filename, data;
  };
  std::vector<Part> parts;
};

/// A Python server script of this folder, started on a free loopback port; it stops when its standard input
/// closes (at destruction).
class LoopbackPythonServer {
 public:
  LoopbackPythonServer(const std::string& script, const std::string& argument) {
    int toChild[2], fromChild[2];
    // Close-on-exec, so that a later child cannot hold this server's standard input open.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    const std::string path = std::string(TESSEL_SOURCE_DIR) + "/tests/send/" + script;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      execl(kDebianPython, kDebianPython, path.c_str(), argument.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    stdin_ = toChild[1];
    std::string line;
    char c;
    while (read(fromChild[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fromChild[0]);
    port_ = std::atoi(line.c_str());
  }
  ~LoopbackPythonServer() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  LoopbackPythonServer(const LoopbackPythonServer&) = delete;
  LoopbackPythonServer& operator=(const LoopbackPythonServer&) = delete;

  /// The port, 0 when the server did not start.
  int Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

/// A real SMTP server (aiosmtpd) on a free loopback port that stores what it receives; stopped at destruction.
class SmtpSink {
 public:
  SmtpSink() : server_("smtp_sink.py", dir_.path()) {}

  int Port() const { return server_.Port(); }
  const std::string& Directory() const { return dir_.path(); }

  /// Every message received so far, in order, each read by the checker script.
  std::vector<ReceivedMessage> Messages() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      if (entry.path().extension() == ".eml") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    std::vector<ReceivedMessage> messages;
    for (const std::string& name : names) messages.push_back(Read(dir_.File(name)));
    return messages;
  }

 private:
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  ReceivedMessage Read(const std::string& base) const {
    ReceivedMessage message;
    std::istringstream envelope(Slurp(base + ".env"));
    for (std::string line; std::getline(envelope, line);) {
      if (line.rfind("from ", 0) == 0) message.mailFrom = line.substr(5);
      if (line.rfind("rcpt ", 0) == 0) message.rcptTo.push_back(line.substr(5));
    }
    message.raw = Slurp(base + ".eml");
    const std::string out = base + ".check";
    std::filesystem::create_directories(out);
    const std::string command = std::string(kDebianPython) + " " + TESSEL_SOURCE_DIR +
                                "/tests/send/check_message.py " + base + ".eml " + out + " > " + out + "/facts";
    if (std::system(command.c_str()) != 0) return message;
    std::istringstream facts(Slurp(out + "/facts"));
    for (std::string line; std::getline(facts, line);) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind == "header") {
        std::string name;
        words >> name;
        message.headers.push_back(name);
      } else if (kind == "part") {
        ReceivedMessage::Part part;
        words >> part.type >> part.charset >> part.encoding >> part.filename;
        message.parts.push_back(part);
      } else if (kind == "data" && !message.parts.empty()) {
        message.parts.back().data = Slurp(line.substr(5));
      }
    }
    return message;
  }

  TempDir dir_;
  LoopbackPythonServer server_;
};

}  // namespace tessel::test
