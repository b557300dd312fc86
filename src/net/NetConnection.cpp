// SPDX-License-Identifier: MIT
#include "net/NetConnection.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "app/Dialogs.h"
#include "app/Host.h"
#include "app/Progress.h"
#include "file/Log.h"
#include "net/NetStrings.h"
#include "net/SocketConnection.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// The newest connection is the current one; a session that opens a second connection while another one is
// open (sending during a mail check) gets the first one back as current when it destroys its own.
std::vector<NetConnection*> gConnections;
std::string gLastTls;
std::function<std::unique_ptr<NetConnection>()> gFactory;

constexpr int kMinBufferSize = 16;
// Received data is scanned for line ends a block at a time; a large block keeps the reads few.
constexpr int kReceiveBufferSize = 65536;
// Below this much room a line is cut: one more byte and the terminating NUL must still fit.
constexpr int kLineReserve = 3;
// Internal error value of a look-up that returned nothing: the connection's last error is reported instead.
constexpr int kLookupGaveNothing = -5;

}  // namespace

NetConnection::NetConnection(int bufferSize) {
  if (bufferSize < 0) bufferSize = std::max<int>(GetIniShort(setting::NetworkBufferSize), kReceiveBufferSize);
  buffer_.resize(size_t(std::max(bufferSize, kMinBufferSize)));
  timeOut_ = GetIniLong(setting::NetworkOpenTimeout);
  gConnections.push_back(this);
  SetConnectionOpen(true);
}

NetConnection::~NetConnection() {
  std::erase(gConnections, this);
  SetConnectionOpen(!gConnections.empty());
}

void NetConnection::SetLinger(int) {}

int NetConnection::Handshake(const TlsOptions&) {
  broken_ = true;
  ErrorDialog(netstr::TlsUnavailable);
  return kNetFailed;
}

int NetConnection::StartTls(const TlsOptions& options) {
  if (broken_) return kNetFailed;
  // Whatever came before the handshake was not protected by it: a man in the middle could have queued
  // answers to commands not yet sent.
  cursor_ = 0;
  count_ = 0;
  out_.clear();
  int result = Handshake(options);
  if (result == kNetOk) secure_ = true;
  BeginExchange();
  return result;
}

// The overall deadline is real time: it guards against a server that drips, whatever clock the host keeps.
static int64_t SteadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void NetConnection::BeginExchange() {
  exchangeStart_ = SteadySeconds();
  exchangeDeadline_ = exchangeStart_ + int64_t(kExchangeTimeouts) * std::max(timeOut_, 1);
  exchangeBytes_ = 0;
}

bool NetConnection::WithinExchange(int n) {
  if (exchangeDeadline_ == 0) return true;
  if (n > 0) {
    exchangeBytes_ += size_t(n);
    // A server that sends at a fair rate earns more time, so a big message is never cut off.
    if (exchangeBytes_ >= kExchangeCredit) {
      exchangeDeadline_ += std::max(timeOut_, 1) * int64_t(exchangeBytes_ / kExchangeCredit);
      exchangeBytes_ %= kExchangeCredit;
    }
  }
  if (SteadySeconds() <= exchangeDeadline_) return true;
  exchangeDeadline_ = 0;
  ReportServerFault(FormatString(netstr::ReplyTooSlow, peer_, int(SteadySeconds() - exchangeStart_),
                                 static_cast<unsigned long>(exchangeBytes_)));
  return false;
}

int NetConnection::ReportLongReply(std::string_view what, int lines, size_t bytes) {
  return ReportServerFault(FormatString(netstr::ReplyTooLong, peer_.empty() ? std::string("?") : peer_, lines,
                                        int(std::min<size_t>(bytes, INT32_MAX)), std::string(what)));
}

int NetConnection::ReportServerFault(std::string_view text) {
  broken_ = true;
  ErrorDialog(netstr::AsItIs, std::string(text));
  return kNetFailed;
}

void NetConnection::ResetBuffer() {
  cursor_ = 0;
  count_ = 0;
  out_.clear();
}

void NetConnection::SetReceived(int n) {
  count_ = n;
  cursor_ = 0;
  buffer_[size_t(n)] = '\0';
}

int NetConnection::Refill() {
  if (count_ > 0) return 1;
  int filled = FillBuffer();
  return filled > 0 ? filled : Ended(filled);
}

int NetConnection::Ended(int filled) {
  // A peer that closed takes no more commands: later writes fail at once instead of into a dead socket.
  if (filled == 0) broken_ = true;
  return filled;
}

void NetConnection::Consume(size_t n) {
  cursor_ += n;
  count_ -= int(n);
}

int NetConnection::GetLine(char* line, int size) {
  if (int waiting = Refill(); waiting <= 0) return waiting;
  if (UserInterrupted()) {
    cancelled_ = true;
    return kNetFailed;
  }
  // At most this many bytes are kept before a line is cut; a line end found within them always fits.
  const int limit = size - 2;
  int n = 0;
  while (limit - n > 0) {
    if (int waiting = Refill(); waiting <= 0) return waiting;
    const char* at = buffer_.data() + cursor_;
    const size_t scan = std::min(size_t(count_), size_t(limit - n));
    const char* end = static_cast<const char*>(std::memchr(at, '\n', scan));
    const size_t take = end ? size_t(end - at) : scan;
    std::memcpy(line + n, at, take);
    n += int(take);
    Consume(take);
    if (!end) continue;
    Consume(1);
    // A bare line feed becomes CR LF, so every protocol sees the same line ends.
    if (n == 0 || line[n - 1] != '\r') line[n++] = '\r';
    line[n++] = '\n';
    line[n] = '\0';
    WriteLog(kLogReceived, line, n);
    return n;
  }
  // The line does not fit: keep one more byte after the counted ones and throw the rest of the line away.
  if (int waiting = Refill(); waiting <= 0) return waiting;
  const char c = buffer_[cursor_];
  Consume(1);
  line[n] = c;
  line[n + 1] = '\0';
  for (bool ended = c == '\n'; !ended;) {
    if (int waiting = Refill(); waiting <= 0) return waiting;
    const char* at = buffer_.data() + cursor_;
    const char* end = static_cast<const char*>(std::memchr(at, '\n', size_t(count_)));
    ended = end != nullptr;
    Consume(end ? size_t(end - at) + 1 : size_t(count_));
  }
  WriteLog(kLogReceived, line, n);
  return n;
}

