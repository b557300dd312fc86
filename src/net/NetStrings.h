// SPDX-License-Identifier: MIT
#pragma once

// String-table numbers of the network connection.
namespace tessel::netstr {

inline constexpr int Offline = 4001;
inline constexpr int Establishing = 4002;
inline constexpr int ErrorWithCause = 4003;
inline constexpr int ErrorReading = 4004;
inline constexpr int ErrorWriting = 4005;
inline constexpr int ErrorSocket = 4006;
inline constexpr int CouldNotConnect = 4007;
inline constexpr int Contacting = 4008;
inline constexpr int Resolving = 4009;
inline constexpr int ErrorAddress = 4010;
inline constexpr int Closing = 4011;
inline constexpr int ErrorWithCauseAndPeer = 60000;
inline constexpr int CertificateRefused = 60001;
inline constexpr int TlsFailed = 60002;
inline constexpr int TlsUnavailable = 60003;
inline constexpr int ReplyTooLong = 60004;
inline constexpr int ReplyTooSlow = 60005;
inline constexpr int TlsLog = 60006;
inline constexpr int ErrorWithTlsCause = 60007;
inline constexpr int PinMismatch = 60008;
/// A text made elsewhere, shown as it is.
inline constexpr int AsItIs = 60009;
inline constexpr int BadSecurity = 60010;
/// Cause texts of the socket error numbers 10000-10099 are at this number plus (error - 10000).
inline constexpr int SocketCauseBase = 4100;
/// Cause texts of the resolver error numbers 11000-11099 are at this number plus (error - 11000).
inline constexpr int ResolverCauseBase = 4200;

}  // namespace tessel::netstr
