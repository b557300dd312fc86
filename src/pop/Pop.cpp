// SPDX-License-Identifier: MIT
#include "pop/Pop.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/Dialogs.h"
#include "app/MailApp.h"
#include "app/MailDirLock.h"
#include "app/Progress.h"
#include "file/BufferedFile.h"
#include "file/Log.h"
#include "net/NetStrings.h"
#include "net/Security.h"
#include "pop/Intake.h"
#include "pop/Md5.h"
#include "pop/Password.h"
#include "pop/PasswordCommand.h"
#include "pop/PopStrings.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "store/Dates.h"
#include "store/Summary.h"
#include "store/TocDoc.h"

namespace tessel {
namespace {

constexpr int kEnd = -1;
constexpr int kFirstStep = 2;
constexpr size_t kAccountLimit = 127;
constexpr size_t kTimestampLimit = 254;
constexpr std::string_view kOk = "+OK";
constexpr std::string_view kErr = "-ERR";
// The number STAT and LAST report follows "+OK" and a blank.
constexpr size_t kReplyNumberAt = 4;
// A peer that closes in the middle of an exchange is reported as a reset, so the user learns what happened.
constexpr int kPeerClosedError = kNetErrorReset;
constexpr long kMaxMessageCount = 32767;
constexpr int kDataPieceSize = 4096;
constexpr int kImplicitTlsPort = 995;

bool gLoggedIn = false;
int32_t gMessageSize = 0;
SendQueuedHook gSendQueued;
std::unique_ptr<CPOP> gPop;

std::string Text(int id) { return std::string(LoadString(id)); }

bool Setting(int id) { return GetIniShort(id) != 0; }

void CutLineEnd(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string PopHost() {
  std::string account = GetIniText(setting::POPAccount).substr(0, kAccountLimit);
  size_t at = account.find('@');
  return at == std::string::npos ? std::string() : account.substr(at + 1);
}

Security PopSecurity() {
  return ChooseSecurity(setting::POPSecurity, int(GetIniLong(setting::POPPort)), kImplicitTlsPort, 0,
                        Text(popstr::Stls));
}

// Reads one line; a peer that closed counts as a failure, reported once.
int ReadLine(NetConnection& net, std::string& line, int size) {
  int n = net.GetLine(line, size);
  if (n == 0) return net.ReportNetError(LoadString(netstr::ErrorReading), kPeerClosedError);
  return n;
}

}  // namespace

// One row of the mail check: the action runs when its bit is set; a result above 0 goes to next.
struct CPOP::Step {
  int number;
  int bit;
  int (CPOP::*action)();
  int next;
  int onFailure;
};

const CPOP::Step CPOP::kSteps[] = {
    {kFirstStep, ActGetPassword, &CPOP::StepPassword, 10, kEnd},
    {10, ActConnection, &CPOP::StepCreateConnection, 20, kEnd},
    {20, ActSend, &CPOP::StepSendBefore, 30, 110},
    {30, ActServer, &CPOP::StepConnect, 40, 110},
    {40, ActLogin, &CPOP::StepLogin, 50, 90},
    {50, ActSend, &CPOP::StepSendLoggedIn, 60, 90},
    {60, ActFetch, &CPOP::StepLookForMail, 64, 90},
    {64, ActFetch, &CPOP::StepFetchReady, 70, 90},
    {70, ActFetch, &CPOP::StepFetch, 80, 90},
    {80, ActServerCleanup, &CPOP::StepServerCleanup, 90, 90},
    {90, ActServer, &CPOP::StepQuit, 100, 100},
    {100, ActSend, &CPOP::StepSendAfter, 110, 110},
    {110, ActConnection, &CPOP::StepDestroyConnection, 120, 120},
    {120, ActFetch, &CPOP::StepNewMailTest, 130, 130},
    {130, ActFetch, &CPOP::StepNotice, kEnd, kEnd},
};

void SetSendQueuedHook(SendQueuedHook hook) { gSendQueued = std::move(hook); }

CPOP& ThePOP() {
  if (!gPop) gPop = std::make_unique<CPOP>();
  return *gPop;
}

int CheckMail(int flags) { return ThePOP().CheckMail(flags); }

void ResetPopForTest() {
  gPop.reset();
  gLoggedIn = false;
  gMessageSize = 0;
  gSendQueued = {};
  RememberedPassword().clear();
}

void InstallPopHooks(AppHooks& hooks) {
  hooks.checkMail = [](int flags) { CheckMail(flags); };
}

bool PopLoggedIn() { return gLoggedIn; }

int32_t CurrentMessageSize() { return gMessageSize; }

int CPOP::CheckMail(int flags) {
  // Without the password bit there is nothing the check could do.
  if (!(flags & ActGetPassword)) return 0;
  // One writer per mail directory: the timer's check tries again later; a check the user asked for waits a while.
  MailDirLock lock(flags & ActAutomatic ? MailDirLock::Wait::None : MailDirLock::Wait::Bounded);
  if (!lock.Held()) {
    if (!(flags & ActAutomatic)) MailDirLock::ReportBusy();
    failed_ = true;
    stored_ = 0;
    return 0;
  }
  ScopedMailCheck running;
  flags_ = flags;
  newMail_ = 0;
  stored_ = 0;
  firstNewIndex_ = -1;
  inToc_ = nullptr;
  failed_ = cancelled_ = false;
  passwordKnownAtStart_ = !RememberedPassword().empty();
  int result = 1;
  for (int number = kFirstStep; number != kEnd;) {
    const Step* step = std::find_if(std::begin(kSteps), std::end(kSteps),
                                    [&](const Step& s) { return s.number == number; });
    lastResult_ = result;
    if (flags & step->bit) {
      result = (this->*step->action)();
      NoteFailure(step->number, result);
    }
    int next = result > 0 ? step->next : step->onFailure;
    WriteLog(kLogProgress, FormatString(popstr::StepLog, number, result, next));
    number = next;
  }
  ProgressEnd();
  return newMail_ ? 1 : 0;
}

void CPOP::NoteFailure(int step, int result) {
  constexpr int kNewMailTestStep = 120;
  // No new mail is an answer, not a failure.
  if (step == kNewMailTestStep) return;
  if (result > 0) return;
  failed_ = true;
  NetConnection* net = CurrentConnection();
  if (result == kNetCancelled || passwordResult_ < 0 || (net && net->IsCancelled())) cancelled_ = true;
}

int CPOP::StepPassword() { return passwordResult_ = GetPassword(); }

int CPOP::StepCreateConnection() {
  if (!CurrentConnection()) createdConnection_ = CreateNetConnection();
  return CurrentConnection() ? 1 : 0;
}

int CPOP::SendQueued() {
  if (!gSendQueued) return 1;
  return gSendQueued(kSendModeCheck) == kSendFailed ? 0 : 1;
}

int CPOP::StepSendBefore() {
  bool now = passwordKnownAtStart_ && !Setting(setting::UsePOPSend) && Setting(setting::SendOnCheck);
  return now ? SendQueued() : 1;
}

int CPOP::StepConnect() { return ConnectToServer() ? 1 : 0; }

// An empty mailbox is a successful login: queued mail must still go out inside the session, and the records
// must learn that the server holds nothing now.
int CPOP::StepLogin() {
  messageCount_ = Login();
  return messageCount_ < 0 ? messageCount_ : 1;
}

int CPOP::StepSendLoggedIn() {
  bool now = Setting(setting::UsePOPSend) && (Setting(setting::SendOnCheck) || !(flags_ & ActFetch));
  return now ? SendQueued() : 1;
}

int CPOP::StepLookForMail() { return LookForMail(); }

int CPOP::StepFetchReady() {
  int mode = FetchMode();
  return CurrentAccountRecord() && mode >= 1 && mode <= 3 ? 1 : 0;
}

int CPOP::StepFetch() {
  int first = FirstMessageToFetch();
  if (first < 0 || !ChooseMessages(first)) return 0;
  return FetchLoop();
}

int CPOP::StepServerCleanup() { return DeletePass(); }

int CPOP::StepQuit() {
  ProgressSetMessage(LoadString(popstr::CleaningUp));
  return Quit(!gLoggedIn);
}

int CPOP::StepSendAfter() {
  bool now = !passwordKnownAtStart_ && !Setting(setting::UsePOPSend) && Setting(setting::SendOnCheck);
  return now ? SendQueued() : 1;
}

int CPOP::StepDestroyConnection() {
  createdConnection_.reset();
  return 1;
}

int CPOP::StepNewMailTest() { return newMail_ ? 1 : 0; }

int CPOP::StepNotice() {
  NewMailNotice(inToc_, lastResult_ > 0, flags_);
  return 1;
}

int CPOP::FetchMode() {
  if (Setting(setting::FirstUnreadNormal)) return 1;
  return Setting(setting::UsePOPLast) ? 3 : 2;
}

int CPOP::GetPassword() {
  std::string& password = RememberedPassword();
  // A command (a keyring, a token helper) is asked at every check: what it gives may change meanwhile.
  if (std::string command = GetIniText(setting::PasswordCommand); !command.empty()) {
    PasswordCommandResult got = RunPasswordCommand(command);
    if (got.kind == PasswordCommandResult::Kind::Cancelled) return -1;
    if (got.kind != PasswordCommandResult::Kind::Ok) return 0;
    password = got.password;
    return 1;
  }
  bool save = Setting(setting::SavePassword);
  if (password.empty()) {
    std::string saved = save ? SavedPassword() : std::string();
    if (!saved.empty()) {
      password = saved;
    } else {
      ProgressEnd();
      if (!AskPassword(password)) return -1;
      if (save) StoreSavedPassword(password);
    }
  }
  if (save && GetIniText(setting::SavePasswordText).empty()) StoreSavedPassword(password);
  if (!save && !GetIniText(setting::SavePasswordText).empty()) ClearSavedPassword();
  return 1;
}

void CPOP::ForgetPassword() {
  RememberedPassword().clear();
  ClearSavedPassword();
  SetIniString(setting::SaveDialupPasswordText, "");
}

bool CPOP::ConnectToServer() {
  if (gLoggedIn) return true;
  ProgressSetMessage(LoadString(popstr::Connecting));
  std::string account = GetIniText(setting::POPAccount).substr(0, kAccountLimit);
  if (account.empty()) {
    ErrorDialog(popstr::NoAccount);
    return false;
  }
  size_t at = account.find('@');
  if (at == std::string::npos) {
    ErrorDialog(popstr::NoMachineName, account);
    return false;
  }
  bool kerberos = Setting(setting::AuthenticateKerberos);
  int portSetting = kerberos ? setting::KerberosPort : setting::POPPort;
  // Ports above 32767 are ordinary, so the setting is read as a long rather than a signed 16-bit number.
  int port = int(GetIniLong(portSetting));
  // The services database would override any port the user chose; it is asked only for the standard one.
  std::string service = Text(kerberos ? popstr::ServiceKerberos : popstr::ServicePop3);
  if (port != std::atoi(SettingDefault(portSetting).c_str())) service.clear();
  NetConnection* net = CurrentConnection();
  if (!net) return false;
  Security security = PopSecurity();
  if (security == Security::Invalid) return false;
  if (net->Open(account.substr(at + 1), service, port, true) < 0) return false;
  if (security == Security::Tls &&
      net->StartTls(SecureOptions(account.substr(at + 1), setting::POPFingerprint)) != kNetOk) {
    net->Close();
    return false;
  }
  gLoggedIn = true;
  return true;
}

// RFC 2595, section 4: STLS after the greeting, offered in the CAPA listing; a server that does not offer it
// ends the session before the user name goes out, so a stripped capability cannot turn into clear text.
int CPOP::StartTlsInSession() {
  NetConnection* net = CurrentConnection();
  if (!net) return -1;
  bool offered = false;
  std::string reply;
  if (SendCommand(Text(popstr::Capa), {}, &reply, kReplyLineSize, false) > 0) {
    char line[kReplyLineSize];
    ReplyLimit limit;
    for (;;) {
      int n = GetDataLine(line, sizeof line);
      if (n < 0) return n;
      if (n == 0) break;
      if (!limit.Take(size_t(n))) return net->ReportLongReply(Text(popstr::Capa));
      std::string capability(line, size_t(n));
      CutLineEnd(capability);
      if (strcasecmp(capability.c_str(), Text(popstr::Stls).c_str()) == 0) offered = true;
    }
  } else if (net->IsBroken()) {
    return -1;
  }
  if (!offered) {
    ErrorDialog(popstr::NoStls, net->Peer().empty() ? PopHost() : net->Peer());
    return -1;
  }
  if (SendCommand(Text(popstr::Stls), {}, &reply, kReplyLineSize, false) <= 0) {
    if (!net->IsBroken()) ErrorDialog(popstr::StlsRefused, net->Peer().empty() ? PopHost() : net->Peer(), reply);
    return -1;
  }
  return net->StartTls(SecureOptions(PopHost(), setting::POPFingerprint)) == kNetOk ? 1 : -1;
}

int CPOP::Login() {
  if (passwordResult_ < 0) {
    gLoggedIn = false;
    return passwordResult_;
  }
  NetConnection* net = CurrentConnection();
  if (!net) return -1;
  capabilitiesKnown_ = false;
  pipelining_ = false;
  std::string greeting;
  ReplyLimit limit;
  do {
    int n = ReadLine(*net, greeting, kGreetingSize);
    if (n < 0) {
      gLoggedIn = false;
      return n;
    }
    if (!limit.Take(size_t(n))) {
      gLoggedIn = false;
      return net->ReportLongReply(Text(popstr::GreetingName));
    }
  } while (greeting[0] != '+' && greeting[0] != '-');
  CutLineEnd(greeting);
  if (greeting[0] != '+') {
    ErrorDialog(popstr::CommandError, greeting.substr(1));
    return -1;
  }
  if (PopSecurity() == Security::StartTls && !net->IsSecure() && StartTlsInSession() < 0) {
    gLoggedIn = false;
    return -1;
  }
  std::string account = GetIniText(setting::POPAccount).substr(0, kAccountLimit);
  size_t at = account.find('@');
  if (at == std::string::npos) return -1;
  std::string user = account.substr(0, at);
  if (Setting(setting::AuthenticateAPOP)) {
    if (ApopLogin(greeting, user) < 0) return -1;
  } else {
    if (SendCommand(LoadString(popstr::User), user) < 0) return -1;
    if (SendCommand(LoadString(popstr::Pass), RememberedPassword()) < 0) return -1;
  }
  std::string reply;
  if (SendCommand(LoadString(popstr::Stat), {}, &reply) < 0) return -1;
  // The count is a 16-bit number; a hostile server must not make the listing allocate without bound.
  long reported = reply.size() > kReplyNumberAt ? std::atol(reply.c_str() + kReplyNumberAt) : 0;
  int count = int(std::clamp<long>(reported, 0, kMaxMessageCount));
  WriteLog(kLogLoginResult, FormatString(popstr::LoginResult, account.substr(at + 1), count));
  return count;
}

// RFC 1939, section 7: the digest is MD5 of the greeting's time stamp followed by the shared secret.
int CPOP::ApopLogin(const std::string& greeting, const std::string& user) {
  size_t open = greeting.find('<');
  size_t close = open == std::string::npos ? std::string::npos : greeting.find('>', open);
  if (close == std::string::npos || close - open + 1 > kTimestampLimit) {
    ErrorDialog(popstr::NoTimestamp);
    return -1;
  }
  std::string digest = Md5::Hex(greeting.substr(open, close - open + 1) + RememberedPassword());
  return SendCommand(LoadString(popstr::Apop), user + " " + digest);
}

int CPOP::SendCommand(std::string_view command, std::string_view argument, std::string* reply, int replySize,
                      bool reportErrors) {
  NetConnection* net = CurrentConnection();
  if (!net) return -1;
  bool isPass = command == LoadString(popstr::Pass);
  bool isApop = command == LoadString(popstr::Apop);
  std::string line = std::string(command) + std::string(argument);
  ProgressSetDetail(isPass || isApop ? command : std::string_view(line));
  // The log and the dialogs get the line without its secret: with the greeting's time stamp, even the APOP
  // digest would let anyone who reads the log try passwords at leisure.
  std::string shown = line;
  if (isPass) shown = std::string(command) + Text(popstr::Masked);
  if (isApop) {
    std::string_view user = argument.substr(0, argument.rfind(' ') + 1);
    shown = std::string(command) + std::string(user) + Text(popstr::Masked);
  }
  if (shown != line) WriteLog(kLogSent, shown);
  int sent = net->Write(line + "\r\n", shown == line);
  if (sent < 0) return sent;
  std::string own;
  std::string& answer = reply ? *reply : own;
  const int status = ReadReply(answer, shown, replySize);
  if (status < 0) return status;
  if (status > 0) return 1;
  if (!reportErrors) return -1;
  if (isPass) {
    std::string bad = GetIniText(setting::BadPasswordString);
    if (bad.empty() || answer.find(bad) != std::string::npos) ForgetPassword();
  }
  ReportRefusal(shown, answer);
  return -1;
}

int CPOP::ReadReply(std::string& answer, std::string_view shown, int replySize) {
  NetConnection* net = CurrentConnection();
  if (!net) return -1;
  ReplyLimit limit;
  do {
    int n = ReadLine(*net, answer, replySize);
    if (n < 0) return n;
    if (!limit.Take(size_t(n))) return net->ReportLongReply(shown);
    CutLineEnd(answer);
  } while (!StartsWith(answer, kOk) && !StartsWith(answer, kErr));
  return StartsWith(answer, kOk) ? 1 : 0;
}

void CPOP::ReportRefusal(std::string_view shown, const std::string& answer) {
  ErrorDialog(popstr::TransferError, std::string(shown), Text(popstr::ServerKind), answer.substr(1));
}

bool ApplyDataLineRules(std::string& line) {
  if (line.empty()) return true;
  if (line[0] != '.') {
    // Older readers take any line that starts like a separator line for the start of a new message.
    if (ParseDate(line, DateSource::Separator) != 0) line.insert(0, ">");
    return true;
  }
  // RFC 1939, section 3: a line of a single "." ends the reply; a leading "." of other lines is doubled.
  if (line.size() == 1 || line[1] == '\r' || line[1] == '\n') return false;
  if (line[1] == '.') line.erase(0, 1);
  return true;
}

int ApplyDataLineRules(char* line, int n) {
  if (n <= 0) return n;
  std::string text(line, size_t(n));
  if (!ApplyDataLineRules(text)) {
    line[0] = '\0';
    return 0;
  }
  std::memcpy(line, text.data(), text.size());
  line[text.size()] = '\0';
  return int(text.size());
}

int CPOP::GetDataLine(char* buffer, int size) {
  NetConnection* net = CurrentConnection();
  if (!net) return -1;
  int n = net->GetLine(buffer, size - 1);
  if (n == 0) return net->ReportNetError(LoadString(netstr::ErrorReading), kPeerClosedError);
  if (n < 0) return n;
  return ApplyDataLineRules(buffer, n);
}

int PopDataSource::LoadLine() {
  line_.clear();
  position_ = 0;
  char piece[kDataPieceSize];
  while (line_.size() < kDataLineHold) {
    int n = peerClosed_ ? 0 : connection_.GetLinePart(piece, sizeof piece);
    if (n < 0) return n;
    if (n == 0) {
      // The reply must end with its end line; a close before it is an error, once what came is handed on.
      peerClosed_ = true;
      if (line_.empty()) return connection_.ReportNetError(LoadString(netstr::ErrorReading), kPeerClosedError);
      break;
    }
    line_.append(piece, size_t(n));
    received_ += n;
    // A server that never ends the reply would fill the disk.
    if (limit_ >= 0 && received_ > limit_) {
      overran_ = true;
      return kNetFailed;
    }
    if (line_.back() == '\n') break;
  }
  return int(line_.size());
}

int PopDataSource::GetDataLine(char* buffer, int size) {
  if (ended_ || size < 2) return kEndOfMessage;
  if (position_ >= line_.size()) {
    bool startsLine = lineEnded_;
    int loaded = LoadLine();
    if (loaded < 0) return loaded;
    lineEnded_ = line_.back() == '\n';
    if (startsLine && !ApplyDataLineRules(line_)) {
      ended_ = true;
      return kEndOfMessage;
    }
  }
  size_t n = std::min(line_.size() - position_, size_t(size - 1));
  // A CR and its LF stay in the same part.
  if (n > 1 && position_ + n < line_.size() && line_[position_ + n - 1] == '\r') --n;
  std::memcpy(buffer, line_.data() + position_, n);
  buffer[n] = '\0';
  position_ += n;
  return int(n);
}

int64_t MessageByteLimit(long listSize) {
  constexpr int64_t kMargin = 1024 * 1024;
  const int64_t size = std::max<int64_t>(0, listSize < 0 ? -int64_t{listSize} : int64_t{listSize});
  return std::min(kMessageSizeCap, 2 * size + kMargin);
}

int CPOP::FirstMessageToFetch() {
  int mode = FetchMode();
  if (mode == 1) return 0;
  if (mode == 3) {
    std::string reply;
    if (SendCommand(LoadString(popstr::Last), {}, &reply, kShortReplySize) < 0) return -1;
    return (reply.size() > kReplyNumberAt ? std::atoi(reply.c_str() + kReplyNumberAt) : 0) + 1;
  }
  int count = messageCount_;
  if (count == 0) return 0;
  int last = ReadByOtherProgram(count);
  if (last < 0) return -1;
  if (last == 1) return count + 1;
  std::string text = Text(popstr::IgnoringRead);
  ProgressBar(0, text, count);
  int low = 1, high = count, middle = 0, read = 0;
  while (high >= low) {
    middle = (low + high) / 2;
    read = ReadByOtherProgram(middle);
    if (read < 0) return -1;
    if (read)
      low = middle + 1;
    else
      high = middle - 1;
    ProgressBar(std::min(count, count + low - high), text, count);
  }
  return middle + (read ? 1 : 0);
}

void CPOP::DiscardReply() {
  char line[kTopReplySize];
  while (GetDataLine(line, sizeof line) > 0) {
  }
}

int CPOP::ReadByOtherProgram(int n) {
  if (n < 1 || n > messageCount_) return 0;
  std::string reply;
  if (SendCommand(LoadString(popstr::Top), FormatString(popstr::TopOneLine, n), &reply, kTopReplySize) < 0)
    return -1;
  std::string_view status = LoadString(popstr::StatusField);
  char line[kTopReplySize];
  int read = 0;
  for (;;) {
    int length = GetDataLine(line, sizeof line);
    if (length < 0) return -1;
    if (length == 0) return read;
    if (std::strcmp(line, "\r\n") == 0) {
      DiscardReply();
      return read;
    }
    if (strncasecmp(line, status.data(), status.size()) == 0 && std::strchr(line + status.size(), 'R')) read = 1;
  }
}

// What the user chose for a message whose attachments could not be converted.
enum class BadDecodeChoice { Leave = kFirstOwnButton, GetRidOfIt, DownloadAsText };

int CPOP::FetchMessage(int n) { return FetchMessage(n, nullptr, nullptr); }

int CPOP::FetchMessage(int n, Batch* batch, std::vector<int>* toDelete) {
  AccountRecord* account = CurrentAccountRecord();
  MessageRecord* record = account ? account->Find(n) : nullptr;
  NetConnection* net = CurrentConnection();
  if (!record || !net || !inFile_ || !inToc_) return -1;
  bool noDecoding = false;
  for (;;) {
    std::string reply;
    if (SendCommand(LoadString(popstr::List), std::to_string(n), &reply, kShortReplySize) < 0) return -1;
    long size = 0;
    std::sscanf(reply.c_str(), "%*s %*d %ld", &size);
    FetchAction action = RecordAction(*record, size, Setting(setting::SkipBigMessages),
                                      GetIniLong(setting::BigMessageThreshold));
    if (action == FetchAction::Nothing) return 0;
    int sent;
    if (action == FetchAction::FirstLines) {
      ProgressBar(0, {}, kPartialBarTotal);
      sent = SendCommand(LoadString(popstr::Top), std::to_string(n) + Text(popstr::TopTwentyLines));
      size = -size;
      noDecoding = true;
    } else {
      ProgressBar(0, {}, size);
      sent = SendCommand(LoadString(popstr::Retr), std::to_string(n));
    }
    if (sent < 0) return -1;
    const StoreOutcome stored = StoreReply(*record, n, size, noDecoding, batch);
    if (stored.result < 0) return -1;
    if (stored.again) {
      noDecoding = true;
      continue;
    }
    // Without a batch, only now are the text, its attachments, its summaries and its record on the disk, so the
    // server's copy may go; in a batch, it goes once the batch holds.
    if (stored.remove && size > 0 && toDelete) {
      toDelete->push_back(n);
    } else if (stored.remove && size > 0) {
      if (Setting(setting::FlushDiskCache)) ::sync();
      if (SendCommand(LoadString(popstr::Dele), std::to_string(n), &reply, kTopReplySize) > 0)
        record->deleteState = DeleteState::Deleted;
    }
    return stored.result;
  }
}

CPOP::StoreOutcome CPOP::StoreReply(MessageRecord& record, int n, long size, bool noDecoding, Batch* batch) {
  NetConnection* net = CurrentConnection();
  StoreOutcome outcome;
  if (!net) return outcome;
  gMessageSize = int32_t(size);
  const int64_t start = inFile_->Seek(0, kSeekEnd);
  const int oldCount = inToc_->NumSums();
  const int64_t oldTotal = inToc_->TotalSpace(), oldUsed = inToc_->UsedSpace();
  const bool oldUnused = inToc_->HasUnusedSpace();
  if (start < 0) return outcome;
  // A batch's journal names where its first message begins: until the batch is committed, all of it is undone.
  if (batch && !batch->open) {
    // The seal of the batch before named this start already.
    if (journalFd_ >= 0)
      AppendJournal(record.hash, start);
    else if (!StartJournal(record.hash, start))
      return outcome;
    *batch = Batch{true, start, oldCount, oldTotal, oldUsed, oldUnused, {}, {}, {}};
  } else if (batch) {
    AppendJournal(record.hash, start);
  } else if (!batch && !WriteJournal(record.hash, start, false)) {
    return outcome;
  }
  const MessageRecord before = record;
  PopDataSource source(*net, MessageByteLimit(size));
  IntakeResult stored = ReceiveMessage({source, *inFile_, *inToc_, gMessageSize, noDecoding, record.hash});
  bool kept = stored.result >= 0;
  if (kept && batch) {
    NoteStored(record, CurrentAccountRecord()->uniqueIds, stored);
    batch->added.insert(batch->added.end(), stored.added.begin(), stored.added.end());
    batch->records.emplace_back(&record, before);
    batch->journal += JournalLine(record.hash, start, true);
    record.get = GetState::None;
    record.read = ReadState::Fetched;
    record.skip = size >= 0 ? SkipState::Whole : SkipState::Partial;
  } else if (kept) {
    kept = CommitStored(record, stored, size, start);
  }
  if (!kept) {
    DropFailedMessage(stored, start, oldCount, oldTotal, oldUsed, oldUnused);
    if (source.Overran()) {
      ErrorDialog(popstr::MessageOverran, n, static_cast<long>(MessageByteLimit(size)), std::labs(size));
      // The rest of the reply may never end: the session is given up, and the server undoes its deletions.
      net->Close();
      gLoggedIn = false;
    } else if (!net->IsBroken() && !net->IsCancelled()) {
      // The rest of the reply must not be taken for answers to the commands that follow.
      DiscardReply();
    }
    return outcome;
  }
  outcome.result = stored.result;
  outcome.remove = !Setting(setting::LeaveMailOnServer);
  if (stored.decodeErrors > 0) {
    auto choice = BadDecodeChoice(MessageDialog(kBadDecodeDialog));
    if (choice == BadDecodeChoice::DownloadAsText) {
      // The copy stored stays; the record asks for the message again, as text.
      record.read = before.read;
      record.skip = before.skip;
      record.get = before.get;
      outcome.again = true;
      return outcome;
    }
    outcome.remove = choice == BadDecodeChoice::GetRidOfIt;
    // The save mark keeps the message out of the delete pass, which would otherwise remove it anyway.
    if (choice == BadDecodeChoice::Leave) record.save = 0;
  }
  return outcome;
}

int CPOP::Quit(bool aborted) {
  NetConnection* net = CurrentConnection();
  if (net && !aborted) {
    if (gLoggedIn) {
      bool kerberos = Setting(setting::AuthenticateKerberos);
      ProgressSetMessage(LoadString(kerberos ? popstr::ShuttingDownKerberos : popstr::ShuttingDown));
      ProgressBar(-1, {}, -1);
      std::string reply;
      if (SendCommand(LoadString(popstr::Quit), {}, &reply, kTopReplySize) > 0) {
        PurgeDeleted();
        SaveRecords();
      }
    }
    net->Close();
  }
  gLoggedIn = false;
  return 1;
}

}  // namespace tessel
