// SPDX-License-Identifier: MIT
#pragma once

// String-table numbers of the Ph and Finger client.
namespace tessel::lookupstr {

inline constexpr int PhTitle = 7001;
inline constexpr int FingerTitle = 7002;
inline constexpr int ServicePh = 7003;
inline constexpr int ServiceFinger = 7004;
inline constexpr int Query = 7005;
inline constexpr int Quit = 7006;
inline constexpr int EntryRule = 7007;

}  // namespace tessel::lookupstr
