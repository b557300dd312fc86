// SPDX-License-Identifier: MIT
#include "net/TlsSession.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "net/NetStrings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Runs a TLS client session over a socket the caller owns and waits on. Create builds the context
// and applies the host name and pin, then Handshake is repeated until Done, and Verify must pass
// judgement before Read and Write carry data. These steps hand OpenSSL's return value to Result,
// which turns it into an Io value and keeps the failure text. Handles owns the OpenSSL objects,
// and pin_ decides which check Verify makes.
constexpr size_t kSha256Size = 32;
constexpr size_t kReadAheadSize = 64 * 1024;

// Empties the thread's error queue, oldest first, joining the reasons with "; ". An empty queue
// gives an empty text, for which Result has a fallback.
std::string OpenSslError() {
  unsigned long code = ERR_get_error();
  std::string text;
  while (code != 0) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    // The library's own words (after the last colon of "error:...:reason") are what a user can read.
    const char* reason = ERR_reason_error_string(code);
    if (!text.empty()) text += "; ";
    text += reason ? reason : line;
    code = ERR_get_error();
  }
  return text;
}

bool IsAddress(const std::string& host) {
  unsigned char bytes[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

}  // namespace

// Frees what was created even when Create stops halfway. The descriptor stays open, because
// SSL_set_fd does not take ownership of it.
struct TlsSession::Handles {
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  ~Handles() {
    if (ssl) SSL_free(ssl);
    if (context) SSL_CTX_free(context);
  }
};

// Defined here because unique_ptr needs the complete Handles type to delete it.
TlsSession::~TlsSession() = default;

std::string TlsSession::NormalizeFingerprint(const std::string& text) {
  std::string hex;
  for (char c : text) {
    if (c == ':' || c == ' ' || c == '\t') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    hex.push_back(char(std::toupper(static_cast<unsigned char>(c))));
  }
  // 32 bytes make 64 digits, which come out as 95 characters once 31 colons join the pairs.
  if (hex.size() != 2 * kSha256Size) return {};
  std::string pairs;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (!pairs.empty()) pairs.push_back(':');
    pairs.append(hex, i, 2);
  }
  return pairs;
}

