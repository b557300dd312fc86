// SPDX-License-Identifier: MIT
#include "send/Smtp.h"

#include <unistd.h>

#include <cctype>
#include <limits.h>

#include "app/Dialogs.h"
#include "app/Host.h"
#include "app/Progress.h"
#include "net/NetConnection.h"
#include "net/NetStrings.h"
#include "net/Security.h"
#include "nicknames/NicknameExpansion.h"
#include "send/AttachmentEncoder.h"
#include "send/MessageWriter.h"
#include "send/SendStrings.h"
#include "send/SmtpLogin.h"
#include "send/SmtpDataWriter.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/Address.h"
#include "store/Dates.h"
#include "store/Summary.h"

namespace tessel {
namespace {

constexpr int kGreetingSize = 128;
constexpr int kReplyClassPermanent = 5;
constexpr int kReplyClassTransient = 4;
constexpr int kReplyClassOk = 2;
constexpr int kErrorConnectionReset = 10054;
constexpr int kStandardSmtpPort = 25;
constexpr int kMaxPort = 65535;
constexpr int kImplicitTlsPort = 465;
constexpr int kSubmissionPort = 587;

// One session at a time, as there is one connection at a time.
struct SessionState {
  bool connected = false;
  /// The connection this session made: none existed, or a mail check holds its own open (UsePOPSend).
  std::unique_ptr<NetConnection> own;
  /// The connection that was current before this session made its own; current again at the close.
  NetConnection* outer = nullptr;
};

SessionState& Session() {
  static SessionState state;
  return state;
}

std::function<bool()>& PasswordProbe() {
  static std::function<bool()> probe;
  return probe;
}

NetConnection* Connection() {
  SessionState& state = Session();
  return state.own ? state.own.get() : CurrentConnection();
}

std::string S(int id) { return std::string(LoadString(id)); }

int ReplyClass(int code) { return code / 100; }

// A command argument never carries a line end or a NUL, so a header value cannot add a command.
std::string CommandArgument(std::string_view argument) {
  std::string clean;
  for (char c : argument)
    if (c != '\r' && c != '\n' && c != '\0') clean.push_back(c);
  return clean;
}

std::string AfterAt(std::string_view account) {
  const std::size_t at = account.find('@');
  return at == std::string_view::npos ? std::string() : std::string(account.substr(at + 1));
}

std::string Trimmed(std::string text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

}  // namespace

std::string SmtpHeloDomain() {
  char host[HOST_NAME_MAX + 1] = {};
  const bool known = ::gethostname(host, sizeof host - 1) == 0;
  if (known && host[0] != '\0') return host;
  if (!known) {
    const std::string helo = Trimmed(GetIniText(setting::SMTPHELOString));
    if (!helo.empty()) return helo;
  }
  const std::string server = Trimmed(GetIniText(setting::SMTPServer));
  if (!server.empty()) return server;
  return AfterAt(GetIniText(setting::POPAccount));
}

namespace {

// Sends one field's recipients: each entry of the (expanded and qualified) text as its own RCPT TO.
int SendRecipients(std::string_view entries, CSummary& summary) {
  std::string reply;
  while (!entries.empty()) {
    std::string address;
    std::size_t end = 0;
    const EnvelopeResult result = EnvelopeAddress(entries, address, end);
    if (result == EnvelopeResult::TooLong) {
      ErrorDialog(sendstr::kAddressTooLong, std::string(entries));
      return kSmtpFailed;
    }
    entries.remove_prefix(std::min(end + 1, entries.size()));
    if (result == EnvelopeResult::Empty) continue;
    const int code = SmtpCommand(LoadString(sendstr::kCmdRcptTo), "<" + address + ">", reply, true, true);
    if (code >= 0 && ReplyClass(code) == kReplyClassOk) continue;
    if (code >= 0 && ReplyClass(code) == kReplyClassPermanent) {
      summary.SetStatus(kStatusUnsendable);
      ErrorDialog(sendstr::kRecipientRefused, CommandArgument(address));
      return kSmtpFailed;
    }
    return code < 0 ? code : kSmtpFailed;
  }
  return 1;
}

int SendEnvelope(OutgoingDocument& doc) {
  std::string reply;
  int code = SmtpCommand(LoadString(sendstr::kCmdRset), {}, reply, true);
  if (code < 0) return code;
  std::string sender = StripAddress(GetReturnAddress());
  if (sender.empty() || sender.front() != '<') sender = "<" + sender + ">";
  code = SmtpCommand(LoadString(sendstr::kCmdMailFrom), sender, reply, true);
  if (code < 0) return code;
  for (int field : {kFieldBcc, kFieldTo, kFieldCc}) {
    const std::string text = doc.Field(field);
    if (text.empty()) continue;
    std::optional<std::string> expanded = ExpandNicknames(text);
    if (!expanded) return kSmtpFailed;
    std::string qualified = QualifyAddresses(*expanded);
    doc.SetField(field, qualified);
    const int sent = SendRecipients(qualified, doc.Summary());
    if (sent < 0) return sent;
  }
  return 1;
}

// Reads the reply to a command already sent (`text`, with its CR LF) and reports a refusal unless `raw`.
int CommandReply(const std::string& text, std::string& reply, bool raw) {
  const int code = ReadSmtpReply(reply, kReplyLineSize);
  if (code >= 0 && (raw || ReplyClass(code) < kReplyClassTransient)) return code;
  if (raw || code < 0) return code;
  ErrorDialog(sendstr::kTransferError, text, S(sendstr::kSmtpName), reply);
  return kSmtpFailed;
}

OutgoingMessage MessageOf(OutgoingDocument& doc, int32_t now) {
  OutgoingMessage message;
  message.to = doc.Field(kFieldTo);
  message.from = doc.Field(kFieldFrom);
  message.subject = doc.Field(kFieldSubject);
  message.cc = doc.Field(kFieldCc);
  message.attachments = doc.Field(kFieldAttachments);
  message.body = doc.Body();
  message.thread = doc.Thread();
  if (message.thread.messageId.empty()) {
    message.thread.messageId = NewMessageId();
    doc.KeepMessageId(message.thread.messageId);
  }
  const CSummary& summary = doc.Summary();
  message.priority = summary.m_Priority;
  message.options = summary.m_Flags;
  message.seconds = now;
  message.passwordKnown = PasswordProbe() && PasswordProbe()();
  return message;
}

int SendMessageText(OutgoingDocument& doc) {
  NetConnection* connection = Connection();
  if (!connection) return kSmtpFailed;
  CSummary& summary = doc.Summary();
  const int32_t now = static_cast<int32_t>(CurrentHost().Now());
  const OutgoingMessage message = MessageOf(doc, now);
  // The summary shows the sending time; if the message does not get through it keeps the time it had.
  const int32_t oldSeconds = summary.m_Seconds;
  const std::string oldDate(summary.DateText());
  summary.m_Seconds = now;
  SetDateFromHeader(summary, {});
  connection->ResetBuffer();
  SmtpDataWriter out([connection](std::string_view bytes) { return connection->Put(bytes); });
  MessageWriter writer(out, message.options);
  int result = writer.WriteMessage(message);
  if (result >= 0) {
    // The data's own last line end is the first half of the terminating CR LF "." CR LF (RFC 5321 4.1.1.4);
    // sending another would add an empty line to the message.
    std::string end(LoadString(sendstr::kCmdEndData));
    if (out.LineState() == 0) end.erase(0, 2);
    end += "\r\n";
    // The end goes out with the last of the data: a small write of its own would wait for the server's
    // delayed acknowledgement of the data before it (Nagle's algorithm), on every message.
    result = connection->Put(end) < 0 || connection->Flush() < 0 ? kSmtpFailed : 1;
    std::string reply;
    if (result >= 0) result = CommandReply(end, reply, false);
  }
  if (result < 0) {
    summary.m_Seconds = oldSeconds;
    summary.SetDateText(oldDate);
    return result;
  }
  return 1;
}

}  // namespace

void SetPasswordKnownProbe(std::function<bool()> probe) { PasswordProbe() = std::move(probe); }

NetConnection* SmtpConnection() { return Connection(); }

int ReadSmtpReply(std::string& reply, int size) {
  std::vector<std::string> lines;
  return ReadSmtpReplyLines(lines, reply, size);
}

int ReadSmtpReplyLines(std::vector<std::string>& lines, std::string& reply, int size) {
  NetConnection* connection = Connection();
  if (!connection) return kSmtpFailed;
  lines.clear();
  ReplyLimit limit;
  for (;;) {
    std::string line;
    const int got = connection->GetLine(line, size);
    if (got < 0) return got;
    if (got > 0 && !limit.Take(size_t(got))) return connection->ReportLongReply(S(sendstr::kGreetingName));
    // A server that hangs up in mid-reply must not leave the session waiting for a line that never comes.
    if (got == 0) return connection->ReportNetError(LoadString(netstr::ErrorReading), kErrorConnectionReset);
    std::size_t start = 0;
    while (start < line.size() && (static_cast<unsigned char>(line[start]) < 32 || line[start] == 127)) ++start;
    const std::string_view text = std::string_view(line).substr(start);
    const auto digit = [&](std::size_t i) { return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); };
    if (digit(0) && digit(1) && digit(2)) lines.emplace_back(text);
    if (!(digit(0) && digit(1) && digit(2)) || (text.size() > 3 && text[3] == '-')) continue;
    reply.assign(text);
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
    return (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
  }
}

int SmtpCommand(std::string_view command, std::string_view argument, std::string& reply, bool show, bool raw) {
  NetConnection* connection = Connection();
  if (!connection) return kSmtpFailed;
  std::string text(command);
  text += CommandArgument(argument);
  if (show) ProgressSetDetail(text);
  text += "\r\n";
  const int written = connection->Write(text);
  if (written < 0) {
    Session().connected = false;
    connection->Close();
    return written;
  }
  return CommandReply(text, reply, raw);
}

int OpenSmtp(std::string_view server) {
  SessionState& state = Session();
  state.connected = false;
  // Inside a mail check with UsePOPSend the POP3 connection stays open, so SMTP needs one of its own.
  const bool nested = CurrentConnection() && GetIniShort(setting::UsePOPSend);
  if (!CurrentConnection() || nested) {
    state.outer = CurrentConnection();
    state.own = CreateNetConnection();
    if (!state.own) {
      RestoreCurrentConnection(state.outer);
      state.outer = nullptr;
      return kSmtpFailed;
    }
  }
  NetConnection* connection = Connection();
  // Ports above 32767 are common for local relays (a 16-bit reading would turn them negative), and the services
  // database must not override a port the user chose.
  int port = static_cast<int>(GetIniLong(setting::SMTPPort));
  if (port <= 0 || port > kMaxPort) port = kStandardSmtpPort;
  const std::string_view service = port == kStandardSmtpPort ? LoadString(sendstr::kSmtpService) : std::string_view();
  const Security security = ChooseSecurity(setting::SMTPSecurity, port, kImplicitTlsPort, kSubmissionPort,
                                           std::string(LoadString(sendstr::kCmdStartTls)));
  if (security == Security::Invalid) return kSmtpFailed;
  const int opened = connection->Open(server, service, port, false);
  if (opened < 0) return opened;
  if (security == Security::Tls) {
    const int started = connection->StartTls(SecureOptions(std::string(server), setting::SMTPFingerprint));
    if (started != kNetOk) {
      connection->Close();
      return started;
    }
  }
  state.connected = true;
  ProgressSetMessage(LoadString(sendstr::kConnecting));
  std::string greeting;
  const int code = ReadSmtpReply(greeting, kGreetingSize);
  if (code < 0 || ReplyClass(code) != kReplyClassOk) {
    if (code >= 0) ErrorDialog(sendstr::kGreetingError, greeting);
    state.connected = false;
    connection->Close();
    return code < 0 ? code : kSmtpFailed;
  }
  const int greeted = SmtpGreet(security, std::string(server));
  if (greeted < 0) {
    state.connected = false;
    connection->Close();
    return greeted;
  }
  return 0;
}

void CloseSmtp(bool aborted) {
  SessionState& state = Session();
  NetConnection* connection = Connection();
  if (state.connected && connection) {
    state.connected = false;
    std::string reply;
    if (!aborted) SmtpCommand(LoadString(sendstr::kCmdQuit), {}, reply, ProgressActive());
    // Closed either way, so that a connection lent by the mail check is free for its next step.
    connection->Close();
  }
  if (state.own) {
    state.own.reset();
    RestoreCurrentConnection(state.outer);
    state.outer = nullptr;
  }
}

int TransmitMessage(OutgoingDocument& doc) {
  if (!AttachmentsReadable(doc.Field(kFieldAttachments))) return kSmtpNotSendable;
  int result = SendEnvelope(doc);
  std::string reply;
  if (result >= 0) result = SmtpCommand(LoadString(sendstr::kCmdData), {}, reply, true);
  if (result >= 0) result = SendMessageText(doc);
  if (result >= 0) return 1;
  // Reads report a cancel as a plain failure; the connection knows better.
  NetConnection* connection = Connection();
  return connection && connection->IsCancelled() ? kSmtpCancelled : result;
}

}  // namespace tessel
