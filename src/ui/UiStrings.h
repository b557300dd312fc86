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

/// Window texts: the mailbox size button (count, total K, wasted K), the received-message toolbar, the
/// composition form and lists, the help window, the Help menu's requests and the quit question.
inline constexpr int MailboxSizeText = 60280;
inline constexpr int BlahBlahBlah = 60281;
inline constexpr int BlahBlahBlahTip = 60282;
inline constexpr int SubjectLabel = 60283;
inline constexpr int AttachFileTitle = 60284;
inline constexpr int AllFilesFilter = 60285;
inline constexpr int FileNotFound = 60286;
inline constexpr int SaveChangesQuestion = 60287;
inline constexpr int FirstFieldLabel = 60288;  ///< six labels, To to Attachments
inline constexpr int SignatureNone = 60294;
inline constexpr int SignatureItem = 60295;
inline constexpr int EncodingMime = 60296;
inline constexpr int EncodingBinHex = 60297;
inline constexpr int HelpCaption = 60298;
inline constexpr int MailingListCaption = 60299;
inline constexpr int OrbitNewsText = 60300;
inline constexpr int ForumText = 60301;
inline constexpr int MailingListTail = 60302;
inline constexpr int SubscribeButton = 60303;
inline constexpr int UnsubscribeButton = 60304;
inline constexpr int CancelButton = 60305;
inline constexpr int RequestSubject = 60306;
inline constexpr int SubscribeBody = 60307;
inline constexpr int UnsubscribeBody = 60308;
inline constexpr int OrbitNewsList = 60309;
inline constexpr int ForumList = 60310;
inline constexpr int RequestQueued = 60311;
inline constexpr int AboutProCaption = 60312;
inline constexpr int AboutProText = 60313;
inline constexpr int MoreInfoButton = 60314;
inline constexpr int OrderingButton = 60315;
inline constexpr int NotNowButton = 60316;
inline constexpr int ListServerAddress = 60317;
inline constexpr int InfoAddress = 60318;
inline constexpr int OrderingRequest = 60319;
inline constexpr int QuitQueueCaption = 60320;
inline constexpr int QuitDueSoonText = 60321;
inline constexpr int QuitWaitingText = 60322;
inline constexpr int SendThenQuit = 60323;
inline constexpr int SendAllThenQuit = 60324;
inline constexpr int JustQuit = 60325;
inline constexpr int QuitCancel = 60326;
inline constexpr int ChooseProgram = 60327;
inline constexpr int NewMailTitle = 60328;
inline constexpr int HelpOnHelpCaption = 60329;
inline constexpr int HelpOnHelpText = 60330;
inline constexpr int HelpMissing = 60331;
inline constexpr int SearchLabel = 60332;
inline constexpr int PriorityLabel = 60333;
inline constexpr int FirstPriorityName = 60334;  ///< five names, Highest to Lowest
/// Menu texts that change with the settings: Reply or Reply to All, Send Immediately or Queue For Delivery.
inline constexpr int ReplyText = 60231;
inline constexpr int ReplyAllText = 60232;
inline constexpr int SendImmediatelyText = 60240;
inline constexpr int QueueForDeliveryText = 60241;

/// The received-message toolbar's button that shows the stored text whole (every part, HTML as written).
inline constexpr int WholeText = 62000;
inline constexpr int WholeTextTip = 62001;

/// Opening an attachment with a program the user chooses: the file dialog's filter, and the warning when the
/// program does not start.
inline constexpr int ProgramsFilter = 62600;
inline constexpr int ProgramNotStarted = 62601;
/// The question before a file that an attachment line names outside the attachment directory is opened.
inline constexpr int OpenOutsideAttachments = 63500;

}  // namespace tessel::ui::str
