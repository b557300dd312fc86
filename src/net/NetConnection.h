// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/ReplyLimit.h"

namespace tessel {

/// Results of the connection operations: 0 or more is success.
inline constexpr int kNetOk = 0;
/// The operation failed and the user has already been told.
inline constexpr int kNetFailed = -1;
/// The user pressed Escape or Stop; nothing is shown.
inline constexpr int kNetCancelled = -2;
/// Success of `Write`, `Put`, `Flush` and `SendBuffer`.
inline constexpr int kNetSent = 1;

/// Socket error numbers of the cause table that the code itself produces.
inline constexpr int kNetErrorCancelled = 10004;
inline constexpr int kNetErrorReset = 10054;
inline constexpr int kNetErrorTimedOut = 10060;
inline constexpr int kNetErrorRefused = 10061;
inline constexpr int kNetErrorHostNotFound = 11001;

/// Line buffer sizes the protocols pass to `GetLine`.
inline constexpr int kReplyLineSize = 512;

/// A command's reply must be complete within this many time-outs, plus one more for each full
/// kExchangeCredit bytes received, so a server that drips a byte at a time cannot hold a session for ever.
inline constexpr int kExchangeTimeouts = 4;
inline constexpr size_t kExchangeCredit = 65536;

/// How a secure connection checks its peer.
struct TlsOptions {
  /// The name the certificate must carry (a host name or an address); also sent as the server name (SNI).
  std::string host;
  /// A file of extra trusted certificates (PEM), beside the system's store; empty for none.
  std::string caFile;
  /// The SHA-256 fingerprint of the one certificate to accept (hex, colons allowed); empty to verify the chain.
  std::string fingerprint;
  /// The key of the setting that holds the fingerprint, named in the refusal.
  std::string fingerprintSetting;
};


/// The one TCP connection of the program: opening, buffered line reading, buffered and direct writing,
/// per-step time-outs, the cancel key and readable error reports. At most one exists at a time.
class NetConnection {
 public:
  /// A negative buffer size takes `NetworkBufferSize`, but at least 64 KB. Sets `CurrentConnection`.
  explicit NetConnection(int bufferSize = -1);
  virtual ~NetConnection();
  NetConnection(const NetConnection&) = delete;
  NetConnection& operator=(const NetConnection&) = delete;

  /// Connects to host (a name, a dotted address, "[1.2.3.4]" or an IPv6 address) at the service's port, or
  /// the default port when the service is unknown. quiet keeps the resolving texts off the progress display.
  /// Returns kNetOk, kNetFailed (after a message) or kNetCancelled.
  virtual int Open(std::string_view host, std::string_view service, int defaultPort, bool quiet) = 0;
  /// Closes the socket: gracefully, or with a reset after a failure. 0 or an error number; -1 when none was open.
  virtual int Close() = 0;
  /// Sends text at once, bypassing the buffer; logged at the sent-data level unless logIt is false.
  /// kNetSent, kNetFailed or kNetCancelled.
  virtual int Write(std::string_view text, bool logIt = true) = 0;
  /// Sets the linger option on with that many seconds.
  virtual void SetLinger(int seconds);

  /// Turns the open connection into a TLS one: bytes received before it are discarded (a server must not
  /// answer ahead of the handshake), the certificate is checked and a refusal shown with the host, the reason
  /// and the fingerprint. kNetOk, kNetFailed (told, the connection is broken) or kNetCancelled.
  int StartTls(const TlsOptions& options);
  /// True once the connection runs over TLS.
  bool IsSecure() const { return secure_; }
  /// "host:port" of the peer, empty before `Open`.
  const std::string& Peer() const { return peer_; }
  /// Starts the overall deadline of a command and its reply (also started by `Open` for the greeting).
  void BeginExchange();
  /// Shows text as an error about what the server did, and breaks the connection; kNetFailed.
  int ReportServerFault(std::string_view text);
  /// `ReportServerFault` for a reply (named by what) that went past its lines or bytes.
  int ReportLongReply(std::string_view what, int lines = kReplyLineLimit, size_t bytes = kReplyByteLimit);

