// SPDX-License-Identifier: MIT
#include "send/Queue.h"

#include "app/Dialogs.h"
#include "app/Host.h"
#include "app/MailDirLock.h"
#include "app/Progress.h"
#include "send/CompMessageDoc.h"
#include "send/QueueDate.h"
#include "send/SendStrings.h"
#include "send/Smtp.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/Dates.h"
#include "store/TocDoc.h"
#include "store/Transfer.h"

namespace tessel {
namespace {

/// "Right now" and "earlier than allowed" leave a minute's grace for the time it takes to choose.
constexpr int32_t kQueueGraceSeconds = 60;
/// The "Send Changed Message" dialog and its buttons.
constexpr int kSendChangedDialog = 5512;
constexpr int kSendChanged = kFirstOwnButton;
constexpr int kSendOriginal = kFirstOwnButton + 1;
constexpr int kDontSend = kFirstOwnButton + 2;

// State shared by the functions below. `state` is a cached result of UpdateQueueState, and
// `active` is how SendOneQueued reaches the session that SendQueuedMessages owns.
struct QueueGlobals {
  int state = 0;
  bool sendNow = false;
  std::function<void(int)> listener;
  std::function<std::unique_ptr<SmtpSession>()> factory;
  PopSendHooks pop;
  SmtpSession* active = nullptr;  ///< the session of the send run under way
};

QueueGlobals& Globals() {
  static QueueGlobals globals;
  return globals;
}

std::string Trimmed(std::string text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

/// SMTPServer, or the host part of POPAccount.
std::string SmtpServerName() {
  std::string server = Trimmed(GetIniText(setting::SMTPServer));
  if (!server.empty()) return server;
  std::string account = GetIniText(setting::POPAccount);
  size_t at = account.find('@');
  return at == std::string::npos ? std::string() : Trimmed(account.substr(at + 1));
}

std::unique_ptr<SmtpSession> MakeSession() {
  if (Globals().factory) return Globals().factory();
  return CreateSmtpSession();
}

// Zero seconds means no chosen time and gives an empty text. Call this after each change of
// m_Seconds, which does not update the text by itself.
void RecomputeDateText(CSummary& summary) {
  summary.SetDateText(summary.m_Seconds != 0 ? FormatDateTime(summary.m_Seconds, true) : std::string());
}

/// Asks about a message changed in its window since it was queued; false when it is not to be sent now.
bool SettleChangedMessage(CCompMessageDoc& doc, CSummary& summary) {
  DialogRequest request;
  request.dialogId = kSendChangedDialog;
  request.caption = CRString(sendstr::kSendChangedCaption).str();
  request.text = FormatString(sendstr::kSendChangedText, summary.GetTitle());
  request.buttons = {{kSendChanged, CRString(sendstr::kSendChangedButton).str()},
                     {kSendOriginal, CRString(sendstr::kSendOriginalButton).str()},
                     {kDontSend, CRString(sendstr::kDontSendButton).str()}};
  int answer = ShowLoggedDialog(request);
  if (answer == kSendChanged) {
    if (!SaveToOut(doc)) return false;
  } else if (answer == kSendOriginal) {
    doc.SetModified(false);
    if (!ReadFromOut(doc)) return false;
  } else {
    // Any other answer, a dismissed dialog included, leaves the message queued and its edits in
    // the window.
    return false;
  }
  // Both sending answers queue again, which saves the document, closes its window and sets the
  // status back to queued.
  return QueueMessage(doc);
}

// A summary that belongs to no mailbox is passed on with an empty file name and index -1.
void OpenForCorrection(CSummary& summary) {
  CTocDoc* out = summary.m_TheToc;
  CurrentHost().OpenWindow({WindowKind::Composition, out ? out->MBFilename() : std::string(),
                            out ? out->IndexOf(&summary) : -1});
}

}  // namespace

int QueueState() { return Globals().state; }

void SetQueueStateListener(std::function<void(int)> listener) { Globals().listener = std::move(listener); }

// Rebuilds the cached bits from the Out mailbox and tells the listener, even if nothing changed.
// Several bits can be set together, one for each kind of due time found. Call it after a status or
// time changes, because SendQueuedMessages decides from the cached value whether to start.
void UpdateQueueState() {
  int state = 0;
  if (CTocDoc* out = GetOutToc()) {
    const int64_t now = CurrentHost().Now();
    for (const auto& summary : out->Summaries()) {
      if (summary->m_State != kStatusQueued) continue;
      // A message without a chosen time has 0 seconds here and therefore counts as due now.
      if (summary->m_Seconds <= now) state |= QueueDueNow;
      else if (summary->m_Seconds <= now + kQueueSoonSeconds) state |= QueueDueSoon;
      else state |= QueueDueLater;
    }
  }
  Globals().state = state;
  if (Globals().listener) Globals().listener(state);
}

bool SendNowFlag() { return Globals().sendNow; }
void SetSendNowFlag(bool on) { Globals().sendNow = on; }

void SetSmtpSessionFactory(std::function<std::unique_ptr<SmtpSession>()> factory) {
  Globals().factory = std::move(factory);
}

void SetPopSendHooks(PopSendHooks hooks) { Globals().pop = std::move(hooks); }

// Checks, saves, then marks as queued, so a refusal or a failed save leaves the status alone. Only
// To and Bcc satisfy the recipient check; a Cc by itself does not.
bool QueueMessage(CCompMessageDoc& doc) {
  if (IsBlankText(doc.GetHeader(HeaderField::To)) && IsBlankText(doc.GetHeader(HeaderField::Bcc))) {
    ErrorDialog(sendstr::kNoRecipient);
    return false;
  }
  if (!doc.OnSaveDocument()) return false;
  CSummary* summary = doc.m_Sum;
  if (!summary) return false;
  summary->SetStatus(kStatusQueued);
  if (CompositionWindow* window = doc.Window()) {
    // The document lets go of the window before it closes. From here Window() is null, which
    // SendOneQueued takes to mean that it may close the document itself.
    doc.AttachWindow(nullptr);
    window->Close();
  }
  UpdateQueueState();
  return true;
}

bool IsEligible(const CSummary& summary, int mode, int64_t now) {
  if (summary.m_State != kStatusQueued) return false;
  // A due message goes in every mode. One due within kQueueSoonSeconds also needs a mode no higher
  // than kSendDueSoon, and a later one needs kSendAllQueued.
  return summary.m_Seconds <= now || (summary.m_Seconds <= now + kQueueSoonSeconds && mode <= kSendDueSoon) ||
         mode == kSendAllQueued;
}

int SendQueuedMessages(int mode) {
  // The mode is compared as a number with the cached state bits, which ends the call before the
  // lock is taken when nothing suitable is queued.
  if (mode > QueueState()) return kSendOk;
  // A message marked sent by another program must not go again from here: the lock's holder reads Out anew.
  MailDirLock lock;
  if (!lock.Held()) {
    MailDirLock::ReportBusy();
    return kSendStopped;
  }
  CTocDoc* out = GetOutToc();
  if (!out) return kSendOk;
  // One time serves both the count and the loop, so a message that falls due during the run cannot
  // upset `remaining`.
  const int64_t now = CurrentHost().Now();
  int remaining = 0;
  for (const auto& summary : out->Summaries())
    if (IsEligible(*summary, mode, now)) ++remaining;
  if (remaining == 0) return kSendOk;

  const PopSendHooks& pop = Globals().pop;
  // With this setting the POP side starts the sending, and the call ends here. If a POP session is
  // already running, or no start hook is set, the messages go out below.
  if (GetIniShort(setting::UsePOPSend) != 0 && pop.startWithSend && !(pop.sessionRunning && pop.sessionRunning())) {
    pop.startWithSend();
    return kSendOk;
  }

  int result = kSendOk;
  std::unique_ptr<SmtpSession> session = MakeSession();
  if (!session) {
    ErrorDialog(sendstr::kSendingUnavailable);
    result = kSendStopped;
  } else if (!session->Open(SmtpServerName())) {
    result = kSendStopped;
  } else {
    Globals().active = session.get();
    ProgressSetCounter(CRString(sendstr::kMessagesLeft).str(), remaining);
    // The number of summaries is read again on each pass because a sent message may leave Out for
    // the Trash. Messages the user declines to send also use up `remaining`.
    for (int i = 0; i < out->NumSums() && remaining > 0 && result != kSendStopped;) {
      CSummary* summary = out->GetSummary(i);
      if (!IsEligible(*summary, mode, now)) {
        ++i;
        continue;
      }
      // The previous result goes in and comes back after a success or a skipped message, so a
      // kSendGoOn from an earlier refusal lasts to the end of the run.
      result = SendOneQueued(*summary, result);
      --remaining;
      ProgressCountDown();
      // A message moved to the Trash leaves its place to the next one.
      if (i < out->NumSums() && out->GetSummary(i) == summary) ++i;
    }
  }
  // Failed sessions come through this cleanup as well. The active pointer is cleared while the
  // session still exists, and Close learns whether the run was stopped.
  SetSendNowFlag(false);
  Globals().active = nullptr;
  if (session) session->Close(result == kSendStopped);
  if (out->IsModified()) out->WriteToc(false);
  UpdateQueueState();
  out->NotifyListChanged();
  ProgressEnd();
  return result;
}

// Sends one message through the active session. Returns the given result when the message was sent
// or skipped, kSendGoOn when it needs correction, and kSendStopped when the run must end.
int SendOneQueued(CSummary& summary, int result) {
  if (CCompMessageDoc* open = FindCompMessageDoc(summary); open && open->Window() && open->IsModified()) {
    if (!SettleChangedMessage(*open, summary)) return result;
  }
  // Fetched afresh, since settling a changed message may have closed its window.
  CCompMessageDoc* doc = GetCompMessageDoc(summary);
  if (!doc) return kSendStopped;
  // Noted before sending: a document without a window is closed again here, while one the user has
  // open is left alone.
  const bool windowless = doc->Window() == nullptr;
  SmtpSession* session = Globals().active;
  // Without an active session this counts as a failure and stops the run.
  TransmitResult sent = session ? session->Transmit(*doc) : TransmitResult::Failed;
  if (sent != TransmitResult::Sent) {
    if (windowless) CloseCompMessageDoc(doc);
    // One message that cannot go (a missing attachment) must not hold back the others.
    if (sent == TransmitResult::NotSendable) return result;
    // The message is at fault here, not the connection, so it is opened for the user and the run
    // continues.
    if (sent == TransmitResult::RecipientRefused || summary.m_State == kStatusUnsendable) {
      OpenForCorrection(summary);
      return kSendGoOn;
    }
    return kSendStopped;
  }
  summary.SetStatus(kStatusSent);
  CTocDoc* out = summary.m_TheToc;
  if (windowless) CloseCompMessageDoc(doc);
  // The server has the message: its new status is on the disk before the next one goes, so a run that is
  // stopped at any point never sends it again.
  if (out) {
    out->SetModifiedFlag(true);
    out->WriteToc(false);
  }
  // The move comes after the sent status is written. If there is no Trash mailbox, the message
  // stays in Out.
  if ((summary.m_Flags & option::KeepCopies) == 0 && out) {
    if (CTocDoc* trash = GetTrashToc()) TransferMessages(trash, &summary, true, false, true, out);
  }
  return result;
}

std::string SendQueueCaption() {
  bool send = GetIniShort(setting::Offline) == 0 && GetIniShort(setting::ImmediateSend) != 0;
  return CRString(send ? sendstr::kSendCaption : sendstr::kQueueCaption).str();
}

SendQueueResult PressSendQueue(CCompMessageDoc& doc, bool shift) {
  // With Shift the message is left untouched, neither saved nor queued.
  if (shift) return SendQueueResult::OpenChangeQueueing;
  if (!QueueMessage(doc)) return SendQueueResult::Refused;
  UpdateQueueState();
  // The outcome of this run is not reported; the caller learns only that the message was queued.
  if (GetIniShort(setting::ImmediateSend) != 0) SendQueuedMessages(kSendDueNow);
  return SendQueueResult::Queued;
}

QueueingDialogState InitialQueueing(const CSummary& summary) {
  // A stored time takes precedence over the ImmediateSend setting. Without one, the time fields
  // start at the present moment.
  QueueingDialogState state;
  if (summary.m_Seconds != 0) state.choice = QueueingChoice::OnOrAfter;
  else if (GetIniShort(setting::ImmediateSend) != 0) state.choice = QueueingChoice::NextTime;
  else state.choice = QueueingChoice::RightNow;
  int32_t shown = summary.m_Seconds != 0 ? summary.m_Seconds : static_cast<int32_t>(CurrentHost().Now());
  QueueFields fields = QueueFieldsFor(shown);
  state.timeText = fields.time;
  state.dateText = fields.date;
  return state;
}

// A stored time already past is itself the limit, so it can be confirmed unchanged. With now at
// 1000000, a stored 999000 gives 999000, while no stored time gives 999940.
int32_t EarliestQueueTime(const CSummary& summary, int64_t now) {
  if (summary.m_Seconds != 0 && summary.m_Seconds < now) return summary.m_Seconds;
  return static_cast<int32_t>(now - kQueueGraceSeconds);
}

bool ApplyQueueing(CSummary& summary, QueueingChoice choice, std::string_view dateText, std::string_view timeText) {
  int32_t chosen = 0;
  if (choice == QueueingChoice::OnOrAfter) {
    // Parsed before anything is changed, so a rejected date or time leaves the summary as it was.
    auto parsed = ParseUserDateTime(dateText, timeText, EarliestQueueTime(summary, CurrentHost().Now()));
    if (!parsed) return false;
    chosen = *parsed;
  }
  summary.m_Seconds = 0;
  if (summary.m_TheToc) summary.m_TheToc->SetModifiedFlag(true);
  bool succeeded = true;
  if (choice == QueueingChoice::DontSend) {
    if (summary.m_State != kStatusUnsendable) summary.SetStatus(kStatusSendable);
  } else if (CCompMessageDoc* doc = FindCompMessageDoc(summary); doc && doc->Window()) {
    // QueueMessage may refuse, for example without a recipient. The chosen time and the send-now
    // flag are then not applied, yet the function still returns true.
    succeeded = QueueMessage(*doc);
  } else if (summary.m_State == kStatusUnsendable) {
    return true;
  } else {
    summary.SetStatus(kStatusQueued);
  }
  if (succeeded) {
    if (choice == QueueingChoice::RightNow) SetSendNowFlag(true);
    else if (choice == QueueingChoice::NextTime) SetSendNowFlag(false);
    else if (choice == QueueingChoice::OnOrAfter) summary.m_Seconds = chosen;
  }
  RecomputeDateText(summary);
  // Needed even after QueueMessage, which counted the message while its time was still 0 and so as
  // due now.
  UpdateQueueState();
  // The flag may also have been set by an earlier choice, since OnOrAfter and DontSend do not
  // clear it.
  if (SendNowFlag()) SendQueuedMessages(kSendDueNow);
  return true;
}

bool QueueDropMessage(std::string_view to, std::string_view subject, std::string_view body) {
  CompositionTexts texts;
  texts.to = std::string(to);
  texts.subject = std::string(subject);
  texts.body = std::string(body);
  CCompMessageDoc* doc = NewComposition(texts);
  if (!doc) return false;
  doc->SetModified(true);
  bool queued = QueueMessage(*doc);
  UpdateQueueState();
  // Taken before the document is closed, because the cleanup below still needs the summary. A
  // message that failed to queue but has a stored length above 0 is kept.
  CSummary* summary = doc->m_Sum;
  CloseCompMessageDoc(doc);
  if (!queued && summary && summary->m_TheToc) {
    // A message that could not be queued is not left behind as an empty composition.
    if (summary->m_Length == 0) summary->m_TheToc->DeleteSummary(summary);
  }
  return queued;
}

}  // namespace tessel
