// SPDX-License-Identifier: MIT
#pragma once

namespace tessel::ui::str {

/// Menu bar titles, left to right.
inline constexpr int FileMenu = 7300;
inline constexpr int EditMenu = 7301;
inline constexpr int MailboxMenu = 7302;
inline constexpr int MessageMenu = 7303;
inline constexpr int TransferMenu = 7304;
inline constexpr int SpecialMenu = 7305;
inline constexpr int WindowMenu = 7306;
inline constexpr int HelpMenu = 7307;

/// Status bar: the idle prompt and the key indicators.
inline constexpr int IdlePrompt = 7310;
inline constexpr int CapsIndicator = 7311;
inline constexpr int NumIndicator = 7312;

/// File > Exit: menu text ("\t" before the key) and status-bar prompt.
inline constexpr int ExitText = 7320;
inline constexpr int ExitPrompt = 7321;
/// File > Check Mail: the text without and with the time of the next automatic check (%1), and the prompt.
inline constexpr int CheckMailText = 7322;
inline constexpr int CheckMailAtText = 7323;
inline constexpr int CheckMailPrompt = 7324;

/// Window menu: Cascade, Tile Horizontal (one above the other), Tile Vertical (side by side), Send To Back.
inline constexpr int CascadeText = 7325;
inline constexpr int CascadePrompt = 7326;
inline constexpr int TileHorizontalText = 7327;
inline constexpr int TilePrompt = 7328;
inline constexpr int TileVerticalText = 7329;
inline constexpr int SendToBackText = 7334;
inline constexpr int SendToBackPrompt = 7335;
/// Help > About Tessel: menu text, prompt and the box's caption.
inline constexpr int AboutText = 7336;
inline constexpr int AboutPrompt = 7337;
inline constexpr int AboutCaption = 7338;

/// The program's name as window captions show it.
inline constexpr int ProgramName = 7330;
/// The progress window's Stop button.
inline constexpr int StopButton = 7331;
/// Caption of the password prompt when the request names none.
inline constexpr int PasswordCaption = 7332;
/// The splash window's version line; %1 is the version.
inline constexpr int VersionLine = 7333;

}  // namespace tessel::ui::str
