// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tessel {

/// The identification fields of an outgoing message (RFC 5322 section 3.6.4): its own Message-ID and, for a
/// reply, the ids of the message it answers and of that one's thread, so the recipients' programs keep the
/// thread together. Each is empty when absent.
struct ThreadIds {
  std::string messageId;   ///< "<unique@domain>"
  std::string inReplyTo;   ///< the original's Message-ID
  std::string references;  ///< the original's References (or In-Reply-To) and its Message-ID, blank-separated

  /// The ids of a reply to a message with these header values (each as found, or empty).
  static ThreadIds ReplyTo(std::string_view originalId, std::string_view originalReferences,
                           std::string_view originalInReplyTo);
};

/// A new Message-ID "<unique@domain>": the domain of the return address (else the host's name), the unique
/// part from the time and random bits.
std::string NewMessageId();

/// The first "<...>" message id in a header value, or empty.
std::string FirstMessageId(std::string_view value);

}  // namespace tessel
