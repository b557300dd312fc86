// SPDX-License-Identifier: MIT
#include "net/SocketConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/Dialogs.h"
#include "app/Host.h"
#include "app/Progress.h"
#include "file/Log.h"
#include "net/NetStrings.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Carries a conversation over a non-blocking TCP socket, in clear or through a TLS session, with
// connecting, reading and writing open to cancelling and time-outs. Open turns service and host
// into a port and addresses, helped by two shared caches, and tries the addresses in turn;
// Handshake can then lay tls_ over the connected socket. FillBuffer and Send use tls_ when it is
// set and the bare socket otherwise, and wait in WaitFor when neither can go on. Once broken_ is
// set, reads and sends fail until the next Open, and Close resets the peer.
constexpr int kPollIntervalMs = 50;
constexpr size_t kHostTextLimit = 127;

// Names compared without regard to case, as the resolver does.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      // The casts matter: tolower is undefined for a negative char, which bytes above 127 can be.
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  }
};

// Guards both maps below. It is held only while a map is read or changed, not during a look-up, so
// a slow resolver does not block other connections.
std::mutex gCacheMutex;
std::map<std::string, int, NoCaseLess> gServiceCache;
// The key is the host text as the caller gave it, blanks and brackets included; Open has to erase
// by that same text. The stored addresses carry no port yet.
std::map<std::string, std::vector<NetAddress>, NoCaseLess> gHostCache;

bool CachingOn() { return GetIniShort(setting::NetworkCaching) != 0; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Gives an empty text for a family other than IPv4 and IPv6.
std::string AddressText(const NetAddress& a) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.address.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a.address).sin_addr, text, sizeof text);
  else if (a.address.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a.address).sin6_addr, text, sizeof text);
  return text;
}

// The resolver is asked without a service, so its addresses have no port until this sets one.
void SetPort(NetAddress& a, int port) {
  if (a.address.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in&>(a.address).sin_port = htons(uint16_t(port));
  else if (a.address.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6&>(a.address).sin6_port = htons(uint16_t(port));
}

std::vector<NetAddress> CopyAddresses(const addrinfo* list) {
  std::vector<NetAddress> addresses;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    // An address larger than sockaddr_storage would overrun the copy below, so it is left out.
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    NetAddress a;
    std::memcpy(&a.address, ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    addresses.push_back(a);
  }
  return addresses;
}

// A look-up that runs on its own thread, so that the wait for the resolver can be cancelled and timed out
// like every other step. A look-up given up on finishes in the background and is then forgotten.
struct PendingLookup {
  // Guards the fields below. The other fields count only once done is true.
  std::mutex mutex;
  bool done = false;
  int result = 0;
  int error = 0;
  std::string officialName;
  std::vector<NetAddress> addresses;
};

// The thread holds its own reference to the result, so the caller may drop the returned pointer at
// any time; the last holder frees it. The host is taken by value because the thread can outlive
// the caller's string.
std::shared_ptr<PendingLookup> StartLookup(std::string host) {
  auto pending = std::make_shared<PendingLookup>();
  std::thread([pending, host = std::move(host)] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME | AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    int result = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    // errno belongs to this thread and later calls may change it, so it is saved at once and
    // handed over with the result.
    int error = errno;
    // Taken only after getaddrinfo has returned, so the waiting caller can test done without being
    // held up by the resolver.
    std::lock_guard lock(pending->mutex);
    pending->result = result;
    pending->error = error;
    if (result == 0) {
      pending->addresses = CopyAddresses(list);
      if (list->ai_canonname) pending->officialName = list->ai_canonname;
      freeaddrinfo(list);
    }
    pending->done = true;
  }).detach();
  return pending;
}

}  // namespace

// Translates errno values into Winsock's numbering, the one error reports use here; ECONNREFUSED,
// for example, becomes 10061. A value without a case, 0 included, comes back unchanged.
int SocketErrorNumber(int error) {
  switch (error) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: case ENFILE: return 10024;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: case EPIPE: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    default: return error;
  }
}

