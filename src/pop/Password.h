// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tessel {

/// The value `SavePasswordText` holds when the password itself is in the desktop's password store. It cannot be
/// read as base64, the form older settings files hold.
inline constexpr std::string_view kSecretStoreMarker = "*secret-store*";
/// Longest password the password dialog takes.
inline constexpr size_t kPasswordLimit = 63;

/// A password as the user typed it (UTF-8 from a window or a terminal) as it goes to the servers: in Latin-1
/// when every character fits, the form passwords always went in, else in UTF-8. Bytes that are not UTF-8 stay
/// as they are. Both front ends pass what the user types through it, so a password works from either.
std::string TypedPassword(std::string_view typed);

/// The POP password remembered for the life of the program; empty when unknown.
std::string& RememberedPassword();

/// Asks for a password with the prompt text promptId (0: "Please enter the current password for") and the account
/// (empty: `POPAccount`). 1 when OK was pressed with a non-empty password (then in password), else 0.
int AskPassword(std::string& password, int promptId = 0, std::string_view account = {});

/// The password saved in the settings: from the desktop's store when `SavePasswordText` holds the marker, or
/// decoded from the base64 form of older settings files. Empty when none.
std::string SavedPassword();
/// Saves the password outside the settings file, leaving only the marker there. Without a lasting store
/// nothing is written and the user is told so, once per run.
void StoreSavedPassword(std::string_view password);
/// Clears `SavePasswordText` and the stored password.
void ClearSavedPassword();

/// Decodes base64 (RFC 1521, section 5.2), skipping characters outside its alphabet.
std::string DecodeBase64(std::string_view text);

}  // namespace tessel
