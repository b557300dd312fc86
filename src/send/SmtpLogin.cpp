// SPDX-License-Identifier: MIT
#include "send/SmtpLogin.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "app/Dialogs.h"
#include "app/Host.h"
#include "app/Progress.h"
#include "file/Log.h"
#include "net/NetConnection.h"
#include "net/Sasl.h"
#include "send/SendStrings.h"
#include "send/Smtp.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

constexpr int kReplyOk = 250;
constexpr int kReplyReady = 220;
constexpr int kReplyAuthenticated = 235;
constexpr int kReplyChallenge = 334;
constexpr int kReplyBadCredentials = 535;
constexpr int kLoginAttempts = 3;

SmtpPasswordSource& Source() {
  static SmtpPasswordSource source;
  return source;
}

std::string& Remembered() {
  static std::string password;
  return password;
}

std::string S(int id) { return std::string(LoadString(id)); }

std::string Upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string PeerOf(NetConnection& net, const std::string& server) { return net.Peer().empty() ? server : net.Peer(); }

// Sends a line whose text must stay out of the log and the progress display; shown is logged instead.
int SendSecret(NetConnection& net, const std::string& line, const std::string& shown) {
  WriteLog(kLogSent, shown + "\r\n");
  return net.Write(line + "\r\n", false);
}

// EHLO, and HELO for a server that does not know it; a refused HELO is kept, as some servers never liked
// the name and took the mail anyway.
int Hello(SmtpExtensions& extensions) {
  NetConnection* net = SmtpConnection();
  if (!net) return kSmtpFailed;
  std::string text = S(sendstr::kCmdEhlo) + SmtpHeloDomain();
  ProgressSetDetail(text);
  if (int sent = net->Write(text + "\r\n"); sent < 0) return sent;
  std::vector<std::string> lines;
  std::string reply;
  int code = ReadSmtpReplyLines(lines, reply, kReplyLineSize);
  if (code < 0) return code;
  extensions = code == kReplyOk ? ParseEhloReply(lines) : SmtpExtensions{};
  if (code == kReplyOk) return 0;
  int helo = SmtpCommand(LoadString(sendstr::kCmdHelo), SmtpHeloDomain(), reply, true, true);
  return helo < 0 ? helo : 0;
}

std::string LoginUser() {
  std::string user = GetIniText(setting::SMTPUser);
  if (!user.empty()) return user;
  std::string account = GetIniText(setting::POPAccount);
  return account.substr(0, account.find('@'));
}

std::optional<std::string> AskAgain(const std::string& user, const std::string& server) {
  PasswordRequest request;
  request.caption = S(sendstr::kSmtpName);
  request.prompt = S(sendstr::kSmtpPasswordPrompt) + "\n" + user + "@" + server;
  auto answer = CurrentHost().AskPassword(request);
  if (!answer || answer->empty()) return std::nullopt;
  return answer;
}

// One AUTH exchange; the final reply code, or a negative network result.
int Authenticate(NetConnection& net, const std::string& mechanism, const std::string& user,
                 const std::string& password, std::string& reply) {
  std::string masked = S(sendstr::kMasked);
  std::string command = S(sendstr::kCmdAuth) + mechanism;
  int sent;
  if (mechanism == "PLAIN") {
    // RFC 4954, section 4: the initial response on the command line saves a round trip.
    sent = SendSecret(net, command + " " + SaslPlain(user, password), command + " " + masked);
  } else {
    sent = net.Write(command + "\r\n");
  }
  if (sent < 0) return sent;
  int code = ReadSmtpReply(reply, kReplyLineSize);
  if (mechanism == "LOGIN") {
    // RFC 4954 leaves LOGIN to the servers that have it: the user name, then the password, each base64.
    for (const std::string* answer : {&user, &password}) {
      if (code != kReplyChallenge) return code;
      std::string encoded = SaslBase64(*answer);
      sent = answer == &password ? SendSecret(net, encoded, masked) : net.Write(encoded + "\r\n");
      if (sent < 0) return sent;
      code = ReadSmtpReply(reply, kReplyLineSize);
    }
  } else if (mechanism == "CRAM-MD5" && code == kReplyChallenge) {
    std::string challenge = reply.size() > 4 ? reply.substr(4) : std::string();
    std::optional<std::string> response = SaslCramMd5(user, password, challenge);
    // A challenge that is not base64 is answered with "*", which cancels the exchange (RFC 4954, section 4).
    sent = response ? SendSecret(net, *response, masked) : net.Write("*\r\n");
    if (sent < 0) return sent;
    code = ReadSmtpReply(reply, kReplyLineSize);
  }
  return code;
}