// Does the same for getaddrinfo results. error is the errno saved by the look-up and is read only
// for EAI_SYSTEM; a result without a case is reported like EAI_FAIL.
int ResolverErrorNumber(int result, int error) {
  switch (result) {
    case EAI_NONAME: return 11001;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
    case EAI_SERVICE: return 11004;
    case EAI_FAMILY: return 10047;
    case EAI_MEMORY: return 10055;
    case EAI_SYSTEM: return SocketErrorNumber(error);
    default: return 11003;
  }
}

// Connections already open are not affected; the next Open asks the services database and the
// resolver again.
void ClearNetCaches() {
  std::lock_guard lock(gCacheMutex);
  gServiceCache.clear();
  gHostCache.clear();
}

SocketConnection::SocketConnection(int bufferSize) : NetConnection(bufferSize) {}

SocketConnection::~SocketConnection() {
  if (socket_ >= 0) Close();
}

// Waits until the socket is ready for events, the user cancels or the deadline passes. The callers
// here run it between StartTimer and StopTimer, which DeadlinePassed depends on. It reports
// nothing itself: the caller turns kNetCancelled or kNetFailed into a message.
int SocketConnection::WaitFor(short events) {
  for (;;) {
    if (cancelled_ || CheckEvents(false) == kNetCancelled) return kNetCancelled;
    if (DeadlinePassed()) return kNetFailed;
    pollfd p{socket_, events, 0};
    // Waiting in slices of 50 ms brings the loop back to the cancel and deadline checks about 20
    // times a second while the socket is silent.
    int n = ::poll(&p, 1, kPollIntervalMs);
    // Errors and hang-ups count as ready: the next call reports them.
    if (n > 0 || (n < 0 && errno != EINTR)) return kNetOk;
  }
}

int SocketConnection::LookupService(std::string_view service, int defaultPort) {
  if (service.empty()) return defaultPort;
  std::string name(service);
  bool caching = CachingOn();
  if (caching) {
    std::lock_guard lock(gCacheMutex);
    auto found = gServiceCache.find(name);
    if (found != gServiceCache.end()) return found->second;
  }
  // The services database is a local file: the look-up cannot hang. An unknown name takes the caller's default
  // port; that is not cached, because another caller may give the same name another default.
  servent* entry = getservbyname(name.c_str(), "tcp");
  if (!entry) return defaultPort;
  // s_port is an int holding a 16-bit number in network order, so it is narrowed before the swap:
  // port 110 is 0x006E, stored as 0x6E00 on a little-endian machine.
  int port = ntohs(uint16_t(entry->s_port));
  if (caching) {
    std::lock_guard lock(gCacheMutex);
    gServiceCache[name] = port;
  }
  return port;
}

