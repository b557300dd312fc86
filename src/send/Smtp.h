// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "send/ThreadIds.h"

namespace tessel {

class CCompMessageDoc;
class CSummary;
class NetConnection;

/// What one transaction needs of a composition; the composition document is adapted to it.
class OutgoingDocument {
 public:
  virtual ~OutgoingDocument() = default;
  /// Header text by index: 0 To, 1 From, 2 Subject, 3 Cc, 4 Bcc, 5 Attachments.
  virtual std::string Field(int index) const = 0;
  /// Replaces a header text in the document and in its window, if open.
  virtual void SetField(int index, std::string text) = 0;
  /// The body text; lines end with CR LF.
  virtual std::string Body() const = 0;
  /// The message's summary in the Out mailbox (status, priority, options, time and date text).
  virtual CSummary& Summary() = 0;
  /// The message's Message-ID and thread ids.
  virtual ThreadIds Thread() const { return {}; }
  /// Keeps the Message-ID made for a message that had none, so that every copy carries the same.
  virtual void KeepMessageId(std::string /*id*/) {}
};

/// Header indexes of a composition.
inline constexpr int kFieldTo = 0;
inline constexpr int kFieldFrom = 1;
inline constexpr int kFieldSubject = 2;
inline constexpr int kFieldCc = 3;
inline constexpr int kFieldBcc = 4;
inline constexpr int kFieldAttachments = 5;

/// The low-level session calls give a reply code (0 or more) or one of these.
inline constexpr int kSmtpFailed = -1;
/// A network result meaning the user cancelled; nothing more is shown.
inline constexpr int kSmtpCancelled = -2;
/// The message itself cannot be sent (an attachment file is missing); reported, and nothing was sent.
inline constexpr int kSmtpNotSendable = -3;

/// What became of one composition handed to the SMTP session.
enum class TransmitResult {
  Sent,              ///< accepted by the server; the summary's time and date text are the sending time
  RecipientRefused,  ///< a recipient got a 5xx: the message now has status 5 and the user was told;
                     ///< the driver opens it for correction and goes on with the next message
  Failed,            ///< any other failure (already reported): the message stays queued, the run stops
  Cancelled,         ///< the user stopped the transfer: nothing shown, the run stops
  NotSendable,       ///< the message cannot be sent as it is (already reported): it stays queued where it is,
                     ///< and the run goes on with the next message
};

/// The SMTP session as the send-queued driver uses it: open once per run, transmit each due message, close.
/// Abstract so that the queue can be tested with a fake.
class SmtpSession {
 public:
  virtual ~SmtpSession() = default;
  /// Connects to `server`, reads the greeting and sends HELO; false when no session could be opened (reported).
  virtual bool Open(std::string_view server) = 0;
  /// One transaction: RSET, MAIL FROM, RCPT TO for Bcc, To and Cc (expanded and qualified in the document),
  /// DATA and the message text.
  virtual TransmitResult Transmit(CCompMessageDoc& doc) = 0;
  /// Ends the session: QUIT unless `aborted`, then the connection is closed (and destroyed when Open made it).
  virtual void Close(bool aborted) = 0;
};

/// The real session over the process's current network connection (one is created when none exists).
std::unique_ptr<SmtpSession> CreateSmtpSession();

/// Connects and greets; 0 on success, negative on failure.
int OpenSmtp(std::string_view server);
/// Ends the session; QUIT only when not `aborted`.
void CloseSmtp(bool aborted);
/// One message transaction; 1 sent, -1 failed (the message's status says whether a recipient was refused),
/// -2 cancelled, -3 not sendable (nothing was sent).
int TransmitMessage(CCompMessageDoc& doc);
/// The transaction on any outgoing document.
int TransmitMessage(OutgoingDocument& doc);
/// Tells the writer whether a POP password is known now (X-Sender is marked " (Unverified)" otherwise);
/// the mail check installs it. Unset: unknown.
void SetPasswordKnownProbe(std::function<bool()> probe);
/// Sends `command` + `argument` + CR LF and reads the reply. Returns the reply code when its class is below 4
/// (any code when `raw`), else reports the refusal and returns -1; -1 or -2 for network failures.
int SmtpCommand(std::string_view command, std::string_view argument, std::string& reply, bool show, bool raw = false);
/// Reads one reply, skipping continuation lines and leading control characters; the code or a negative
/// network result. `reply` receives the final line from its code on.
int ReadSmtpReply(std::string& reply, int size);
/// `ReadSmtpReply` that also gives every line of the reply, from its code on, in lines. A reply of more than
/// kReplyLineLimit lines or kReplyByteLimit bytes is an error.
int ReadSmtpReplyLines(std::vector<std::string>& lines, std::string& reply, int size);
/// The connection of the SMTP session (its own, or the current one).
NetConnection* SmtpConnection();
/// The name the session gives in EHLO and HELO.
std::string SmtpHeloDomain();

}  // namespace tessel
