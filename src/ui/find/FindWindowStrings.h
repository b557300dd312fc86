// SPDX-License-Identifier: MIT
#pragma once

// Numbers of the Find window's texts (FindWindowStrings.inc).

namespace tessel::ui::findstr {

inline constexpr int Caption = 61260;
inline constexpr int FindButton = 61261;
inline constexpr int NextButton = 61262;
inline constexpr int NextMessageButton = 61263;
inline constexpr int NextMailboxButton = 61264;
inline constexpr int MatchCase = 61265;
inline constexpr int SummariesOnly = 61266;
inline constexpr int SearchLabel = 61267;
inline constexpr int FoundIn = 61268;  ///< %1 mailbox, %2 message number from 1, %3 its title

}  // namespace tessel::ui::findstr