// Fills addresses and returns kNetOk, or reports the failure and returns what ReportNetError
// gives. A cache hit returns before any progress text is shown.
int SocketConnection::LookupHost(std::string_view host, bool quiet, std::vector<NetAddress>& addresses) {
  std::string given(host);
  std::string copy(Trim(host.substr(0, kHostTextLimit)));
  bool caching = CachingOn();
  if (caching) {
    std::lock_guard lock(gCacheMutex);
    auto found = gHostCache.find(given);
    if (found != gHostCache.end()) {
      addresses = found->second;
      return kNetOk;
    }
  }
  // A dotted address in a mail address is written in square brackets: [192.0.2.1].
  if (copy.size() >= 2 && copy.front() == '[' && copy.back() == ']') copy = copy.substr(1, copy.size() - 2);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With this flag getaddrinfo only parses an address and fails at once for a name, so the call
  // cannot wait for a name server.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* list = nullptr;
  if (getaddrinfo(copy.c_str(), nullptr, &hints, &list) == 0) {
    addresses = CopyAddresses(list);
    freeaddrinfo(list);
    if (!quiet) ProgressBar(-1, FormatString(netstr::Contacting, "", copy), -1);
  } else {
    if (!quiet) ProgressBar(-1, FormatString(netstr::Resolving, copy), -1);
    auto pending = StartLookup(copy);
    StartTimer();
    int waited = kNetOk;
    for (;;) {
      {
        // The inner block frees the lock before the sleep below; otherwise the look-up thread
        // could not store its result.
        std::lock_guard lock(pending->mutex);
        if (pending->done) break;
      }
      if (CheckEvents(false) == kNetCancelled) {
        waited = kNetCancelled;
        break;
      }
      if (DeadlinePassed()) {
        waited = kNetFailed;
        break;
      }
      // A fifth of the poll interval, 10 ms, is the most a finished look-up goes unnoticed, apart
      // from scheduling.
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs / 5));
    }
    int error = 0;
    // The result is read only when the look-up has finished. After a cancel or time-out error
    // stays 0, and waited alone leads to the failure branch.
    if (waited == kNetOk) {
      std::lock_guard lock(pending->mutex);
      if (pending->result != 0)
        error = ResolverErrorNumber(pending->result, pending->error);
      else if (pending->addresses.empty())
        error = kNetErrorHostNotFound;
      addresses = pending->addresses;
      // From here on copy is the name for the progress text; the cache still uses given.
      if (!pending->officialName.empty()) copy = pending->officialName.substr(0, kHostTextLimit + 1);
    }
    if (waited != kNetOk || error != 0) {
      lastError_ = error;
      int reported = ReportNetError(FormatString(netstr::ErrorAddress, copy), error);
      StopTimer();
      return reported;
    }
    StopTimer();
    if (!quiet) ProgressBar(-1, FormatString(netstr::Contacting, copy, AddressText(addresses.front())), -1);
  }
  if (caching) {
    std::lock_guard lock(gCacheMutex);
    // Failures have returned above, so only addresses that were found are stored.
    gHostCache[given] = addresses;
  }
  return kNetOk;
}

// The sign of the result tells the failures apart: negative when no socket could be made, positive
// when this address could not be reached, kNetOk when connected. Open stops at a negative one and
// tries the next address after a positive one.
int SocketConnection::ConnectTo(const NetAddress& address) {
  StartTimer();
  socket_ = ::socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  StopTimer();
  if (socket_ < 0) {
    lastError_ = SocketErrorNumber(errno);
    return -lastError_;
  }
  // Writes are already gathered in our own buffer until Flush; holding a flushed command back until
  // the previous segment is acknowledged only adds a delayed-acknowledgement wait to each exchange.
  const int noDelay = 1;
  setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  StartTimer();
  cancelled_ = false;
  int error = 0;
  if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    error = errno;
    // The usual start on a non-blocking socket: the connection is still being set up, and the
    // socket turns writable when that has ended.
    if (error == EINPROGRESS) {
      int waited = WaitFor(POLLOUT);
      if (waited == kNetOk) {
        socklen_t length = sizeof error;
        // Writable also covers a refused connection, so SO_ERROR has to be asked for the outcome;
        // it leaves 0 in error on success.
        if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      } else {
        error = waited == kNetCancelled ? EINTR : ETIMEDOUT;
      }
    }
  }
  StopTimer();
  if (error == 0) return kNetOk;
  ::close(socket_);
  // A value of -1 means no socket. Close and the destructor test it, so the descriptor is not
  // closed a second time.
  socket_ = -1;
  lastError_ = SocketErrorNumber(error);
  return lastError_;
}

