// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tessel {

// Recipient lists in the loose form users type: bare addresses, "Name <addr>", "addr (Name)", quoted names.
// Shared lexical rules: a backslash takes the next character literally; a double quote outside a comment
// toggles quoting; outside quotes "(" and ")" open and close nesting comments; entries are separated by
// ",", CR and LF outside quotes and comments.

/// Position of the end of the first entry of `text`: its first separator outside quotes and comments, or
/// text.size(). Unbalanced quotes or parentheses show the invalid-address warning (when `warn`) and the
/// position found is still returned.
std::size_t NextAddress(std::string_view text, bool warn = true);

/// The bare address of one entry: comments removed, then what lies between the first "<" and the first ">"
/// when "<" comes first, surrounding blanks removed.
std::string StripAddress(std::string_view text);

/// The display name of one entry, as the who column shows it ("Name <a@b>" gives Name, "a@b (Name)" Name).
std::string ExtractDisplayName(std::string_view text);

/// True when some entry of `list`, stripped, equals `address` without regard to case.
bool AddressInList(std::string_view address, std::string_view list);

/// `list` without the entries that are the user's own addresses (ReturnAddress, POPAccount, the nickname
/// "me"); the kept entries as typed, joined by "," without blanks.
std::string RemoveOwnAddresses(std::string_view list);

/// `list` with the DomainQualifier inserted after every entry's address that has no domain.
std::string QualifyAddresses(std::string_view list);

/// The user's return address as a From header shows it; empty when neither ReturnAddress nor POPAccount
/// is set. Computed on first use and kept until ResetReturnAddress.
const std::string& GetReturnAddress();

/// Forgets the kept return address, so that the next GetReturnAddress reads the settings again.
void ResetReturnAddress();

/// `name`, quoted (with backslashes before inner quotes) when it holds a character a phrase may not.
std::string QuotePhrase(std::string_view name);

/// Entries at or above this length are refused for the SMTP envelope.
inline constexpr std::size_t kMaxEnvelopeAddress = 256;

/// What EnvelopeAddress made of one recipient entry.
enum class EnvelopeResult { Address, Empty, TooLong };

/// The SMTP envelope form of the entry that starts `entries` (RFC 5321 forward-path without the brackets):
/// stripped, a group or route prefix ending in ":" dropped, a trailing ";" dropped. `end` receives the
/// entry's end (as NextAddress). TooLong (a stripped entry of kMaxEnvelopeAddress characters or more) is not
/// reported here: the sender tells the user with the text from the entry on.
EnvelopeResult EnvelopeAddress(std::string_view entries, std::string& address, std::size_t& end);

/// Expands the nickname "me" for RemoveOwnAddresses; the address book installs it. Unset: no expansion.
void SetOwnNicknameExpander(std::function<std::string()> expander);

}  // namespace tessel
