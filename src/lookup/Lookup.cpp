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
constexpr int kPhLineSize = 512;

std::string Text(int id) { return std::string(LoadString(id)); }

// One reply line of a Ph server: "[-]code:entry:field text" or "code:text" (RFC 2378, section 2.2).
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
  return FormatString(kind == LookupKind::Ph ? lookupstr::PhTitle : lookupstr::FingerTitle, std::string(command));
}

void PhExchange(NetConnection& net, std::string_view command, const LookupSink& output) {
  std::string line;
  if (net.Write(std::string(command) + "\r\n") < 0 || net.GetLine(line, kPhLineSize) <= 0) return;
  if (std::atoi(line.c_str()) == kPhNotACommand) {
    std::string query = Text(lookupstr::Query) + std::string(command) + " " + GetIniText(setting::PhReturn) + "\r\n";
    if (net.Write(query) < 0 || net.GetLine(line, kPhLineSize) <= 0) return;
  }
  int previous = 0;
  do {
    if (line == "\r\n") continue;
    PhLine parsed = ParsePhLine(line);
    bool hasColon = line.find(':') != std::string::npos;
    if ((line[0] == '2' || line[0] == '-') && parsed.entry != previous) output(Text(lookupstr::EntryRule));
    previous = parsed.entry;
    if (parsed.shown) output(parsed.rest);
    // Lines of 2xx to 5xx end the reply; "-" and "1" lines are continuations and notes.
    if (line[0] > '1' && line[0] != '-' && hasColon) {
      net.Write(Text(lookupstr::Quit));
      return;
    }
  } while (net.GetLine(line, kPhLineSize) > 0);
}

void FingerExchange(NetConnection& net, std::string_view server, std::string_view command, const LookupSink& output) {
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
  command = command.substr(0, kLookupCommandLimit);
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