// Clears the state of an earlier connection, then goes from service to port, from host to
// addresses and on to the first address that answers. On success the socket is connected but in
// clear; TLS needs a call of Handshake.
int SocketConnection::Open(std::string_view host, std::string_view service, int defaultPort, bool quiet) {
  broken_ = false;
  cancelled_ = false;
  timedOut_ = false;
  secure_ = false;
  tls_.reset();
  ResetBuffer();
  int port = LookupService(service, defaultPort);
  std::string shownHost(Trim(host));
  // An address with colons gets brackets so that the port stands out: "::1" with port 993 becomes
  // "[::1]:993". One already in brackets is left alone.
  peer_ = (shownHost.find(':') != std::string::npos && shownHost.front() != '[' ? "[" + shownHost + "]" : shownHost) +
          ":" + std::to_string(port);
  std::vector<NetAddress> addresses;
  int looked = LookupHost(host, quiet, addresses);
  if (looked < 0) return looked;

  int error = 0;
  for (NetAddress address : addresses) {
    SetPort(address, port);
    error = ConnectTo(address);
    // After a cancel or a time-out the other addresses are not tried, so the user does not wait
    // again for each of them.
    if (error == kNetOk || cancelled_ || timedOut_) break;
    // A socket that cannot be made is not the host's fault; a refused address may have a working sibling.
    if (error < 0) {
      return ReportNetError(LoadString(netstr::ErrorSocket), -error);
    }
  }
  if (error != kNetOk) {
    {
      std::lock_guard lock(gCacheMutex);
      // The cached addresses may be out of date, so the next Open resolves the name again. Erasing
      // a name that is not in the map does nothing.
      gHostCache.erase(std::string(host));
    }
    return ReportNetError(FormatString(netstr::CouldNotConnect, std::string(host)), error);
  }
  // The configured time-out is set only now, after the look-up and the connecting are over.
  SetTimeOut(GetIniLong(setting::NetworkTimeout));
  BeginExchange();
  return kNetOk;
}

// Starts TLS on the connected socket and checks the certificate before any protocol data goes
// through the session. Each failure after the socket check sets broken_: with tls_ gone,
// FillBuffer and Send would otherwise carry on in clear text.
int SocketConnection::Handshake(const TlsOptions& options) {
  if (socket_ < 0) return kNetFailed;
  std::string error;
  tls_ = TlsSession::Create(socket_, options, error);
  if (!tls_) {
    broken_ = true;
    ErrorDialog(netstr::TlsFailed, peer_, error);
    return kNetFailed;
  }
  // One timer spans the whole loop, so the steps of the handshake share a single time limit.
  StartTimer();
  for (;;) {
    TlsSession::Io step = tls_->Handshake();
    if (step == TlsSession::Io::Done) break;
    if (step == TlsSession::Io::WantRead || step == TlsSession::Io::WantWrite) {
      // The session says which direction it needs; waiting for the other one could last until the
      // deadline.
      int waited = WaitFor(step == TlsSession::Io::WantRead ? POLLIN : POLLOUT);
      if (waited == kNetOk) continue;
      broken_ = true;
      int reported = ReportNetError(FormatString(netstr::TlsFailed, peer_, NetErrorCause(kNetErrorTimedOut)),
                                    kNetErrorTimedOut);
      StopTimer();
      tls_.reset();
      return reported;
    }
    StopTimer();
    broken_ = true;
    // The text of LastError has to be fetched before tls_ is reset below.
    ErrorDialog(netstr::TlsFailed, peer_,
                step == TlsSession::Io::Closed ? std::string("the server closed the connection") : tls_->LastError());
    tls_.reset();
    return kNetFailed;
  }
  StopTimer();
  // A finished handshake only means that the two sides agreed on keys; whether the certificate is
  // accepted is decided here.
  TlsSession::Verdict verdict = tls_->Verify();
  if (!verdict.trusted) {
    broken_ = true;
    ErrorDialog(netstr::CertificateRefused, peer_, verdict.reason, verdict.fingerprint, options.fingerprintSetting);
    tls_.reset();
    return kNetFailed;
  }
  std::string description = tls_->Description();
  WriteLog(kLogLoginResult, FormatString(netstr::TlsLog, peer_, description));
  NoteTlsDescription(description);
  return kNetOk;
}

