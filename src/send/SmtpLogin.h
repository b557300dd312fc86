// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/Security.h"

namespace tessel {

/// What a server's EHLO reply offers (RFC 5321, section 4.1.1.1).
struct SmtpExtensions {
  bool extended = false;           ///< EHLO was accepted
  bool startTls = false;           ///< RFC 3207
  std::vector<std::string> auth;   ///< RFC 4954 mechanisms, upper case
  bool Offers(std::string_view mechanism) const;
};

/// Reads the extension lines of a 250 reply to EHLO (the first line is the server's name).
SmtpExtensions ParseEhloReply(const std::vector<std::string>& lines);

/// The password the SMTP login tries first (the POP password unless the front end says otherwise); nullopt
/// when the user cancelled or it could not be had (then already told).
using SmtpPasswordSource = std::function<std::optional<std::string>()>;
/// Installs the first-try password source; without one the user is asked.
void SetSmtpPasswordSource(SmtpPasswordSource source);
/// Forgets the password the SMTP login remembered.
void ForgetSmtpPassword();

/// The greeting's sequel on an open session: EHLO (HELO for a server that refuses it), STARTTLS and EHLO again
/// when security asks for it, and the login when `SMTPAuth` is on and the server offers one that suits the
/// connection. 0, kSmtpFailed (told) or kSmtpCancelled.
int SmtpGreet(Security security, const std::string& server);

}  // namespace tessel
