// SPDX-License-Identifier: MIT
#include "net/Security.h"

#include <strings.h>

#include "app/Dialogs.h"
#include "net/NetStrings.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"

namespace tessel {

// Turns settings into the way a connection is secured and the options for its TLS session.
// ChooseSecurity lets the port decide only when the setting is blank, testing implicitPort before
// startTlsPort; otherwise the word is compared without regard to case. An unknown word is reported
// to the user and gives Invalid, which callers must keep apart from None. SecureOptions cleans the
// host name and adds the CA file and the pin.
Security ChooseSecurity(int settingId, int port, int implicitPort, int startTlsPort, const std::string& startTlsWord) {
  std::string value = GetIniText(settingId);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
  if (value.empty()) {
    if (port == implicitPort) return Security::Tls;
    if (startTlsPort != 0 && port == startTlsPort) return Security::StartTls;
    return Security::None;
  }
  if (strcasecmp(value.c_str(), "none") == 0) return Security::None;
  if (strcasecmp(value.c_str(), "tls") == 0) return Security::Tls;
  if (strcasecmp(value.c_str(), startTlsWord.c_str()) == 0) return Security::StartTls;
  ErrorDialog(netstr::BadSecurity, SettingKey(settingId), value, startTlsWord);
  return Security::Invalid;
}

TlsOptions SecureOptions(const std::string& host, int fingerprintSettingId) {
  TlsOptions options;
  // The name as the connection looked it up: without the blanks around it.
  size_t first = host.find_first_not_of(" \t");
  size_t last = host.find_last_not_of(" \t");
  // For " mx " first is 1 and last is 2, so 2 characters are kept; a host of blanks alone gives an
  // empty name.
  options.host = first == std::string::npos ? std::string() : host.substr(first, last - first + 1);
  // A host written as a mail address literal is checked as the address it holds.
  if (options.host.size() >= 2 && options.host.front() == '[' && options.host.back() == ']')
    options.host = options.host.substr(1, options.host.size() - 2);
  options.caFile = GetIniText(setting::TLSCAFile);
  options.fingerprint = GetIniText(fingerprintSettingId);
  // The setting's name goes along so that the message about a refused certificate can mention it.
  options.fingerprintSetting = SettingKey(fingerprintSettingId);
  return options;
}

}  // namespace tessel