// Needs tls_ to be set, since the cause comes from the session. The session is kept, and broken_
// makes Close skip its shutdown.
int SocketConnection::ReportTlsError(int textId) {
  broken_ = true;
  ErrorDialog(netstr::ErrorWithTlsCause, std::string(LoadString(textId)), tls_->LastError(), peer_);
  return kNetFailed;
}

// wanted has to be WantRead or WantWrite, because anything but WantRead is waited for as writable.
// textId names the message for a wait that fails.
int SocketConnection::WaitForTls(TlsSession::Io wanted, int textId) {
  StartTimer();
  int waited = WaitFor(wanted == TlsSession::Io::WantRead ? POLLIN : POLLOUT);
  if (waited == kNetOk) {
    StopTimer();
    return kNetOk;
  }
  broken_ = true;
  int reported = ReportNetError(LoadString(textId), kNetErrorTimedOut);
  StopTimer();
  return reported;
}

int SocketConnection::FillFromTls() {
  for (;;) {
    if (cancelled_ || CheckEvents(false) == kNetCancelled) {
      broken_ = true;
      return kNetCancelled;
    }
    size_t got = 0;
    // Asks the session before waiting on the socket, because decrypted bytes may already be held
    // there while the socket itself is silent.
    TlsSession::Io step = tls_->Read(buffer_.data(), buffer_.size() - 1, got);
    if (step == TlsSession::Io::Done) {
      if (!WithinExchange(int(got))) return kNetFailed;
      SetReceived(int(got));
      return int(got);
    }
    if (step == TlsSession::Io::Closed) {
      SetReceived(0);
      // The end of the stream is 0, as with recv on a bare socket, and does not set broken_.
      return 0;
    }
    if (step == TlsSession::Io::Failed) return ReportTlsError(netstr::ErrorReading);
    // A read can also need the socket writable, so the direction comes from step.
    if (int waited = WaitForTls(step, netstr::ErrorReading); waited != kNetOk) return waited;
    if (!WithinExchange(0)) return kNetFailed;
  }
}

