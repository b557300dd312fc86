// SPDX-License-Identifier: MIT
#include "frame/CommandTable.h"

#include <QString>

#include <algorithm>

#include "UiStrings.h"
#include "frame/Commands.h"

namespace tessel::ui {
namespace {

// Holds the fixed part of the menus, keys and toolbar as constant tables and answers lookups on
// them. A command number links the tables: the layout and the toolbar name commands by number
// only, and text and keys come from the command's row here. A command placed in the layout or the
// toolbar therefore needs a row in this table, or FindCommand gives null for it. Text numbers
// absent here, such as 60216 or 60236, belong to submenus and run-time menus and stand in the
// layout.
constexpr CommandEntry kCommands[] = {
    {cmd::Close, 60200, "Ctrl+W|Ctrl+Shift+W"},
    {cmd::Save, 60201, "Ctrl+S|Ctrl+Shift+S"},
    {cmd::SaveAs, 60202, ""},
    {cmd::SendQueued, 60203, "Ctrl+T"},
    {cmd::CheckMail, str::CheckMailText, "Ctrl+M"},
    {cmd::Print, 60204, "Ctrl+P|Ctrl+Shift+P"},
    {cmd::PrintSetup, 60205, ""},
    {cmd::Exit, str::ExitText, "Ctrl+Q|Ctrl+Shift+Q"},
    {cmd::Undo, 60206, "Ctrl+Z|Alt+Backspace"},
    {cmd::Cut, 60207, "Ctrl+X|Shift+Del"},
    {cmd::Copy, 60208, "Ctrl+C|Ctrl+Shift+C|Ctrl+Ins"},
    {cmd::Paste, 60209, "Ctrl+V|Shift+Ins"},
    {cmd::PasteAsQuotation, 60210, "Ctrl+'"},
    {cmd::Clear, 60211, ""},
    {cmd::SelectAll, 60212, "Ctrl+A"},
    {cmd::WrapSelection, 60213, ""},
    {cmd::FinishNickname, 60214, "Ctrl+,|Ctrl+Shift+,"},
    {cmd::Find, 60217, "Ctrl+F"},
    {cmd::FindAgain, 60218, "Ctrl+G"},
    {cmd::EnterSelection, 60219, "Ctrl+="},
    {cmd::FindNext, 60220, "Ctrl+;"},
    {cmd::FindNextMessage, 60221, ""},
    {cmd::FindNextMailbox, 60222, ""},
    {cmd::SortStatus, 60224, ""},
    {cmd::SortPriority, 60225, ""},
    {cmd::SortWho, 60226, ""},
    {cmd::SortDate, 60227, ""},
    {cmd::SortSize, 60228, ""},
    {cmd::SortSubject, 60229, ""},
    {cmd::NewMessage, 60230, "Ctrl+N"},
    {cmd::Reply, 60231, "Ctrl+R|Ctrl+Shift+R"},
    {cmd::Forward, 60233, ""},
    {cmd::Redirect, 60234, ""},
    {cmd::SendAgain, 60235, ""},
    {cmd::SendImmediately, 60240, "Ctrl+E|Ctrl+Shift+E"},
    {cmd::AttachFile, 60242, "Ctrl+H"},
    {cmd::ChangeQueueing, 60244, ""},
    {cmd::PriorityFirst, 60246, "Ctrl+1"},
    {cmd::PriorityFirst + 1, 60247, "Ctrl+2"},
    {cmd::PriorityFirst + 2, 60248, "Ctrl+3"},
    {cmd::PriorityFirst + 3, 60249, "Ctrl+4"},
    {cmd::PriorityFirst + 4, 60250, "Ctrl+5"},
    {cmd::Delete, 60251, "Ctrl+D"},
    {cmd::MakeNickname, 60252, "Ctrl+K|Ctrl+Shift+K"},
    {cmd::AddAsRecipient, 60253, ""},
    {cmd::EmptyTrash, 60255, ""},
    {cmd::CompactMailboxes, 60256, ""},
    {cmd::Settings, 60257, ""},
    {cmd::ForgetPassword, 60258, ""},
    {cmd::ChangePassword, 60259, ""},
    {cmd::Cascade, str::CascadeText, "Shift+F5"},
    {cmd::TileHorizontal, str::TileHorizontalText, "Shift+F4"},
    {cmd::TileVertical, str::TileVerticalText, ""},
    {cmd::ArrangeIcons, 60260, ""},
    {cmd::SendToBack, str::SendToBackText, "Ctrl+F6|Ctrl+B"},
    {cmd::Mailboxes, 60261, ""},
    {cmd::Nicknames, 60262, "Ctrl+L"},
    {cmd::Ph, 60263, "Ctrl+U"},
    {cmd::Signature, 60264, ""},
    {cmd::HelpContents, 60265, "F1"},
    {cmd::HelpSearch, 60266, ""},
    {cmd::HowToUseHelp, 60267, ""},
    {cmd::OrbitNews, 60268, ""},
    {cmd::Forum, 60269, ""},
    {cmd::AboutPro, 60270, ""},
    {cmd::About, str::AboutText, ""},
};

// These helpers keep the layout rows short and fill the fields a kind of line does not use with 0.
// A 0 in the last field is also the value of kMailboxMenu, so a reader of the layout must test
// `line` before it uses `runtime`.
constexpr MenuEntry C(int title, int command) { return {title, MenuLine::Command, command, 0}; }
constexpr MenuEntry Sep(int title) { return {title, MenuLine::Separator, 0, 0}; }
// The third field is a text number here, not a command: Sub(E, 60216) opens a submenu titled with
// string 60216. It stays open until its matching End.
constexpr MenuEntry Sub(int title, int textId) { return {title, MenuLine::Submenu, textId, 0}; }
constexpr MenuEntry End(int title) { return {title, MenuLine::EndSubmenu, 0, 0}; }
// `which` is a RuntimeMenu value and tells whose entries go here; the text number is 0 where the
// menu fills a whole menu bar title.
constexpr MenuEntry Rt(int title, int textId, int which) { return {title, MenuLine::Runtime, textId, which}; }

// Each layout row repeats the title it belongs to, so these short names keep the rows readable.
constexpr int F = str::FileMenu, E = str::EditMenu, B = str::MailboxMenu, M = str::MessageMenu,
              T = str::TransferMenu, S = str::SpecialMenu, W = str::WindowMenu, H = str::HelpMenu;

// Order is meaning here: rows appear in the menus as listed, and nesting comes only from the place
// of Sub and End. Each Sub needs its End; in the Message menu the priority submenu sits inside the
// one opened by 60243, hence two End rows in a row. Separators count as lines, so Edit has eleven
// rows before Insert Recipient, from Undo to FinishNickname, and a row added or removed among them
// moves it.
constexpr MenuEntry kLayout[] = {
    C(F, cmd::Close), C(F, cmd::Save), C(F, cmd::SaveAs), Sep(F), C(F, cmd::SendQueued), C(F, cmd::CheckMail),
    Sep(F), C(F, cmd::Print), C(F, cmd::PrintSetup), Sep(F), C(F, cmd::Exit),
    // Insert Recipient must stay the twelfth line of Edit: the run-time menus are found by their place.
    C(E, cmd::Undo), Sep(E), C(E, cmd::Cut), C(E, cmd::Copy), C(E, cmd::Paste), C(E, cmd::PasteAsQuotation),
    C(E, cmd::Clear), Sep(E), C(E, cmd::SelectAll), C(E, cmd::WrapSelection), C(E, cmd::FinishNickname),
    Rt(E, 60215, kInsertRecipient), Sep(E),
    Sub(E, 60216), C(E, cmd::Find), C(E, cmd::FindAgain), C(E, cmd::EnterSelection), C(E, cmd::FindNext),
    C(E, cmd::FindNextMessage), C(E, cmd::FindNextMailbox), End(E),
    Sub(E, 60223), C(E, cmd::SortStatus), C(E, cmd::SortPriority), C(E, cmd::SortWho), C(E, cmd::SortDate),
    C(E, cmd::SortSize), C(E, cmd::SortSubject), End(E),
    Rt(B, 0, kMailboxMenu),
    C(M, cmd::NewMessage), C(M, cmd::Reply), C(M, cmd::Forward), C(M, cmd::Redirect), C(M, cmd::SendAgain),
    Sep(M), Rt(M, 60236, kNewMessageTo), Rt(M, 60237, kReplyTo), Rt(M, 60238, kForwardTo),
    Rt(M, 60239, kRedirectTo), Sep(M), C(M, cmd::SendImmediately), C(M, cmd::AttachFile),
    Sub(M, 60243), C(M, cmd::ChangeQueueing), Sub(M, 60245), C(M, cmd::PriorityFirst),
    C(M, cmd::PriorityFirst + 1), C(M, cmd::PriorityFirst + 2), C(M, cmd::PriorityFirst + 3),
    C(M, cmd::PriorityFirst + 4), End(M), End(M), Sep(M), C(M, cmd::Delete),
    Rt(T, 0, kTransferMenu),
    C(S, cmd::MakeNickname), Sep(S), C(S, cmd::AddAsRecipient), Rt(S, 60254, kRemoveRecipient), Sep(S),
    C(S, cmd::EmptyTrash), C(S, cmd::CompactMailboxes), Sep(S), C(S, cmd::Settings), Sep(S),
    C(S, cmd::ForgetPassword), C(S, cmd::ChangePassword),
    C(W, cmd::Cascade), C(W, cmd::TileHorizontal), C(W, cmd::TileVertical), C(W, cmd::ArrangeIcons),
    C(W, cmd::SendToBack), Sep(W), C(W, cmd::Mailboxes), C(W, cmd::Nicknames), C(W, cmd::Ph),
    C(W, cmd::Signature),
    C(H, cmd::HelpContents), C(H, cmd::HelpSearch), C(H, cmd::HowToUseHelp), Sep(H), C(H, cmd::OrbitNews),
    C(H, cmd::Forum), C(H, cmd::AboutPro), Sep(H), C(H, cmd::About),
};

// Zero can mark a separator because no command has that number. The result is seven buttons in
// four groups: Delete, then the four message commands, then Nicknames, then Print.
constexpr int kToolbar[] = {cmd::Delete, 0, cmd::NewMessage, cmd::Reply, cmd::Forward, cmd::Redirect, 0,
                            cmd::Nicknames, 0, cmd::Print};

}  // namespace

// The spans refer to constant tables that live as long as the program, so callers may keep them,
// and pointers to their entries, without copying.
std::span<const CommandEntry> CommandTable() { return kCommands; }
std::span<const MenuEntry> MenuLayout() { return kLayout; }
std::span<const int> ToolbarCommands() { return kToolbar; }

// Searches the rows in order, so the first would win if a number stood twice. Priority commands
// are found by their sum: 32844 is PriorityFirst + 2 and gives the row with text 60248. Run-time
// numbers, from 33024 up to 57343, have no row and give null.
const CommandEntry* FindCommand(int command) {
  auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                         [command](const CommandEntry& entry) { return entry.command == command; });
  // The pointer leads into the constant table itself, so it never goes stale.
  return it == std::end(kCommands) ? nullptr : &*it;
}

// Keeps the order of the table: "Ctrl+C|Ctrl+Shift+C|Ctrl+Ins" gives three sequences, Ctrl+C
// first. The keys are split at "|" because a comma is itself a key here, as in "Ctrl+,".
QList<QKeySequence> CommandKeys(const CommandEntry& entry) {
  QList<QKeySequence> keys;
  // Skipping empty parts makes a command without keys give an empty list; otherwise splitting ""
  // would give one empty key sequence.
  for (const QString& key : QString::fromLatin1(entry.keys).split('|', Qt::SkipEmptyParts))
    keys.push_back(QKeySequence::fromString(key, QKeySequence::PortableText));
  return keys;
}

}  // namespace tessel::ui
