// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "net/NetConnection.h"

namespace tessel {

/// The TLS layer of one socket (OpenSSL): the handshake, reading and writing on a non-blocking socket, and the
/// check of the server's certificate. The caller waits for the socket when a step asks for it.
class TlsSession {
 public:
  /// What a step needs before it can go on.
  enum class Io { Done, WantRead, WantWrite, Closed, Failed };

  /// The outcome of the certificate check.
  struct Verdict {
    bool trusted = false;
    std::string reason;       ///< why it is not trusted
    std::string fingerprint;  ///< SHA-256 of the server's certificate, "AB:CD:..."
  };

  /// A session over the connected socket fd; nullptr with error set when OpenSSL refused the settings
  /// (an unreadable CA file, say).
  static std::unique_ptr<TlsSession> Create(int fd, const TlsOptions& options, std::string& error);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  /// One step of the handshake.
  Io Handshake();
  /// Checks the certificate the handshake brought: the pinned fingerprint when one is set, else the chain
  /// against the trusted certificates and the host name.
  Verdict Verify() const;
  /// Reads up to size bytes, every record already received and not just the first; got receives the count
  /// when Done.
  Io Read(char* buffer, size_t size, size_t& got);
  /// True when bytes taken from the socket wait inside the session (a whole record, or the start of one).
  bool Pending() const;
  /// Writes up to size bytes; sent receives the count when Done.
  Io Write(const char* buffer, size_t size, size_t& sent);
  /// Sends the close notice (once, without waiting for the answer).
  void Shutdown();
  /// The version and the cipher, as "TLSv1.3 TLS_AES_256_GCM_SHA384".
  std::string Description() const;
  /// The reason of the last failed step, for the user.
  const std::string& LastError() const { return lastError_; }

  /// "AB:CD:..." for the pin's comparison: upper-case hex pairs; empty when text is no SHA-256 fingerprint.
  static std::string NormalizeFingerprint(const std::string& text);

 private:
  TlsSession() = default;
  Io Result(int returned, size_t* count);

  struct Handles;
  std::unique_ptr<Handles> handles_;
  std::string pin_;
  std::string lastError_;
};

}  // namespace tessel
