// SPDX-License-Identifier: MIT
#include "lookup/Lookup.h"

#include <cstdlib>
#include <memory>

#include "app/Dialogs.h"
#include "app/Progress.h"
#include "lookup/LookupStrings.h"
#include "net/NetConnection.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// The server did not take the text as a command: it wants "query".
constexpr int kPhNotACommand = 598;
// Lines come in pieces of at most this size less one; a longer line is shown piece by piece as it arrives.
constexpr int kPhLineSize = 512;

std::string Text(int id) { return std::string(LoadString(id)); }

// One reply line of a Ph server: "[-]code:entry:field text" or "code:text" (RFC 2378, section 2.2). Only the
// line's first piece is looked at: code and entry number stand at its start.
struct PhLine {
  int entry = 0;
  bool shown = true;
  std::string_view rest;
};

PhLine ParsePhLine(std::string_view line) {
  PhLine parsed;
  bool continuation = !line.empty() && line[0] == '-';
  std::string_view text = continuation ? line.substr(1) : line;
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    parsed.rest = text;
    return parsed;
  }
  parsed.entry = std::atoi(std::string(text.substr(colon + 1, 16)).c_str());
  parsed.rest = text.substr(colon + 1);
  if (continuation) {
    size_t second = parsed.rest.find(':');
    parsed.shown = second != std::string_view::npos;
    parsed.rest = parsed.shown ? parsed.rest.substr(second + 1) : std::string_view();
  }
  return parsed;
}

bool EndsLine(std::string_view piece) { return !piece.empty() && piece.back() == '\n'; }

// The next piece of a reply line: its length, 0 when the server closed, negative on failure.
int ReadPiece(NetConnection& net, std::string& piece) {
  char buffer[kPhLineSize];
  int n = net.GetLinePart(buffer, sizeof buffer);
  piece.assign(buffer, n > 0 ? size_t(n) : 0);
  return n;
}

// The output of a Ph exchange: remembers whether the last text ended its line, so an answer cut off in the middle
// of a line still ends with a line end.
class PhOutput {
 public:
  explicit PhOutput(const LookupSink& sink) : sink_(sink) {}
  void operator()(std::string_view text) {
    if (text.empty()) return;
    sink_(text);
    midLine_ = !EndsLine(text);
  }
  void EndLine() {
    if (midLine_) sink_("\r\n");
    midLine_ = false;
  }

 private:
  const LookupSink& sink_;
  bool midLine_ = false;
};

// Passes the pieces after a line's first one to show. skipField: the entry-number field of a continuation line
// goes on past the first piece, so the text starts after the next ":". The result of the last read: positive
// when the line ended, else the close or failure that came first.
int PassRestOfLine(NetConnection& net, bool skipField, const LookupSink& show) {
  std::string piece;
  int n;
  while ((n = ReadPiece(net, piece)) > 0) {
    std::string_view text = piece;
    if (skipField) {
      size_t colon = text.find(':');
      skipField = colon == std::string_view::npos;
      text = skipField ? std::string_view() : text.substr(colon + 1);
    }
    if (!text.empty()) show(text);
    if (EndsLine(piece)) break;
  }
  return n;
}

// The first line of the answer to the command: the raw command, or, when the server wants it so, "query".
int PhFirstLine(NetConnection& net, std::string_view command, std::string& line) {
  if (net.Write(std::string(command) + "\r\n") < 0) return kNetFailed;
  int n;
  if ((n = ReadPiece(net, line)) <= 0 || std::atoi(line.c_str()) != kPhNotACommand) return n;
  if (!EndsLine(line) && (n = PassRestOfLine(net, false, [](std::string_view) {})) <= 0) return n;
  std::string query = Text(lookupstr::Query) + std::string(command) + " " + GetIniText(setting::PhReturn) + "\r\n";
  if (net.Write(query) < 0) return kNetFailed;
  return ReadPiece(net, line);
}

// Turns the progress window off for the life of the object.
class NoProgress {
 public:
  NoProgress() : saved_(GetIniText(setting::ShowProgress)) { SetIniShort(setting::ShowProgress, 0); }
  ~NoProgress() {
    SetIniString(setting::ShowProgress, saved_);
    ProgressEnd();
  }
  NoProgress(const NoProgress&) = delete;
  NoProgress& operator=(const NoProgress&) = delete;

