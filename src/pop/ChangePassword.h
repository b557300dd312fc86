// SPDX-License-Identifier: MIT
#pragma once

namespace tessel {

/// The Change Password command: asks for the current password and the new one twice, and changes it with the
/// password service ("epass") on the POP account's host. 1 when the password was changed, else 0.
int ChangePassword();

/// True when the last `ChangePassword` ended because the user cancelled a password prompt or the exchange.
bool ChangePasswordCancelled();

}  // namespace tessel