int NetConnection::GetLine(std::string& line, int size) {
  std::string buffer(size_t(std::max(size, kLineReserve)), '\0');
  int n = GetLine(buffer.data(), int(buffer.size()));
  line.assign(buffer.data(), n > 0 ? size_t(n) : 0);
  return n;
}

int NetConnection::GetLinePart(char* line, int size) {
  if (int waiting = Refill(); waiting <= 0) return waiting;
  if (UserInterrupted()) {
    cancelled_ = true;
    return kNetFailed;
  }
  int n = 0;
  while (n < size - 1) {
    if (count_ == 0) {
      int filled = FillBuffer();
      // What arrived before the peer closed is handed out; the next call returns the close.
      if (filled == 0 && n > 0) break;
      if (filled <= 0) return Ended(filled);
    }
    const char* at = buffer_.data() + cursor_;
    const size_t scan = std::min(size_t(count_), size_t(size - 1 - n));
    const char* end = static_cast<const char*>(std::memchr(at, '\n', scan));
    const size_t take = end ? size_t(end - at) : scan;
    std::memcpy(line + n, at, take);
    n += int(take);
    Consume(take);
    if (!end) continue;
    const bool afterCr = n > 0 ? line[n - 1] == '\r' : lastPieceEndedWithCr_;
    // The CR LF must come whole; without room for both, the line end starts the next piece.
    if (!afterCr && n + 2 > size - 1) break;
    Consume(1);
    if (!afterCr) line[n++] = '\r';
    line[n++] = '\n';
    break;
  }
  line[n] = '\0';
  lastPieceEndedWithCr_ = n > 0 && line[n - 1] == '\r';
  WriteLog(kLogReceived, line, n);
  return n;
}

int NetConnection::Put(std::string_view text) {
  if (text.data() == nullptr) return kNetSent;
  WriteLog(kLogSent, text);
  if (UserInterrupted()) {
    cancelled_ = true;
    return kNetFailed;
  }
  while (!text.empty()) {
    if (out_.size() >= buffer_.size() && SendBuffer() < 0) return kNetFailed;
    size_t take = std::min(text.size(), buffer_.size() - out_.size());
    out_.append(text.substr(0, take));
    text.remove_prefix(take);
  }
  return kNetSent;
}

int NetConnection::Flush() { return SendBuffer(); }

void NetConnection::StartTimer() {
  timedOut_ = false;
  deadline_ = CurrentHost().Now() + timeOut_;
}

void NetConnection::StopTimer() { deadline_ = 0; }

bool NetConnection::DeadlinePassed() {
  if (deadline_ == 0 || CurrentHost().Now() <= deadline_) return false;
  timedOut_ = true;
  return true;
}

int NetConnection::CheckEvents(bool wait) {
  for (;;) {
    if (CurrentHost().PumpEvents()) {
      cancelled_ = true;
      return kNetCancelled;
    }
    if (!wait) return kNetOk;
    if (DeadlinePassed()) return kNetFailed;
  }
}

int NetConnection::ReportNetError(std::string_view text, int error) {
  if (cancelled_) return kNetCancelled;
  if (timedOut_)
    error = kNetErrorTimedOut;
  else if (error == 0 || error == kLookupGaveNothing)
    error = lastError_;
  if (peer_.empty())
    ErrorDialog(netstr::ErrorWithCause, std::string(text), NetErrorCause(error), error);
  else
    ErrorDialog(netstr::ErrorWithCauseAndPeer, std::string(text), NetErrorCause(error), error, peer_);
  return kNetFailed;
}

NetConnection* CurrentConnection() { return gConnections.empty() ? nullptr : gConnections.back(); }

void RestoreCurrentConnection(NetConnection* connection) {
  auto found = std::find(gConnections.begin(), gConnections.end(), connection);
  if (found == gConnections.end()) return;
  gConnections.erase(found);
  gConnections.push_back(connection);
  SetConnectionOpen(true);
}

std::unique_ptr<NetConnection> CreateNetConnection() {
  if (GetIniShort(setting::Offline)) {
    ErrorDialog(netstr::Offline);
    return nullptr;
  }
  ProgressSetMessage(LoadString(netstr::Establishing));
  if (!GetIniShort(setting::UseWinSock)) return nullptr;
  if (gFactory) return gFactory();
  return std::make_unique<SocketConnection>(-1);
}

void SetNetConnectionFactory(std::function<std::unique_ptr<NetConnection>()> factory) {
  gFactory = std::move(factory);
}

std::string NetErrorCause(int error) {
  constexpr int kSocketFirst = 10000, kResolverFirst = 11000, kBlock = 100;
  if (error >= kSocketFirst && error < kSocketFirst + kBlock)
    return std::string(LoadString(netstr::SocketCauseBase + error - kSocketFirst));
  if (error >= kResolverFirst && error < kResolverFirst + kBlock)
    return std::string(LoadString(netstr::ResolverCauseBase + error - kResolverFirst));
  return {};
}

std::string LastTlsDescription() { return gLastTls; }

void NoteTlsDescription(std::string description) { gLastTls = std::move(description); }

}  // namespace tessel