 private:
  std::string saved_;
};

// The services database would override a port the user chose; it is asked only for the standard port.
std::string Service(int nameId, int portSetting) {
  bool standard = GetIniLong(portSetting) == std::atol(SettingDefault(portSetting).c_str());
  return standard ? Text(nameId) : std::string();
}

}  // namespace

LookupKind DefaultLookupKind() { return GetIniShort(setting::FingerDefault) ? LookupKind::Finger : LookupKind::Ph; }

std::string LookupServer(LookupKind kind) {
  if (kind == LookupKind::Ph) return GetIniText(setting::PhServer);
  std::string finger = GetIniText(setting::FingerServer);
  return finger.empty() ? GetIniText(setting::SMTPServer) : finger;
}

void SwitchLookupKind(LookupKind kind, std::string& serverField) {
  if (kind == DefaultLookupKind()) return;
  std::string server = LookupServer(kind);
  if (!server.empty()) serverField = server;
  SetIniShort(setting::FingerDefault, kind == LookupKind::Finger ? 1 : 0);
}

std::string LookupTitle(LookupKind kind, std::string_view command) {
  return FormatString(kind == LookupKind::Ph ? lookupstr::PhTitle : lookupstr::FingerTitle,
                      std::string(LookupCommand(command)));
}

std::string_view LookupCommand(std::string_view command) {
  // The command field holds one line; a line end or NUL would add lines of the server's protocol.
  command = command.substr(0, command.find_first_of(std::string_view("\r\n\0", 3)));
  return command.substr(0, kLookupCommandLimit);
}

void PhExchange(NetConnection& net, std::string_view command, const LookupSink& output) {
  command = LookupCommand(command);
  PhOutput show(output);
  std::string line;
  int previous = 0;
  for (int n = PhFirstLine(net, command, line); n > 0; n = ReadPiece(net, line)) {
    if (line == "\r\n") continue;
    PhLine parsed = ParsePhLine(line);
    bool hasColon = line.find(':') != std::string::npos;
    if ((line[0] == '2' || line[0] == '-') && parsed.entry != previous) show(Text(lookupstr::EntryRule));
    previous = parsed.entry;
    if (parsed.shown) show(parsed.rest);
    if (!EndsLine(line)) {
      bool fieldGoesOn = line[0] == '-' && !parsed.shown;
      if ((n = PassRestOfLine(net, fieldGoesOn, [&](std::string_view text) { show(text); })) <= 0) break;
    }
    // Lines of 2xx to 5xx end the reply; "-" and "1" lines are continuations and notes.
    if (line[0] > '1' && line[0] != '-' && hasColon) {
      net.Write(Text(lookupstr::Quit));
      break;
    }
  }
  show.EndLine();
}

void FingerExchange(NetConnection& net, std::string_view server, std::string_view command, const LookupSink& output) {
  command = LookupCommand(command);
  std::string_view host = server, user = command;
  size_t at = command.find('@');
  if (at != std::string_view::npos) {
    host = command.substr(at + 1);
    user = command.substr(0, at);
  }
  if (net.Open(host, Service(lookupstr::ServiceFinger, setting::FingerPort), int(GetIniLong(setting::FingerPort)),
               true) < 0)
    return;
  net.SetLinger(kLookupLinger);
  if (net.Write(std::string(user) + "\r\n") < 0) return;
  // Pieces, not cut lines: whatever the server sends is shown, even without line ends.
  char piece[kPhLineSize];
  int n;
  while ((n = net.GetLinePart(piece, sizeof piece)) > 0) output(std::string_view(piece, size_t(n)));
}

bool Lookup(LookupKind kind, std::string_view server, std::string_view command, const LookupSink& output) {
  command = LookupCommand(command);
  if (command.empty()) return false;
  NoProgress quiet;
  std::unique_ptr<NetConnection> net = CreateNetConnection();
  if (!net) return false;
  if (kind == LookupKind::Finger) {
    FingerExchange(*net, server, command, output);
  } else if (net->Open(server, Service(lookupstr::ServicePh, setting::PHPort), int(GetIniLong(setting::PHPort)),
                       true) >= 0) {
    net->SetLinger(kLookupLinger);
    PhExchange(*net, command, output);
  }
  net->Close();
  return true;
}

}  // namespace tessel