// Returns 0 or an error number from closing the socket, and kNetFailed when there is none. The
// steps depend on their order: the TLS shutdown still needs the open socket, and the linger option
// must be set before the close.
int SocketConnection::Close() {
  if (socket_ < 0) return kNetFailed;
  if (ProgressActive()) ProgressBar(-1, LoadString(netstr::Closing), -1);
  if (tls_ && !broken_) tls_->Shutdown();
  tls_.reset();
  secure_ = false;
  // After a failure the peer is reset rather than left waiting for a graceful close.
  linger option{broken_ ? 1 : 0, 0};
  setsockopt(socket_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
  int result = ::close(socket_) == 0 ? 0 : SocketErrorNumber(errno);
  socket_ = -1;
  return result;
}

void SocketConnection::SetLinger(int seconds) {
  if (socket_ < 0) return;
  linger option{1, seconds};
  setsockopt(socket_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

// Looks without waiting, nearest source first: the read buffer, bytes held by the TLS session,
// then the socket. A peer that has closed also makes the socket readable, so true can mean that
// the next read returns 0.
bool SocketConnection::DataWaiting() const {
  if (NetConnection::DataWaiting()) return true;
  if (socket_ < 0 || broken_) return false;
  if (tls_ && tls_->Pending()) return true;
  pollfd p{socket_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Waits in one piece, without looking for a cancel, so it suits short times only. A negative time
// would wait without end, and a signal ends the wait early with false.
bool SocketConnection::DataArrives(int milliseconds) const {
  if (DataWaiting()) return true;
  if (socket_ < 0 || broken_) return false;
  pollfd p{socket_, POLLIN, 0};
  return ::poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN);
}

// Returns the number of bytes received, 0 when the server has closed, or a failure code. An empty
// socket leads to a wait and another try, so the caller does not see it as a result.
int SocketConnection::FillBuffer() {
  if (broken_ || cancelled_ || socket_ < 0) return kNetFailed;
  if (!WithinExchange(0)) return kNetFailed;
  if (tls_) return FillFromTls();
  for (;;) {
    if (cancelled_ || CheckEvents(false) == kNetCancelled) {
      broken_ = true;
      return kNetCancelled;
    }
    StartTimer();
    // One byte of the buffer stays free: with a size of 1024, at most 1023 are received.
    ssize_t n = ::recv(socket_, buffer_.data(), buffer_.size() - 1, 0);
    // Saved before StopTimer, which might change errno.
    int error = errno;
    StopTimer();
    if (n >= 0) {
      if (!WithinExchange(int(n))) return kNetFailed;
      SetReceived(int(n));
      return int(n);
    }
    // Nothing has arrived yet or a signal came in between; neither is a failure, so the read is
    // tried again after a wait.
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
      StartTimer();
      int waited = WaitFor(POLLIN);
      if (waited == kNetOk) {
        StopTimer();
        if (!WithinExchange(0)) return kNetFailed;
        continue;
      }
      broken_ = true;
      int reported = ReportNetError(LoadString(netstr::ErrorReading), kNetErrorTimedOut);
      StopTimer();
      return reported;
    }
    broken_ = true;
    lastError_ = SocketErrorNumber(error);
    return ReportNetError(LoadString(netstr::ErrorReading), lastError_);
  }
}

// Returns kNetSent only when all bytes are handed over. Each pass drops what was accepted from the
// front of bytes, so of 10 bytes with 4 accepted the next pass offers the last 6. After a failure
// part of the text may already be on its way.
int SocketConnection::Send(std::string_view bytes) {
  if (broken_ || socket_ < 0) return kNetFailed;
  while (!bytes.empty()) {
    if (cancelled_ || CheckEvents(false) == kNetCancelled) {
      broken_ = true;
      return kNetCancelled;
    }
    if (tls_) {
      size_t sent = 0;
      TlsSession::Io step = tls_->Write(bytes.data(), bytes.size(), sent);
      if (step == TlsSession::Io::Done) {
        bytes.remove_prefix(sent);
        continue;
      }
      if (step == TlsSession::Io::Closed || step == TlsSession::Io::Failed) return ReportTlsError(netstr::ErrorWriting);
      // bytes is left unchanged here, so the next pass offers the session the same data from the
      // same place.
      if (int waited = WaitForTls(step, netstr::ErrorWriting); waited != kNetOk) return waited;
      continue;
    }
    StartTimer();
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default; with it the call fails with EPIPE and is reported as 10058.
    ssize_t n = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    int error = errno;
    StopTimer();
    if (n >= 0) {
      bytes.remove_prefix(size_t(n));
      continue;
    }
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
      StartTimer();
      int waited = WaitFor(POLLOUT);
      if (waited == kNetOk) {
        StopTimer();
        continue;
      }
      broken_ = true;
      int reported = ReportNetError(LoadString(netstr::ErrorWriting), kNetErrorTimedOut);
      StopTimer();
      return reported;
    }
    broken_ = true;
    lastError_ = SocketErrorNumber(error);
    return ReportNetError(LoadString(netstr::ErrorWriting), lastError_);
  }
  return kNetSent;
}

int SocketConnection::Write(std::string_view text, bool logIt) {
  // Tests for a missing text, not an empty one: an empty text with a valid pointer is still logged
  // and begins an exchange.
  if (text.data() == nullptr) return kNetSent;
  if (logIt) WriteLog(kLogSent, text);
  BeginExchange();
  return Send(text);
}

int SocketConnection::SendBuffer() {
  if (broken_) return kNetFailed;
  BeginExchange();
  int result = out_.empty() ? kNetSent : Send(out_);
  // Cleared even when sending failed, so the same commands are not sent twice. A connection
  // already broken returns above and keeps its buffer.
  out_.clear();
  return result;
}

}  // namespace tessel
