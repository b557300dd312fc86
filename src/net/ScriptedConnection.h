// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/NetConnection.h"

namespace tessel {

/// One turn of a scripted conversation.
struct ScriptTurn {
  enum class Kind { Server, Client, Close, Error, Cancel };
  Kind kind = Kind::Server;
  std::string text;  ///< bytes the server sends, or the bytes the client must send
  int error = 0;     ///< cause-table number for Kind::Error
};

/// A line the server sends; CR LF is appended.
ScriptTurn S(std::string_view line);
/// Bytes the server sends exactly as given.
ScriptTurn SRaw(std::string_view bytes);
/// A line the client must send; CR LF is appended.
ScriptTurn C(std::string_view line);
/// The server closes the connection: the next read returns 0.
ScriptTurn SClose();
/// The next read fails with this cause-table number, as a socket error would.
ScriptTurn SError(int error);
/// The user presses Escape during the next read.
ScriptTurn SCancel();

/// What a scripted connection saw, kept beyond its life (protocols destroy their connection at the end).
struct ScriptLog {
  std::string sent;
  std::vector<std::string> problems;
  std::string host;
  std::string service;
  int port = 0;
  int opens = 0;
  int closes = 0;
};

/// An in-memory connection that plays the server's side of a conversation and checks the client's side.
/// Server turns are handed out only after every client turn before them was sent, in order, so a test
/// reads as the transcript of the exchange.
class ScriptedConnection : public NetConnection {
 public:
  /// log, when given, receives what the connection saw when it is destroyed.
  explicit ScriptedConnection(std::vector<ScriptTurn> script, int bufferSize = -1, ScriptLog* log = nullptr);
  ~ScriptedConnection() override;

  int Open(std::string_view host, std::string_view service, int defaultPort, bool quiet) override;
  int Close() override;
  int Write(std::string_view text, bool logIt = true) override;

  /// Everything the client sent, in order.
  const std::string& Sent() const { return sent_; }
  /// The differences between the script and the client's behaviour, including client turns never sent;
  /// empty when the client kept to the script.
  std::vector<std::string> Problems();

  std::string openedHost;
  std::string openedService;
  int openedPort = 0;
  int opens = 0;
  int closes = 0;

 protected:
  int FillBuffer() override;
  int SendBuffer() override;

 private:
  int Send(std::string_view bytes);
  void MatchClientTurns(bool final);

  std::vector<ScriptTurn> script_;
  size_t next_ = 0;
  std::string sent_;
  std::string unmatched_;
  std::vector<std::string> problems_;
  ScriptLog* log_ = nullptr;
};

}  // namespace tessel
