// SPDX-License-Identifier: MIT
// Commands sent ahead of their replies (RFC 2449, PIPELINING): the fetch keeps a window of RETR and TOP commands
// in flight, stores the messages as their replies come and makes them durable a batch at a time (what came in one
// burst, at most a window); a message's DELE goes out only once its batch is synced, summarised and recorded. The
// replies come back in the order the commands went out, so one queue tells what each reply answers. A server that
// takes no commands ahead is asked one command at a time, but its messages are made durable in batches too.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>

#include "app/Progress.h"
#include "net/NetConnection.h"
#include "pop/Pop.h"
#include "pop/PopStrings.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

std::string Text(int id) { return std::string(LoadString(id)); }

// A batch holds at most this many messages: each batch costs a few syncs, and what a lost connection or a stopped
// check throws away is fetched again.
constexpr size_t kBatchMessages = 256;
// How long the next reply may keep the batch open: a server that pauses longer has its messages kept (and
// deleted) before the wait goes on.
constexpr int kBatchPauseMs = 25;
// How long a batch of a server asked one command at a time stays open: a slow server's messages are kept (and
// deleted) soon after they came, a fast one's many at a time.
constexpr auto kSerialBatchTime = std::chrono::seconds(1);

// One command sent ahead: a fetch of message n (RETR, or TOP of its first lines) or its deletion.
struct Ahead {
  enum class Kind { Retr, Top, Dele } kind;
  int n;
  bool noDecoding = false;
};

std::string CommandOf(const Ahead& ahead) {
  switch (ahead.kind) {
    case Ahead::Kind::Retr: return Text(popstr::Retr) + std::to_string(ahead.n);
    case Ahead::Kind::Top: return Text(popstr::Top) + std::to_string(ahead.n) + Text(popstr::TopTwentyLines);
    case Ahead::Kind::Dele: return Text(popstr::Dele) + std::to_string(ahead.n);
  }
  return {};
}

std::string FirstWord(const char* line) {
  std::string word(line);
  word = word.substr(0, word.find_first_of(" \t\r\n"));
  return word;
}

}  // namespace

bool CPOP::Pipelines() {
  if (!GetIniShort(setting::POPPipelining)) return false;
  if (capabilitiesKnown_) return pipelining_;
  capabilitiesKnown_ = true;
  pipelining_ = false;
  std::string reply;
  if (SendCommand(Text(popstr::Capa), {}, &reply, kReplyLineSize, false) <= 0) return false;
  char line[kReplyLineSize];
  ReplyLimit limit;
  bool offered = false;
  for (;;) {
    int n = GetDataLine(line, sizeof line);
    if (n < 0) return false;
    if (n == 0) break;
    if (!limit.Take(size_t(n))) {
      if (NetConnection* net = CurrentConnection()) net->ReportLongReply(Text(popstr::Capa));
      return false;
    }
    if (strcasecmp(FirstWord(line).c_str(), Text(popstr::Pipelining).c_str()) == 0) offered = true;
  }
  pipelining_ = offered;
  return pipelining_;
}

// The sizes of all messages in one LIST; false (with the reply read to its end when the connection holds) when
// the server refused it or left a message out.
bool CPOP::ListSizes(std::vector<long>& sizes) {
  sizes.assign(size_t(messageCount_) + 1, -1);
  std::string reply;
  if (SendCommand(Text(popstr::ListAll), {}, &reply, kReplyLineSize, false) <= 0) return false;
  const int lines = messageCount_ + kReplyLineLimit;
  ReplyLimit limit(lines, size_t(lines) * kReplyLineSize);
  char line[kReplyLineSize];
  for (;;) {
    int n = GetDataLine(line, sizeof line);
    if (n < 0) return false;
    if (n == 0) break;
    if (!limit.Take(size_t(n))) {
      if (NetConnection* net = CurrentConnection()) net->ReportLongReply(Text(popstr::ListAll));
      return false;
    }
    char* end = nullptr;
    const long number = std::strtol(line, &end, 10);
    const long size = std::strtol(end, nullptr, 10);
    if (number >= 1 && number <= messageCount_ && size >= 0) sizes[size_t(number)] = size;
  }
  return true;
}

