// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tessel {

class NetConnection;

/// The two directory services of the lookup window.
enum class LookupKind { Ph, Finger };

/// Where the answer goes, piece by piece, as it arrives.
using LookupSink = std::function<void(std::string_view text)>;

/// Longest command taken from the command field.
inline constexpr size_t kLookupCommandLimit = 127;
/// Seconds the connection lingers at its close, so the last query is not lost.
inline constexpr int kLookupLinger = 10;

/// The kind the next window starts with (`FingerDefault`).
LookupKind DefaultLookupKind();
/// The server a kind uses: `PhServer`; for Finger `FingerServer`, or `SMTPServer` when that is empty.
std::string LookupServer(LookupKind kind);
/// A press of a kind's button: when it differs from the last kind, the server field takes the kind's server (when
/// that is set) and the kind becomes the default.
void SwitchLookupKind(LookupKind kind, std::string& serverField);
/// The command as it is sent: its first line (up to the first CR, LF or NUL), at most kLookupCommandLimit
/// characters.
std::string_view LookupCommand(std::string_view command);
/// The window title of a query: "Ph:%s" or "Finger:%s".
std::string LookupTitle(LookupKind kind, std::string_view command);

/// Runs one query with the progress display off, over a connection of its own; false when nothing was asked
/// (empty command) or no connection could be made. Network failures are reported by the connection; what arrived
/// before them stays in the output.
bool Lookup(LookupKind kind, std::string_view server, std::string_view command, const LookupSink& output);

/// The Ph (CSO nameserver) exchange on an open connection. A reply line longer than one read is shown whole, piece
/// by piece as it arrives; an answer cut off in the middle of a line still ends with a line end.
void PhExchange(NetConnection& net, std::string_view command, const LookupSink& output);
/// The Finger exchange: connects to the host of "user@host" (or to server) and sends the user.
void FingerExchange(NetConnection& net, std::string_view server, std::string_view command, const LookupSink& output);

}  // namespace tessel
