// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tessel {

/// Log levels, one bit each.
inline constexpr int kLogUnused = 1;
inline constexpr int kLogLoginResult = 2;   ///< POP3 login result
inline constexpr int kLogOpenTrace = 4;     ///< opens the trace window (when configured)
inline constexpr int kLogDialog = 8;        ///< texts of dialogs and "Dismissed with %d"
inline constexpr int kLogProgress = 16;     ///< progress messages and details, SMTP commands shown
inline constexpr int kLogSent = 32;         ///< data sent over the network
inline constexpr int kLogReceived = 64;     ///< lines received from the network
inline constexpr int kLogToc = 128;         ///< table-of-contents diagnostics

/// The version line written under each time stamp.
inline constexpr const char* kLogVersionText = "Version 1.5.2";
/// Seconds between two time stamps.
inline constexpr int kLogStampInterval = 1200;
/// The backup file a full log is renamed to.
inline constexpr const char* kLogBackupName = "tesselog.old";
/// Longest escaped line the trace window shows.
inline constexpr size_t kTraceLineLimit = 250;

/// Opens the log in the mail directory as LogLevel, LogFileName and LogFileSize say; LogLevel 0 means no log
/// (true). False when the file cannot be opened.
bool OpenLog();
/// Closes the log.
void CloseLog();
/// Writes text at level (one line per LF, control characters escaped); length -1 means up to the NUL. Null or
/// empty text does nothing. Passwords must never be handed to it.
void WriteLog(int level, const char* text, int length = -1);
/// WriteLog of a string.
inline void WriteLog(int level, std::string_view text) { WriteLog(level, text.data(), static_cast<int>(text.size())); }
/// True while the log file is open.
bool LogIsOpen();

/// What the user interface supplies for the trace window; unset members do nothing.
struct TraceHooks {
  std::function<bool()> exists;                  ///< a trace window is open
  std::function<void()> open;                    ///< open one (a level-4 line asked for it)
  std::function<void(std::string_view)> append;  ///< AppendTrace: the text as WriteLog got it
};
/// Installs the trace window hooks.
void SetTraceHooks(TraceHooks hooks);
/// The text escaped as the log escapes it, cut at 250 characters, with CR LF added (a trace window line).
std::string EscapeTraceLine(std::string_view text);

}  // namespace tessel
