// SPDX-License-Identifier: MIT
#pragma once

// Numbers of the Mailboxes window's texts (MailboxesStrings.inc).

namespace tessel::ui::mbxstr {

// Gives each text of one window a fixed number as a compile-time constant. The numbers run from
// 61300 to 61323, leaving out 61309, 61318 and 61319, and no two are equal. The text table named
// above goes by the same numbers, so the two must be changed together.
inline constexpr int Caption = 61300;
inline constexpr int LeftRename = 61301;
inline constexpr int LeftNew = 61302;
inline constexpr int LeftRemove = 61303;
inline constexpr int RightRename = 61304;
inline constexpr int RightNew = 61305;
inline constexpr int RightRemove = 61306;
inline constexpr int MoveRight = 61307;
inline constexpr int MoveLeft = 61308;
inline constexpr int NewCaption = 61310;
inline constexpr int NewInFolder = 61311;
inline constexpr int NewInTopLevel = 61312;
inline constexpr int NewName = 61313;
inline constexpr int MakeFolder = 61314;
inline constexpr int DontTransfer = 61315;
inline constexpr int Ok = 61316;
inline constexpr int Cancel = 61317;
inline constexpr int RenameCaption = 61320;
inline constexpr int RenameText = 61321;
inline constexpr int RenameButton = 61322;
inline constexpr int RenameCancel = 61323;

}  // namespace tessel::ui::mbxstr