  /// Reads one line into buffer (size bytes including the NUL): bare LF becomes CR LF, overlong lines are cut
  /// at size - 2 and their rest discarded. Returns the length, 0 when the peer closed, negative on failure.
  int GetLine(char* buffer, int size);
  /// `GetLine` into a string, with a line limit of size bytes.
  int GetLine(std::string& line, int size = kReplyLineSize);
  /// Like `GetLine`, but a line longer than size - 1 bytes comes in pieces of that size instead of being cut;
  /// only the last piece ends with CR LF; a last line without its end comes before the close is reported.
  /// For message data, where nothing may be lost.
  int GetLinePart(char* buffer, int size);
  /// Buffered write; logged at the sent-data level. kNetSent, or kNetFailed on failure or cancel.
  int Put(std::string_view text);
  /// Sends what `Put` has buffered. kNetSent, kNetFailed or kNetCancelled.
  int Flush();
  /// Forgets buffered bytes.
  void ResetBuffer();
  /// True when `Put` has buffered bytes that `Flush` has not sent.
  bool HasOutput() const { return !out_.empty(); }
  /// True when received bytes wait to be read, so a read would not wait for the peer.
  virtual bool DataWaiting() const { return count_ > 0; }
  /// True when received bytes wait or arrive within `milliseconds`; nothing is read.
  virtual bool DataArrives(int milliseconds) const { return (void)milliseconds, DataWaiting(); }

  /// Starts the deadline of one step: now + the time-out.
  virtual void StartTimer();
  /// Stops the deadline.
  virtual void StopTimer();
  /// Lets the host handle its events; -2 when the user asked to stop, -1 when the deadline passed while
  /// waiting, else 0. wait keeps it going until one of those happens.
  virtual int CheckEvents(bool wait);
  /// `CheckEvents(true)`.
  int Wait() { return CheckEvents(true); }

  /// Shows "text\r\n\r\nCause: cause (number)" unless cancelled; kNetCancelled or kNetFailed.
  int ReportNetError(std::string_view text, int error);

  /// True after a failure or a cancel during a transfer; reads and writes then fail at once.
  bool IsBroken() const { return broken_; }
  bool IsCancelled() const { return cancelled_; }
  bool IsTimedOut() const { return timedOut_; }
  /// The per-step time-out in seconds (`NetworkOpenTimeout` until connected, then `NetworkTimeout`).
  int TimeOut() const { return timeOut_; }
  void SetTimeOut(int seconds) { timeOut_ = seconds; }

 protected:
  /// Reads the next chunk into the buffer; the byte count, 0 when the peer closed, negative on failure.
  virtual int FillBuffer() = 0;
  /// Sends the buffered bytes. kNetSent, kNetFailed or kNetCancelled.
  virtual int SendBuffer() = 0;
  /// The handshake and the certificate check of StartTls; without TLS support, a failure.
  virtual int Handshake(const TlsOptions& options);

  /// Counts n received bytes against the command's deadline; false (after telling the user, with the
  /// connection broken) when the deadline has passed.
  bool WithinExchange(int n);

  /// Delivers n received bytes placed at the start of the buffer.
  void SetReceived(int n);
  /// True when the deadline is running and has passed; sets the timed-out flag.
  bool DeadlinePassed();

  std::vector<char> buffer_;  ///< received bytes
  size_t cursor_ = 0;
  int count_ = 0;
  std::string out_;           ///< bytes `Put` has buffered
  bool broken_ = false;
  bool cancelled_ = false;
  bool timedOut_ = false;
  int64_t deadline_ = 0;
  int timeOut_ = 60;
  /// The last operating-system error of the concrete connection, as a cause-table number.
  int lastError_ = 0;
  bool secure_ = false;
  std::string peer_;
  int64_t exchangeDeadline_ = 0;
  int64_t exchangeStart_ = 0;
  size_t exchangeBytes_ = 0;

 private:
  /// 1 or more when a received byte is waiting (reading more when none is), else what Ended gives.
  int Refill();
  int Ended(int filled);
  /// Takes n received bytes off the buffer.
  void Consume(size_t n);

  bool lastPieceEndedWithCr_ = false;
};

/// The connection that exists now (the newest, when a second one was made while another is open), or nullptr.
NetConnection* CurrentConnection();
/// Makes an existing connection current again after a nested exchange (SMTP inside a mail check) made and
/// destroyed a connection of its own.
void RestoreCurrentConnection(NetConnection* connection);

/// Creates the connection: the offline warning and nullptr when `Offline` is on, nullptr when `UseWinSock` is
/// off, else a socket connection (or what a test installed with SetNetConnectionFactory).
std::unique_ptr<NetConnection> CreateNetConnection();

/// Makes CreateNetConnection build connections with this function; an empty one restores sockets.
void SetNetConnectionFactory(std::function<std::unique_ptr<NetConnection>()> factory);

/// The cause text of a socket error number; empty when the table has none.
std::string NetErrorCause(int error);

/// Empties the host and service caches.
void ClearNetCaches();

/// The TLS version and cipher of the last secure connection ("TLSv1.3 TLS_AES_256_GCM_SHA384"), empty if none.
std::string LastTlsDescription();
/// Records the description of a secure connection; it is also written to the log.
void NoteTlsDescription(std::string description);

}  // namespace tessel
