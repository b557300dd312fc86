// SPDX-License-Identifier: MIT
#include "app/Progress.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "app/AppStrings.h"
#include "app/Host.h"
#include "file/Log.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Holds the single progress display of the process and hands the host a complete ProgressView at
// each redraw. The setters call ProgressBegin first, which builds fresh state only when no display
// is active, then change the state and end in Show. Bars form a stack whose last record is the one
// drawn, so a nested operation can push its own and pop back to the outer one. ProgressEnd throws
// the whole state away.
constexpr int kFullPercent = 100;

struct BarRecord {
  std::string text;
  // Here and in total and percent, -1 means not set yet.
  int64_t position = -1;
  int64_t total = -1;
  int percent = -1;
  bool shown = false;
};

struct ProgressState {
  bool active = false;
  std::string message;
  std::string prefix;
  int count = 0;
  bool counting = false;
  // The stack starts with one record and ProgressPopBar refuses to remove the last, so back() is
  // valid everywhere.
  std::vector<BarRecord> bars{BarRecord{}};
};

ProgressState& State() {
  static ProgressState state;
  return state;
}

// The view carries int values, so a 5,000,000,000 byte total is passed as 2147483647; the
// percentage comes from the unclamped numbers.
int ClampToInt(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); }

void Show() {
  ProgressState& state = State();
  const BarRecord& bar = state.bars.back();
  ProgressView view;
  view.title = std::string(LoadString(str::ProgressTitle));
  view.message = state.message;
  view.detail = bar.text;
  view.counter = state.counting ? std::to_string(state.count) : std::string();
  view.barShown = bar.shown;
  view.percent = bar.shown ? bar.percent : -1;
  view.barDone = bar.shown ? ClampToInt(std::max<int64_t>(bar.position, 0)) : 0;
  view.barTotal = bar.shown ? ClampToInt(std::max<int64_t>(bar.total, 0)) : 0;
  view.showWindow = GetIniShort(setting::ShowProgress) != 0;
  CurrentHost().ShowProgress(view);
}

void SetFirstLine(std::string text) {
  State().message = std::move(text);
  State().bars.back().text.clear();
  WriteLog(kLogProgress, State().message);
  Show();
}

// Moves the top bar to position; true when the percentage it shows changed.
bool MoveBar(int64_t position) {
  BarRecord& bar = State().bars.back();
  bar.position = position;
  // With a total of 1000, going from 10 to 19 stays at 1 percent and returns false, which spares
  // ProgressStep a redraw.
  int percent = ProgressPercent(position, bar.total);
  if (percent == bar.percent) return false;
  bar.percent = percent;
  return true;
}

}  // namespace

int ProgressPercent(int64_t position, int64_t total) {
  if (total < 0) return -1;
  if (total == 0) return kFullPercent;
  position = std::clamp<int64_t>(position, 0, total);
  // Above INT64_MAX / 100 the multiplication would overflow, so larger positions are worked out in
  // floating point. 50 of 200 gives 25.
  if (position <= INT64_MAX / kFullPercent) return static_cast<int>(position * kFullPercent / total);
  return static_cast<int>(static_cast<long double>(position) * kFullPercent / static_cast<long double>(total));
}

bool ProgressActive() { return State().active; }

void ProgressBegin() {
  ProgressState& state = State();
  if (state.active) return;
  state = ProgressState{};
  state.active = true;
  Show();
}

void ProgressSetMessage(std::string_view text) {
  ProgressBegin();
  State().counting = false;
  SetFirstLine(std::string(text));
}

void ProgressSetCounter(std::string_view prefix, int count) {
  ProgressBegin();
  ProgressState& state = State();
  state.prefix = std::string(prefix);
  state.count = count;
  state.counting = true;
  SetFirstLine(state.prefix + std::to_string(count));
}

// Unlike ProgressSetCounter this leaves the second line as it is and writes nothing to the log.
void ProgressCountDown() {
  ProgressBegin();
  ProgressState& state = State();
  --state.count;
  state.message = state.prefix + std::to_string(state.count);
  Show();
}

void ProgressSetDetail(std::string_view text) {
  ProgressBegin();
  State().bars.back().text = std::string(text);
  WriteLog(kLogProgress, text);
  Show();
}

void ProgressBar(int64_t position, std::string_view text, int64_t total) {
  ProgressBegin();
  BarRecord& bar = State().bars.back();
  if (total >= 0) {
    bar.total = total;
    bar.shown = true;
  } else if (position < 0) {
    bar.shown = false;
    // Forgetting the percentage makes the next MoveBar with a known total report a change.
    bar.percent = -1;
  }
  bar.text = std::string(text);
  if (position >= 0 || total >= 0) MoveBar(position);
  Show();
}

void ProgressPushBar() {
  if (!State().active) return;
  State().bars.push_back(BarRecord{});
}

void ProgressPopBar() {
  ProgressState& state = State();
  if (!state.active || state.bars.size() < 2) return;
  state.bars.pop_back();
  // A copy, because ProgressBar writes to this same record while reading the text passed to it.
  BarRecord below = state.bars.back();
  ProgressBar(below.shown ? below.position : -1, below.text, below.shown ? below.total : -1);
}

void ProgressStep(int64_t delta) {
  ProgressBegin();
  const BarRecord& bar = State().bars.back();
  // An unset position counts as 0, so a first step of 10 lands on 10 and not on 9.
  int64_t position = std::max<int64_t>(bar.position, 0) + delta;
  if (bar.total >= 0) position = std::min(position, bar.total);
  // The bar is redrawn only when what it shows changes.
  if (MoveBar(position) && bar.shown) Show();
}

void ProgressEnd() {
  ProgressState& state = State();
  if (!state.active) return;
  state = ProgressState{};
  CurrentHost().HideProgress();
}

bool UserInterrupted() { return CurrentHost().PumpEvents(); }

}  // namespace tessel