// Logs in with the mechanism that suits the connection: any over TLS, on a clear connection only one that
// keeps the password off the wire.
int LogIn(const SmtpExtensions& extensions, const std::string& server) {
  NetConnection* net = SmtpConnection();
  if (!net) return kSmtpFailed;
  std::string mechanism;
  const char* const secure[] = {"PLAIN", "LOGIN", "CRAM-MD5"};
  const char* const clear[] = {"CRAM-MD5"};
  if (net->IsSecure()) {
    for (const char* m : secure)
      if (mechanism.empty() && extensions.Offers(m)) mechanism = m;
  } else {
    for (const char* m : clear)
      if (mechanism.empty() && extensions.Offers(m)) mechanism = m;
  }
  if (mechanism.empty()) {
    WriteLog(kLogLoginResult, FormatString(sendstr::kNoSafeLogin, PeerOf(*net, server)));
    return 0;
  }
  std::string user = LoginUser();
  for (int attempt = 0; attempt < kLoginAttempts; ++attempt) {
    std::string& password = Remembered();
    if (password.empty()) {
      std::optional<std::string> given = attempt == 0 && Source() ? Source()() : AskAgain(user, server);
      // Cancelled, or a password command that failed and said so: the message stays queued either way.
      if (!given) return kSmtpCancelled;
      password = *given;
    }
    ProgressSetDetail(S(sendstr::kCmdAuth) + mechanism);
    std::string reply;
    int code = Authenticate(*net, mechanism, user, password, reply);
    if (code < 0) return code;
    if (code == kReplyAuthenticated) {
      WriteLog(kLogLoginResult, "SMTP login of " + user + " at " + PeerOf(*net, server) + " (" + mechanism + ")");
      return 0;
    }
    password.clear();
    if (code != kReplyBadCredentials) {
      ErrorDialog(sendstr::kLoginFailed, PeerOf(*net, server), reply);
      return kSmtpFailed;
    }
    // The server's own words say what was wrong; then the user may try another password.
    ErrorDialog(sendstr::kLoginRefused, PeerOf(*net, server), user, reply);
    ProgressEnd();
    std::optional<std::string> again = AskAgain(user, server);
    if (!again) return kSmtpCancelled;
    password = *again;
  }
  return kSmtpFailed;
}

}  // namespace

bool SmtpExtensions::Offers(std::string_view mechanism) const {
  return std::find(auth.begin(), auth.end(), mechanism) != auth.end();
}

SmtpExtensions ParseEhloReply(const std::vector<std::string>& lines) {
  SmtpExtensions extensions;
  extensions.extended = true;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string line = lines[i].size() > 4 ? lines[i].substr(4) : std::string();
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
    std::string keyword = Upper(line.substr(0, line.find(' ')));
    if (keyword == "STARTTLS") extensions.startTls = true;
    // Some servers still write the old "AUTH=" form beside the standard one.
    if (keyword == "AUTH" || keyword.rfind("AUTH=", 0) == 0) {
      std::string rest = keyword == "AUTH" ? line.substr(std::min(line.size(), size_t(5))) : line.substr(5);
      size_t at = 0;
      while (at < rest.size()) {
        size_t end = rest.find(' ', at);
        if (end == std::string::npos) end = rest.size();
        std::string mechanism = Upper(rest.substr(at, end - at));
        if (!mechanism.empty() && !extensions.Offers(mechanism)) extensions.auth.push_back(mechanism);
        at = end + 1;
      }
    }
  }
  return extensions;
}

void SetSmtpPasswordSource(SmtpPasswordSource source) { Source() = std::move(source); }

void ForgetSmtpPassword() { Remembered().clear(); }

int SmtpGreet(Security security, const std::string& server) {
  NetConnection* net = SmtpConnection();
  if (!net) return kSmtpFailed;
  SmtpExtensions extensions;
  if (int hello = Hello(extensions); hello < 0) return hello;
  if (security == Security::StartTls && !net->IsSecure()) {
    if (!extensions.startTls) {
      ErrorDialog(sendstr::kNoStartTls, PeerOf(*net, server));
      return kSmtpFailed;
    }
    std::string reply;
    int code = SmtpCommand(LoadString(sendstr::kCmdStartTls), {}, reply, true, true);
    if (code < 0) return code;
    if (code != kReplyReady) {
      ErrorDialog(sendstr::kStartTlsRefused, PeerOf(*net, server), reply);
      return kSmtpFailed;
    }
    if (int started = net->StartTls(SecureOptions(server, setting::SMTPFingerprint)); started != kNetOk)
      return started == kNetCancelled ? kSmtpCancelled : kSmtpFailed;
    // RFC 3207, section 4.2: what the server said before TLS is forgotten; ask again.
    if (int hello = Hello(extensions); hello < 0) return hello;
  }
  if (GetIniShort(setting::SMTPAuth) && !extensions.auth.empty()) return LogIn(extensions, server);
  return 0;
}

}  // namespace tessel
