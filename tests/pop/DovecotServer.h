// SPDX-License-Identifier: MIT
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace tessel::test {

/// A real POP3 server for the tests: Dovecot in the foreground on a loopback port, with a configuration, a
/// password file and a maildir of its own in a temporary directory. One user, "joe", password "hunter2" (kept
/// in the {PLAIN} scheme so that APOP works).
class DovecotServer {
 public:
  static constexpr const char* kProgram = "/usr/sbin/dovecot";
  static constexpr const char* kUser = "joe";
  static constexpr const char* kPassword = "hunter2";

  /// Why no server can run here, or empty when one can.
  static std::string Unavailable() {
    if (::access(kProgram, X_OK) != 0) return "dovecot is not installed (Debian package dovecot-pop3d)";
    if (::geteuid() != 0) return "dovecot needs root to serve a mail user of its own";
    if (!::getpwnam("dovecot")) return "the dovecot system account is missing";
    return {};
  }

  /// A server of clear text only, or, with a certificate and its key, one that requires TLS: STLS on port(),
  /// TLS from the start on tlsPort().
  explicit DovecotServer(const std::string& cert = {}, const std::string& key = {}) : cert_(cert), key_(key) {
    root_ = dir_.path();
    ::chmod(root_.c_str(), 0755);
    port_ = FreePort();
    if (!cert_.empty()) tlsPort_ = FreePort();
    std::filesystem::create_directories(root_ + "run");
    std::filesystem::create_directories(root_ + "state");
    for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directories(Maildir() + sub);
    Write(root_ + "passwd", std::string(kUser) + ":{PLAIN}" + kPassword + "\n");
    Write(root_ + "dovecot.conf", Config());
    OwnMaildir();
  }

  ~DovecotServer() { Stop(); }
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  /// Gives the user another password (bytes as the password file holds them); before Start.
  void SetPassword(const std::string& password) {
    Write(root_ + "passwd", std::string(kUser) + ":{PLAIN}" + password + "\n");
  }

  /// Starts the server and waits until it accepts connections; false when it did not come up.
  bool Start() {
    pid_ = ::fork();
    if (pid_ == 0) {
      std::string log = root_ + "stdout.log";
      std::freopen(log.c_str(), "w", stdout);
      std::freopen(log.c_str(), "a", stderr);
      std::string conf = root_ + "dovecot.conf";
      ::execl(kProgram, kProgram, "-F", "-c", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (Accepting()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  int port() const { return port_; }
  /// The port of TLS from the start; 0 without a certificate.
  int tlsPort() const { return tlsPort_; }
  std::string Maildir() const { return root_ + "mail/" + kUser + "/Maildir/"; }

  /// Puts a message (LF or CR LF line ends) into the maildir as a new message; names keep the order.
  void AddMessage(const std::string& text) {
    char name[32];
    std::snprintf(name, sizeof name, "%06d.msg", ++messages_);
    std::string path = Maildir() + "new/" + name;
    Write(path, text);
    OwnMaildir();
  }

  /// Messages still on the server.
  int MessagesLeft() const {
    int count = 0;
    for (const char* sub : {"cur", "new"})
      for (const auto& entry : std::filesystem::directory_iterator(Maildir() + sub)) count += entry.is_regular_file();
    return count;
  }

 private:
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }

  static int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
  }

  bool Accepting() const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  // The mail user must own its maildir: Dovecot serves no user with uid 0.
  void OwnMaildir() const {
    const passwd* pw = ::getpwnam("dovecot");
    if (!pw) return;
    std::string mail = root_ + "mail";
    ::chown(mail.c_str(), pw->pw_uid, pw->pw_gid);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mail))
      ::chown(entry.path().c_str(), pw->pw_uid, pw->pw_gid);
  }

  std::string Config() const {
    std::string r = root_;
    return "base_dir = " + r + "run\n"
           "state_dir = " + r + "state\n"
           "log_path = " + r + "dovecot.log\n"
           "protocols = pop3\n"
           "listen = 127.0.0.1\n"
           + TlsConfig() +
           "auth_mechanisms = plain apop\n"
           "auth_failure_delay = 0\n"
           "first_valid_uid = 1\n"
           "mail_location = maildir:" + r + "mail/%u/Maildir\n"
           "default_internal_user = dovecot\n"
           "default_login_user = dovenull\n"
           "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + r + "passwd\n}\n"
           "userdb {\n  driver = static\n  args = uid=dovecot gid=dovecot home=" + r + "mail/%u\n}\n"
           "service pop3-login {\n  inet_listener pop3 {\n    port = " + std::to_string(port_) + "\n  }\n" +
           (tlsPort_ ? "  inet_listener pop3s {\n    port = " + std::to_string(tlsPort_) + "\n    ssl = yes\n  }\n" : "") +
           "}\n"
           "pop3_uidl_format = %08Xu%08Xv\n";
  }

  std::string TlsConfig() const {
    if (cert_.empty()) return "ssl = no\ndisable_plaintext_auth = no\n";
    return "ssl = required\nssl_cert = <" + cert_ + "\nssl_key = <" + key_ + "\nssl_min_protocol = TLSv1.2\n";
  }

  TempDir dir_;
  std::string cert_, key_;
  std::string root_;
  int port_ = 0;
  int tlsPort_ = 0;
  pid_t pid_ = -1;
  int messages_ = 0;
};

}  // namespace tessel::test