int CPOP::FetchPipelined(AccountRecord& account, const std::vector<long>& sizes) {
  NetConnection* net = CurrentConnection();
  if (!net) return 0;
  const bool skipBig = GetIniShort(setting::SkipBigMessages) != 0;
  const long threshold = GetIniLong(setting::BigMessageThreshold);
  std::vector<Ahead> plan;
  for (int n = account.NextToFetch(true); n >= 0; n = account.NextToFetch(false)) {
    MessageRecord* record = account.Find(n);
    const FetchAction action = RecordAction(*record, sizes[size_t(n)], skipBig, threshold);
    if (action == FetchAction::Nothing) {
      record->get = GetState::None;
      ProgressCountDown();
      continue;
    }
    if (action == FetchAction::FirstLines)
      plan.push_back({Ahead::Kind::Top, n, true});
    else
      plan.push_back({Ahead::Kind::Retr, n, false});
  }

  std::deque<Ahead> flight;
  size_t next = 0;
  int fetching = 0;
  // The window is topped up once half of it is answered, so the commands go out in few writes.
  auto sendAhead = [&] {
    if (fetching > kPipelineWindow / 2 && !net->HasOutput()) return true;
    for (; fetching < kPipelineWindow && next < plan.size(); ++next, ++fetching) {
      if (net->Put(CommandOf(plan[next]) + "\r\n") < 0) return false;
      flight.push_back(plan[next]);
    }
    return net->Flush() >= 0;
  };

  // Messages are made durable a window at a time; their DELEs go out once their batch holds.
  Batch batch;
  std::vector<int> toDelete;
  auto commit = [&] {
    const bool held = CommitBatch(batch);
    if (held && !toDelete.empty() && GetIniShort(setting::FlushDiskCache)) ::sync();
    for (int n : held ? toDelete : std::vector<int>{}) {
      const Ahead dele{Ahead::Kind::Dele, n};
      if (net->Put(CommandOf(dele) + "\r\n") < 0) return false;
      flight.push_back(dele);
    }
    toDelete.clear();
    return held;
  };

  int result = sendAhead() ? 1 : 0;
  while (result && !flight.empty()) {
    const Ahead ahead = flight.front();
    flight.pop_front();
    const std::string shown = CommandOf(ahead);
    ProgressSetDetail(shown);
    std::string answer;
    const int status = ReadReply(answer, shown, ahead.kind == Ahead::Kind::Dele ? kTopReplySize : kReplyLineSize);
    if (status < 0) {
      result = 0;
      break;
    }
    MessageRecord* record = account.Find(ahead.n);
    if (ahead.kind == Ahead::Kind::Dele) {
      if (status > 0)
        record->deleteState = DeleteState::Deleted;
      else
        ReportRefusal(shown, answer);
      continue;
    }
    --fetching;
    if (status == 0) {
      ReportRefusal(shown, answer);
      result = 0;
      break;
    }
    const long listed = sizes[size_t(ahead.n)];
    const long size = ahead.kind == Ahead::Kind::Top ? -listed : listed;
    ProgressBar(0, {}, ahead.kind == Ahead::Kind::Top ? kPartialBarTotal : listed);
    const StoreOutcome stored = StoreReply(*record, ahead.n, size, ahead.noDecoding, &batch);
    if (stored.result < 0) {
      result = 0;
      break;
    }
    if (stored.again) {
      plan.insert(plan.begin() + std::ptrdiff_t(next), Ahead{ahead.kind, ahead.n, true});
    } else {
      if (stored.remove && size > 0) toDelete.push_back(ahead.n);
      record->get = GetState::None;
      if (stored.result > 0) {
        newMail_ = 1;
        record->read = ReadState::Fetched;
        record->skip = size >= 0 ? SkipState::Whole : SkipState::Partial;
      }
      ProgressCountDown();
    }
    // A batch ends when the next reply does not come within a moment: the messages of a slow server are kept
    // (and leave it) one by one, those of a fast one many at a time.
    const bool lastInFlight = fetching == 0 && next == plan.size();
    const bool full = batch.records.size() >= kBatchMessages;
    if (!sendAhead()) {
      result = 0;
      break;
    }
    if ((full || lastInFlight || !net->DataArrives(kBatchPauseMs)) && !commit()) {
      result = 0;
      break;
    }
    if (!sendAhead()) result = 0;
  }
  // What was stored before a failure is kept, and may go from the server.
  if (batch.open && commit() && !net->IsBroken()) net->Flush();
  // After a failure the replies still on their way are read off, so QUIT is answered and the deletions of the
  // messages stored before it are kept; a message whose reply is thrown away here stays for the next check.
  while (!flight.empty() && PopLoggedIn() && !net->IsBroken() && !net->IsCancelled()) {
    const Ahead ahead = flight.front();
    flight.pop_front();
    std::string answer;
    const int status = ReadReply(answer, CommandOf(ahead), kReplyLineSize);
    if (status < 0) break;
    if (ahead.kind == Ahead::Kind::Dele) {
      if (status > 0) account.Find(ahead.n)->deleteState = DeleteState::Deleted;
    } else if (status > 0) {
      DiscardReply();
    }
  }
  return result;
}

