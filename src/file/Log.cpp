// SPDX-License-Identifier: MIT
#include "file/Log.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "app/Directories.h"
#include "app/FileOps.h"
#include "app/Host.h"
#include "file/BufferedFile.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"

namespace tessel {
namespace {

constexpr int kKilobyte = 1024;
constexpr int kTraceLevelBits = 0x1F;
constexpr int kQuotedLevels = kLogDialog | kLogSent | kLogReceived;
constexpr char kFirstPrintable = 32;
constexpr int64_t kLogReopenInterval = 60;
// asctime_r needs room for 26 characters; more keeps a year beyond 9999 from overrunning.
constexpr int kAsctimeBufferSize = 64;

struct LogState {
  std::unique_ptr<BufferedFile> file;
  std::string path;
  int32_t levels = 0;
  int64_t sizeLimit = 0;
  int64_t lastStamp = 0;
  int64_t lastOpen = 0;
  TraceHooks trace;
};

LogState& State() {
  static LogState state;
  return state;
}

// The escape of one character below 32 (or of a backslash sequence); empty for characters written as they are.
std::string EscapeOf(unsigned char c) {
  switch (c) {
    case '\r': return "\\r";
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\a': return "\\g";
    default: break;
  }
  if (c >= kFirstPrintable) return std::string(1, static_cast<char>(c));
  char octal[8];
  std::snprintf(octal, sizeof octal, "\\%03o", c);
  return octal;
}

// The 24-character C form "Sat Dec 19 05:20:19 1995": asctime's English names, whatever locale a front end set.
std::string StampText(int64_t now) {
  std::time_t seconds = static_cast<std::time_t>(now);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  char text[kAsctimeBufferSize];
  if (!asctime_r(&parts, text)) return {};
  std::string stamp = text;
  if (!stamp.empty() && stamp.back() == '\n') stamp.pop_back();
  return stamp;
}

void WriteHeader(BufferedFile& file, int level) {
  LogState& state = State();
  int64_t now = CurrentHost().Now();
  if (now - state.lastStamp > kLogStampInterval) {
    file.Write(StampText(now) + "\r\n" + kLogVersionText + "\r\n");
    state.lastStamp = now;
  }
  int64_t elapsed = now - state.lastStamp;
  char header[64];
  std::snprintf(header, sizeof header, "%d:%lld.%lld ", level, static_cast<long long>(elapsed / 60),
                static_cast<long long>(elapsed % 60));
  file.Write(header);
  if (level & kLogReceived) {
    file.Write("Rcvd: \"");
  } else if (level & kLogDialog) {
    file.Write("Dialog: \"");
  } else if (level & kLogSent) {
    file.Write("Sent: \"");
  }
}

void EndLine(BufferedFile& file, int level) {
  if (level & kQuotedLevels) file.Write("\"");
  file.Write("\r\n");
}

void WriteEscaped(BufferedFile& file, int level, std::string_view text) {
  bool lineStart = true;
  bool afterCr = false;
  for (char c : text) {
    if (afterCr && c != '\n') {
      EndLine(file, level);
      lineStart = true;
    }
    afterCr = false;
    if (lineStart) {
      WriteHeader(file, level);
      lineStart = false;
    }
    file.Write(EscapeOf(static_cast<unsigned char>(c)));
    if (c == '\r') afterCr = true;
    if (c == '\n') {
      EndLine(file, level);
      lineStart = true;
    }
  }
  if (!lineStart) EndLine(file, level);
}

bool OpenLogFile(int extraMode) {
  LogState& state = State();
  auto file = std::make_unique<BufferedFile>(kFileBufferSize, false);
  if (file->Open(state.path, kOpenWrite | kOpenCreate | extraMode) < 0) {
    state.file.reset();
    return false;
  }
  state.file = std::move(file);
  state.lastOpen = CurrentHost().Now();
  return true;
}

// Once a minute the log is opened again, so that a log file removed or moved away meanwhile is started anew.
void ReopenWhenDue() {
  LogState& state = State();
  if (CurrentHost().Now() - state.lastOpen < kLogReopenInterval) return;
  state.file->Close();
  state.file.reset();
  OpenLogFile(kOpenAppend);
}

// A log at its size limit becomes the backup file and a new, empty one is started.
void RotateWhenFull() {
  LogState& state = State();
  BufferedFile& file = *state.file;
  if (file.Flush() < 0) return;
  FilePos size = file.Size();
  if (size < 0 || size < state.sizeLimit) return;
  std::string backup = MailDirectory() + kLogBackupName;
  DeleteFile(backup);
  // A log that could not be moved aside is kept and written on, never emptied.
  bool moved = file.Rename(backup, true) >= 0;
  state.file.reset();
  OpenLogFile(moved ? kOpenTruncate : kOpenAppend);
}

void Trace(int level, std::string_view text) {
  // Every line a connection receives comes here: without a window to trace into, no setting is looked up.
  TraceHooks& hooks = State().trace;
  if (!hooks.append) return;
  if (!GetIniShort(setting::UseDialup) || !GetIniShort(setting::EnableNavWindow)) return;
  if (!(GetIniLong(setting::TraceWindowMask) & level & kTraceLevelBits)) return;
  bool exists = hooks.exists && hooks.exists();
  if (!exists && (level & kLogOpenTrace) && hooks.open) {
    hooks.open();
    exists = hooks.exists && hooks.exists();
  }
  if (exists && hooks.append) hooks.append(text);
}

}  // namespace

bool OpenLog() {
  LogState& state = State();
  CloseLog();
  state.levels = GetIniLong(setting::LogLevel);
  state.sizeLimit = static_cast<int64_t>(GetIniLong(setting::LogFileSize)) * kKilobyte;
  state.lastStamp = 0;
  if (state.levels == 0) return true;
  state.path = MailDirectory() + GetIniText(setting::LogFileName);
  return OpenLogFile(kOpenAppend);
}

void CloseLog() {
  LogState& state = State();
  if (state.file) state.file->Close();
  state.file.reset();
}

bool LogIsOpen() { return State().file != nullptr; }

void WriteLog(int level, const char* text, int length) {
  if (!text) return;
  std::string_view view = length < 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(length));
  if (view.empty()) return;
  Trace(level, view);
  LogState& state = State();
  if (!state.file || !(level & state.levels)) return;
  ReopenWhenDue();
  if (!state.file) return;
  WriteEscaped(*state.file, level, view);
  RotateWhenFull();
}

void SetTraceHooks(TraceHooks hooks) { State().trace = std::move(hooks); }

std::string EscapeTraceLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    if (line.size() >= kTraceLineLimit) break;
    line += EscapeOf(static_cast<unsigned char>(c));
  }
  return line + "\r\n";
}

}  // namespace tessel
