// SPDX-License-Identifier: MIT
#include "frontend/CoreHooks.h"

#include "app/MailApp.h"
#include "pop/Password.h"
#include "pop/Pop.h"
#include "send/ComposeHooks.h"
#include "send/Queue.h"
#include "send/Smtp.h"
#include "send/SmtpLogin.h"
#include "store/Address.h"
#include "store/StoreHooks.h"

namespace tessel {

void FillCoreHooks(AppHooks& hooks) {
  InstallStoreHooks(hooks);
  hooks.returnAddress = [] { return GetReturnAddress(); };
  FillComposeAppHooks(hooks);
  InstallPopHooks(hooks);
  // The mail check sends through the queue driver (before, inside and after the POP3 exchange), and the
  // writer asks the check whether a password is known for X-Sender. Sending cannot include the POP3
  // client itself, so the two meet here.
  SetSendQueuedHook([](int mode) { return SendQueuedMessages(mode); });
  SetPopSendHooks({[] { return PopLoggedIn(); }, [] { CheckMail(kCheckMailForSending); }});
  SetPasswordKnownProbe([] { return !RememberedPassword().empty(); });
  // The SMTP login tries the POP password first (saved, from the password command, or asked for).
  SetSmtpPasswordSource([]() -> std::optional<std::string> {
    if (ThePOP().GetPassword() <= 0) return std::nullopt;
    return RememberedPassword();
  });
}

}  // namespace tessel
