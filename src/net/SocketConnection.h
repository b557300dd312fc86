// SPDX-License-Identifier: MIT
#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>
#include <vector>

#include "net/NetConnection.h"
#include "net/TlsSession.h"

namespace tessel {

/// A resolved address of a host.
struct NetAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

/// The connection over a POSIX TCP socket. Waits are polls of a short interval, between which the host's
/// events are handled, so Escape cancels and the per-step deadline applies.
class SocketConnection : public NetConnection {
 public:
  explicit SocketConnection(int bufferSize = -1);
  ~SocketConnection() override;

  int Open(std::string_view host, std::string_view service, int defaultPort, bool quiet) override;
  int Close() override;
  int Write(std::string_view text, bool logIt = true) override;
  void SetLinger(int seconds) override;
  bool DataWaiting() const override;
  bool DataArrives(int milliseconds) const override;

 protected:
  int FillBuffer() override;
  int SendBuffer() override;
  int Handshake(const TlsOptions& options) override;

 private:
  int LookupService(std::string_view service, int defaultPort);
  int LookupHost(std::string_view host, bool quiet, std::vector<NetAddress>& addresses);
  int ConnectTo(const NetAddress& address);
  int Send(std::string_view bytes);
  /// Polls for the events; 0 when ready, kNetFailed when the deadline passed, kNetCancelled on Escape.
  int WaitFor(short events);
  /// Reads into the buffer over TLS; as FillBuffer.
  int FillFromTls();
  /// Waits for what a TLS step asked for; kNetOk to go on, else the reported failure.
  int WaitForTls(TlsSession::Io wanted, int textId);
  /// Reports a TLS failure of reading or writing.
  int ReportTlsError(int textId);

  int socket_ = -1;
  std::unique_ptr<TlsSession> tls_;
};

/// The cause-table number of a C library error number.
int SocketErrorNumber(int error);
/// The cause-table number of a getaddrinfo result.
int ResolverErrorNumber(int result, int error);

}  // namespace tessel
