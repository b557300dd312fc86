// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tessel {

class CCompMessageDoc;
class CSummary;
class SmtpSession;

/// Bits of QueueState.
inline constexpr int QueueDueNow = 4;    ///< some queued message is due now
inline constexpr int QueueDueSoon = 2;   ///< some queued message is due within the next 12 hours
inline constexpr int QueueDueLater = 1;  ///< some queued message is due later than that
/// How far ahead "soon" reaches: 12 hours.
inline constexpr int32_t kQueueSoonSeconds = 43200;

/// Modes of SendQueuedMessages.
inline constexpr int kSendDueNow = 4;     ///< (and 3) due messages only
inline constexpr int kSendDueSoon = 2;    ///< also those due within 12 hours
inline constexpr int kSendAllQueued = 1;  ///< every queued message
/// Results of SendQueuedMessages and SendOneQueued.
inline constexpr int kSendOk = 0;         ///< nothing to do, or all sent
inline constexpr int kSendGoOn = 1;       ///< a recipient was refused; the run goes on with the next message
inline constexpr int kSendStopped = 2;    ///< stopped by a failure

/// The queue state recomputed by UpdateQueueState.
int QueueState();
/// Recomputes QueueState from the Out mailbox and tells the queue-state listener.
void UpdateQueueState();
/// Called after every UpdateQueueState with the new state (the main frame's icon).
void SetQueueStateListener(std::function<void(int state)> listener);

/// Set by the "Right now" choice of the Change Queueing dialog; cleared by each send run.
bool SendNowFlag();
void SetSendNowFlag(bool on);

/// The Queue action: refused without a recipient; saves, gives status 7, closes the window.
bool QueueMessage(CCompMessageDoc& doc);
/// True when a summary takes part in a send run of this mode at time `now`.
bool IsEligible(const CSummary& summary, int mode, int64_t now);
/// Sends the queued messages the mode selects over one SMTP session.
int SendQueuedMessages(int mode);
/// Sends one queued message; returns `result` unchanged on success or when it was not sent on purpose,
/// kSendGoOn after a refused recipient, kSendStopped after any other failure.
int SendOneQueued(CSummary& summary, int result);

/// Makes the SMTP sessions of the send runs (tests install a fake); unset, the real session is used. A
/// factory that gives none makes the run report that sending is not available.
void SetSmtpSessionFactory(std::function<std::unique_ptr<SmtpSession>()> factory);

/// The POP session that sends as part of its check (UsePOPSend): whether one is running, and how to start
/// one that logs in and then sends. Filled by the mail check.
struct PopSendHooks {
  std::function<bool()> sessionRunning;
  std::function<void()> startWithSend;
};
void SetPopSendHooks(PopSendHooks hooks);

/// The caption of the composition window's Send/Queue button.
std::string SendQueueCaption();
/// What pressing the Send/Queue button did.
enum class SendQueueResult { Queued, Refused, OpenChangeQueueing };
/// The Send/Queue button: with Shift the Change Queueing dialog opens instead; otherwise the message is
/// queued and, with ImmediateSend, every due message is sent.
SendQueueResult PressSendQueue(CCompMessageDoc& doc, bool shift);

/// The choices of the Change Queueing dialog.
enum class QueueingChoice { RightNow, NextTime, OnOrAfter, DontSend };
/// What the dialog shows when it opens.
struct QueueingDialogState {
  QueueingChoice choice = QueueingChoice::RightNow;
  std::string timeText;
  std::string dateText;
};
QueueingDialogState InitialQueueing(const CSummary& summary);
/// The earliest send time the dialog accepts.
int32_t EarliestQueueTime(const CSummary& summary, int64_t now);
/// OK of the Change Queueing dialog. False when the time was refused (the dialog stays open); true when it
/// closes. Sends what is due when "Right now" was chosen.
bool ApplyQueueing(CSummary& summary, QueueingChoice choice, std::string_view dateText, std::string_view timeText);

/// The drop-file sender's message: a new composition, queued. True when it was queued.
bool QueueDropMessage(std::string_view to, std::string_view subject, std::string_view body);

}  // namespace tessel
