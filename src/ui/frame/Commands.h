// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

namespace tessel::ui {

/// The fixed command numbers of the menus, keys and toolbars.
namespace cmd {
inline constexpr int OpenAttachment = 32770;
inline constexpr int SendQueued = 32771;
inline constexpr int CheckMail = 32772;
inline constexpr int PasteAsQuotation = 32773;
inline constexpr int WrapSelection = 32776;
inline constexpr int FinishNickname = 32777;
inline constexpr int Find = 32778;
inline constexpr int FindAgain = 32779;
inline constexpr int EnterSelection = 32780;
inline constexpr int FindNext = 32781;
inline constexpr int FindNextMessage = 32782;
inline constexpr int FindNextMailbox = 32783;
inline constexpr int SortFirst = 32784;  ///< sort key = command - 32783
inline constexpr int SortStatus = 32784;
inline constexpr int SortPriority = 32785;
inline constexpr int SortWho = 32788;
inline constexpr int SortDate = 32789;
inline constexpr int SortSize = 32790;
inline constexpr int SortSubject = 32791;
inline constexpr int SortLast = 32791;
inline constexpr int NewMessage = 32797;
inline constexpr int Reply = 32798;
inline constexpr int Forward = 32799;
inline constexpr int Redirect = 32800;
inline constexpr int SendAgain = 32801;
inline constexpr int SendImmediately = 32802;
inline constexpr int ChangeQueueing = 32803;
inline constexpr int AttachFile = 32804;
inline constexpr int Delete = 32805;
inline constexpr int MakeNickname = 32817;
inline constexpr int AddAsRecipient = 32818;
inline constexpr int EmptyTrash = 32819;
inline constexpr int CompactMailboxes = 32820;
inline constexpr int Settings = 32821;
inline constexpr int ForgetPassword = 32823;
inline constexpr int ChangePassword = 32824;
inline constexpr int SendToBack = 32825;
inline constexpr int Mailboxes = 32827;
inline constexpr int Nicknames = 32828;
inline constexpr int Ph = 32829;
inline constexpr int Signature = 32830;
inline constexpr int HelpSearch = 32833;
inline constexpr int OrbitNews = 32836;
inline constexpr int Forum = 32837;
inline constexpr int AboutPro = 32838;
inline constexpr int PriorityFirst = 32842;  ///< priority = command - 32841
inline constexpr int PriorityLast = 32846;
inline constexpr int ToggleQP = 32981;
inline constexpr int ToggleTextAsDoc = 32982;
inline constexpr int ToggleWordWrap = 32983;
inline constexpr int ToggleTabs = 32984;
inline constexpr int ToggleKeepCopies = 32985;
inline constexpr int PreviousMessage = 32997;
inline constexpr int NextMessage = 32998;
inline constexpr int FirstDynamic = 33024;  ///< run-time menu entries: 33024 to 57343
inline constexpr int LastDynamic = 57343;
inline constexpr int Close = 57602;
inline constexpr int Save = 57603;
inline constexpr int SaveAs = 57604;
inline constexpr int PrintSetup = 57606;
inline constexpr int Print = 57607;
inline constexpr int Clear = 57632;
inline constexpr int Copy = 57634;
inline constexpr int Cut = 57635;
inline constexpr int Paste = 57637;
inline constexpr int SelectAll = 57642;
inline constexpr int Undo = 57643;
inline constexpr int ArrangeIcons = 57649;
inline constexpr int Cascade = 57650;
inline constexpr int TileHorizontal = 57651;
inline constexpr int TileVertical = 57652;
inline constexpr int About = 57664;
inline constexpr int Exit = 57665;
inline constexpr int HelpContents = 57666;
inline constexpr int HowToUseHelp = 57667;
}  // namespace cmd

/// A window or object on the command route: asked first whether it handles a command and whether it is
/// enabled, then asked to carry it out.
class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  /// None when this target does not handle the command; otherwise whether the command is enabled.
  virtual std::optional<bool> CommandState(int command) = 0;
  /// Carries out a command this target handles; `shift` is the Shift key's state when it started.
  virtual void RunCommand(int command, bool shift) = 0;
};

}  // namespace tessel::ui