std::unique_ptr<TlsSession> TlsSession::Create(int fd, const TlsOptions& options, std::string& error) {
  std::unique_ptr<TlsSession> session(new TlsSession());
  session->handles_ = std::make_unique<Handles>();
  Handles& h = *session->handles_;
  ERR_clear_error();
  h.context = SSL_CTX_new(TLS_client_method());
  if (!h.context) {
    error = OpenSslError();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(h.context, TLS1_2_VERSION);
  SSL_CTX_set_default_verify_paths(h.context);
  // The file's certificates are added to the default ones and do not replace them.
  if (!options.caFile.empty() && SSL_CTX_load_verify_locations(h.context, options.caFile.c_str(), nullptr) != 1) {
    error = options.caFile + ": " + OpenSslError();
    return nullptr;
  }
  if (!options.fingerprint.empty()) {
    session->pin_ = NormalizeFingerprint(options.fingerprint);
    // An unreadable pin must stop here: Verify takes an empty pin_ as no pin and would fall back
    // to the chain check.
    if (session->pin_.empty()) {
      error = options.fingerprintSetting + ": not a SHA-256 fingerprint";
      return nullptr;
    }
  }
  // The verdict is taken after the handshake, so that a refusal can show the certificate's fingerprint;
  // nothing is sent before it.
  SSL_CTX_set_verify(h.context, SSL_VERIFY_NONE, nullptr);
  h.ssl = SSL_new(h.context);
  if (!h.ssl || SSL_set_fd(h.ssl, fd) != 1) {
    error = OpenSslError();
    return nullptr;
  }
  // A write may finish after part of the data, and a retry may pass the same bytes from another
  // address.
  SSL_set_mode(h.ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // The socket is read in large blocks, several records at a time, which Read then takes out together.
  SSL_set_default_read_buffer_len(h.ssl, kReadAheadSize);
  SSL_set_read_ahead(h.ssl, 1);
  // An address is matched against the certificate's IP entries and sends no server name; a host
  // name is sent to the server and matched as a name. A mismatch only shows up in the result
  // Verify reads.
  if (IsAddress(options.host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(h.ssl), options.host.c_str());
  } else {
    SSL_set_tlsext_host_name(h.ssl, options.host.c_str());
    SSL_set_hostflags(h.ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(h.ssl, options.host.c_str());
  }
  return session;
}

// Must directly follow the OpenSSL call, since SSL_get_error looks at the error queue and errno
// may change. count is written only for Done.
TlsSession::Io TlsSession::Result(int returned, size_t* count) {
  if (returned > 0) {
    if (count) *count = size_t(returned);
    return Io::Done;
  }
  int error = SSL_get_error(handles_->ssl, returned);
  switch (error) {
    case SSL_ERROR_WANT_READ: return Io::WantRead;
    case SSL_ERROR_WANT_WRITE: return Io::WantWrite;
    case SSL_ERROR_ZERO_RETURN: return Io::Closed;
    case SSL_ERROR_SYSCALL:
      // errno was zeroed before the call, so 0 here means the stream ended without a close notice.
      lastError_ = errno != 0 ? std::strerror(errno) : "the server closed the connection";
      ERR_clear_error();
      return Io::Failed;
    default:
      lastError_ = OpenSslError();
      if (lastError_.empty()) lastError_ = "TLS error " + std::to_string(error);
      return Io::Failed;
  }
}

TlsSession::Io TlsSession::Handshake() {
  ERR_clear_error();
  errno = 0;
  return Result(SSL_connect(handles_->ssl), nullptr);
}

TlsSession::Verdict TlsSession::Verify() const {
  Verdict verdict;
  X509* certificate = SSL_get1_peer_certificate(handles_->ssl);
  // Tested first because SSL_get_verify_result also reports X509_V_OK when no certificate came.
  if (!certificate) {
    verdict.reason = "the server sent no certificate";
    return verdict;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &length) == 1) {
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < length; ++i) {
      if (i) verdict.fingerprint.push_back(':');
      verdict.fingerprint.push_back(kHex[digest[i] >> 4]);
      verdict.fingerprint.push_back(kHex[digest[i] & 0xF]);
    }
  }
  X509_free(certificate);
  if (!pin_.empty()) {
    // Both sides are upper-case pairs with colons, so plain comparison works. A failed digest
    // leaves the fingerprint empty, which never equals a pin. A matching pin skips the chain and
    // host name checks.
    verdict.trusted = verdict.fingerprint == pin_;
    if (!verdict.trusted) verdict.reason = std::string(LoadString(netstr::PinMismatch));
    return verdict;
  }
  long result = SSL_get_verify_result(handles_->ssl);
  verdict.trusted = result == X509_V_OK;
  if (!verdict.trusted) verdict.reason = X509_verify_cert_error_string(result);
  return verdict;
}

TlsSession::Io TlsSession::Read(char* buffer, size_t size, size_t& got) {
  ERR_clear_error();
  errno = 0;
  const Io first = Result(SSL_read(handles_->ssl, buffer, int(size)), &got);
  if (first != Io::Done) return first;
  // One record is at most 16 KB: what the socket brought beyond it is taken now, without waiting; a failure
  // after the first record is met again by the next read.
  while (got < size && SSL_has_pending(handles_->ssl)) {
    ERR_clear_error();
    // With three full 16384-byte records buffered and room for 65536, got grows to 49152.
    const int more = SSL_read(handles_->ssl, buffer + got, int(size - got));
    // An incomplete record also counts as pending but yields nothing yet; the bytes already read
    // are still returned as Done.
    if (more <= 0) {
      ERR_clear_error();
      break;
    }
    got += size_t(more);
  }
  return Io::Done;
}

// Polling the socket does not reveal these bytes, so ask here before waiting. True does not
// promise that Read will deliver data.
bool TlsSession::Pending() const { return SSL_has_pending(handles_->ssl) == 1; }

// sent may be less than size, leaving the rest to the caller. After WantRead or WantWrite, the
// same bytes must be offered again.
TlsSession::Io TlsSession::Write(const char* buffer, size_t size, size_t& sent) {
  ERR_clear_error();
  errno = 0;
  return Result(SSL_write(handles_->ssl, buffer, int(size)), &sent);
}

void TlsSession::Shutdown() {
  ERR_clear_error();
  SSL_shutdown(handles_->ssl);
  // The outcome is ignored, and leftover errors must not reach a later OpenSSL call on this
  // thread.
  ERR_clear_error();
}

std::string TlsSession::Description() const {
  const char* cipher = SSL_get_cipher_name(handles_->ssl);
  return std::string(SSL_get_version(handles_->ssl)) + " " + (cipher ? cipher : "");
}

}  // namespace tessel