// Each message is asked for (LIST, then RETR or TOP) and read whole before the next command goes out. The
// messages are made durable a batch at a time; the DELEs of a batch go out one by one once it holds.
int CPOP::FetchSerial(AccountRecord& account) {
  NetConnection* net = CurrentConnection();
  if (!net) return 0;
  Batch batch;
  std::vector<int> toDelete;
  auto opened = std::chrono::steady_clock::now();
  auto commit = [&] {
    const bool held = CommitBatch(batch);
    if (held && !toDelete.empty() && GetIniShort(setting::FlushDiskCache)) ::sync();
    for (int n : held ? toDelete : std::vector<int>{}) {
      if (net->IsBroken() || net->IsCancelled()) break;
      std::string reply;
      if (SendCommand(Text(popstr::Dele), std::to_string(n), &reply, kTopReplySize) > 0)
        account.Find(n)->deleteState = DeleteState::Deleted;
    }
    toDelete.clear();
    return held;
  };
  int result = 1;
  for (int n = account.NextToFetch(true); n >= 0; n = account.NextToFetch(false)) {
    const bool wasOpen = batch.open;
    const auto asked = std::chrono::steady_clock::now();
    const int fetched = FetchMessage(n, &batch, &toDelete);
    if (!wasOpen && batch.open) opened = asked;
    if (fetched < 0) {
      result = 0;
      break;
    }
    MessageRecord* record = account.Find(n);
    record->get = GetState::None;
    if (fetched > 0) {
      newMail_ = 1;
      record->read = ReadState::Fetched;
      record->skip = CurrentMessageSize() >= 0 ? SkipState::Whole : SkipState::Partial;
    }
    ProgressCountDown();
    const bool due =
        batch.records.size() >= kBatchMessages || std::chrono::steady_clock::now() - opened >= kSerialBatchTime;
    if (batch.open && due && !commit()) {
      result = 0;
      break;
    }
  }
  // What was stored before a failure is kept, and may go from the server.
  if (!commit()) result = 0;
  return result;
}

void CPOP::DeletePipelined(const std::vector<MessageRecord*>& doomed) {
  NetConnection* net = CurrentConnection();
  if (!net) return;
  for (size_t first = 0; first < doomed.size(); first += kPipelineWindow) {
    const size_t end = std::min(doomed.size(), first + kPipelineWindow);
    for (size_t i = first; i < end; ++i)
      if (net->Put(CommandOf({Ahead::Kind::Dele, doomed[i]->number}) + "\r\n") < 0) return;
    if (net->Flush() < 0) return;
    for (size_t i = first; i < end; ++i) {
      const std::string shown = CommandOf({Ahead::Kind::Dele, doomed[i]->number});
      std::string answer;
      const int status = ReadReply(answer, shown, kTopReplySize);
      if (status < 0) return;
      if (status > 0)
        doomed[i]->deleteState = DeleteState::Deleted;
      else
        ReportRefusal(shown, answer);
    }
  }
}

}  // namespace tessel
