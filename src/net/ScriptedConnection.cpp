// SPDX-License-Identifier: MIT
#include "net/ScriptedConnection.h"

#include <algorithm>
#include <cstring>

#include "file/Log.h"
#include "net/NetStrings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Plays the server's side of a scripted conversation in memory and records where the client
// departs from it. One index, next_, walks through the turns: sent bytes collect in unmatched_ and
// are settled against the Client turns found there, while FillBuffer hands out Server turns or
// acts out a close, an error or a cancel. Problems settles what is left, and the destructor copies
// the outcome to the log if there is one.
constexpr std::string_view kCrLf = "\r\n";

// Keeps the line feed, so erasing as many bytes from unmatched_ leaves the next line at its front.
// Text without a line feed is returned whole.
std::string FirstLine(std::string_view text) {
  size_t end = text.find('\n');
  return std::string(text.substr(0, end == std::string_view::npos ? text.size() : end + 1));
}

}  // namespace

ScriptTurn S(std::string_view line) { return {ScriptTurn::Kind::Server, std::string(line) + std::string(kCrLf)}; }
ScriptTurn SRaw(std::string_view bytes) { return {ScriptTurn::Kind::Server, std::string(bytes)}; }
ScriptTurn C(std::string_view line) { return {ScriptTurn::Kind::Client, std::string(line) + std::string(kCrLf)}; }
ScriptTurn SClose() { return {ScriptTurn::Kind::Close, {}}; }
ScriptTurn SError(int error) { return {ScriptTurn::Kind::Error, {}, error}; }
ScriptTurn SCancel() { return {ScriptTurn::Kind::Cancel, {}}; }

ScriptedConnection::ScriptedConnection(std::vector<ScriptTurn> script, int bufferSize, ScriptLog* log)
    : NetConnection(bufferSize), script_(std::move(script)), log_(log) {}

ScriptedConnection::~ScriptedConnection() {
  // The log is written only here, so it must outlive the connection.
  if (!log_) return;
  log_->sent = sent_;
  log_->problems = Problems();
  log_->host = openedHost;
  log_->service = openedService;
  log_->port = openedPort;
  log_->opens = opens;
  log_->closes = closes;
}

int ScriptedConnection::Open(std::string_view host, std::string_view service, int defaultPort, bool) {
  openedHost = host;
  openedService = service;
  openedPort = defaultPort;
  ++opens;
  // next_ stays where it is: a connection opened again goes on with the rest of the same script.
  broken_ = cancelled_ = timedOut_ = false;
  ResetBuffer();
  return kNetOk;
}

int ScriptedConnection::Close() {
  ++closes;
  return kNetOk;
}

// Settles the Client turns at next_ and stops at the first turn of another kind. With final set,
// no more bytes are expected, so a turn still waiting for its text is recorded as never sent.
void ScriptedConnection::MatchClientTurns(bool final) {
  while (next_ < script_.size() && script_[next_].kind == ScriptTurn::Kind::Client) {
    const std::string& expected = script_[next_].text;
    // Too few bytes and no line end may be the start of the expected line: "QU" waits for
    // "QUIT\r\n", while "NO\r\n" is a finished line and is compared at once.
    if (unmatched_.size() < expected.size() && unmatched_.find('\n') == std::string::npos) {
      if (!final) return;
      problems_.push_back("never sent: " + expected);
      ++next_;
      continue;
    }
    if (unmatched_.compare(0, expected.size(), expected) == 0) {
      unmatched_.erase(0, expected.size());
    } else {
      // Only one line is dropped for a mismatch, so the following turns are compared with the
      // following lines.
      std::string actual = FirstLine(unmatched_);
      problems_.push_back("expected: " + expected + "   sent: " + actual);
      unmatched_.erase(0, actual.size());
    }
    ++next_;
  }
}

int ScriptedConnection::Send(std::string_view bytes) {
  if (broken_) return kNetFailed;
  sent_.append(bytes);
  unmatched_.append(bytes);
  MatchClientTurns(false);
  return kNetSent;
}

int ScriptedConnection::Write(std::string_view text, bool logIt) {
  if (text.data() == nullptr) return kNetSent;
  if (logIt) WriteLog(kLogSent, text);
  return Send(text);
}

int ScriptedConnection::SendBuffer() {
  int result = out_.empty() ? kNetSent : Send(out_);
  out_.clear();
  return result;
}

int ScriptedConnection::FillBuffer() {
  if (broken_ || cancelled_) return kNetFailed;
  MatchClientTurns(false);
  if (next_ < script_.size() && script_[next_].kind == ScriptTurn::Kind::Client) {
    problems_.push_back("read while the client still had to send: " + script_[next_].text);
    // A real server would go on waiting for the client here, so the read ends as a time-out and
    // later reads and sends fail.
    broken_ = true;
    return ReportNetError(LoadString(netstr::ErrorReading), kNetErrorTimedOut);
  }
  if (next_ >= script_.size()) return 0;
  ScriptTurn& turn = script_[next_];
  switch (turn.kind) {
    case ScriptTurn::Kind::Close:
      ++next_;
      return 0;
    case ScriptTurn::Kind::Error:
      ++next_;
      broken_ = true;
      return ReportNetError(LoadString(netstr::ErrorReading), turn.error);
    case ScriptTurn::Kind::Cancel:
      ++next_;
      cancelled_ = true;
      // cancelled_ alone would stop only reads; Send looks at broken_.
      broken_ = true;
      return kNetCancelled;
    default:
      break;
  }
  // A turn longer than the room is spread over several reads: a buffer of 5 takes "+OK\r" from
  // "+OK\r\n", and the next read gets "\n".
  size_t room = buffer_.size() - 1;
  size_t n = std::min(room, turn.text.size());
  std::memcpy(buffer_.data(), turn.text.data(), n);
  turn.text.erase(0, n);
  if (turn.text.empty()) ++next_;
  SetReceived(int(n));
  return int(n);
}

std::vector<std::string> ScriptedConnection::Problems() {
  MatchClientTurns(true);
  // The leftovers below go into a copy, so a second call, such as the destructor's, does not list
  // them twice.
  std::vector<std::string> problems = problems_;
  if (!unmatched_.empty()) problems.push_back("sent beyond the script: " + unmatched_);
  for (size_t i = next_; i < script_.size(); ++i)
    if (script_[i].kind == ScriptTurn::Kind::Server) problems.push_back("never read: " + script_[i].text);
  return problems;
}

}  // namespace tessel
