// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "net/NetConnection.h"

namespace tessel {

/// How a protocol secures its connection.
enum class Security {
  None,      ///< clear text
  StartTls,  ///< clear greeting, then the protocol's command to start TLS (STLS, STARTTLS)
  Tls,       ///< TLS from the first byte
  Invalid,   ///< the setting holds something else (the user was told)
};

/// The security a setting chooses. An empty setting is chosen by the port: implicitPort means Tls,
/// startTlsPort (0 for none) StartTls, any other None. startTlsWord is the setting's name for StartTls.
Security ChooseSecurity(int settingId, int port, int implicitPort, int startTlsPort, const std::string& startTlsWord);

/// The options of a secure connection to host: the extra CA file and the pin of fingerprintSettingId.
TlsOptions SecureOptions(const std::string& host, int fingerprintSettingId);

}  // namespace tessel
