// SPDX-License-Identifier: MIT
#pragma once

// Numbers of the store's string-table entries (StoreStrings.inc).

namespace tessel::storestr {

// Names the numbers under which the store's texts and dialogs are looked up, so callers pass a
// name to LoadString or FormatString instead of a bare number. The values must agree with the
// string table: a number changed only here makes the lookup ask for a different entry. Dialog
// templates and their button have constants of their own outside the storestr namespace, because
// they are not string numbers.
inline constexpr int InvalidAddress = 2000;
inline constexpr int MailboxMissing = 2010;
inline constexpr int SalvageReport = 2011;
inline constexpr int ReadError = 2012;
inline constexpr int MessageTooLarge = 2013;
inline constexpr int OffsetNegative = 2014;
inline constexpr int OffsetBeyondEnd = 2015;
inline constexpr int LengthNegative = 2016;
inline constexpr int ValidateDetail = 2017;
// CSummary::GetWho shows this for an empty name, or NoRecipient when the message is a composition.
inline constexpr int NoSender = 2020;
inline constexpr int NoRecipient = 2021;
inline constexpr int NoSubject = 2022;
// CSummary::GetTitle fills this with four values in order: who, a separator that is empty when
// there is no date, the date, and the subject.
inline constexpr int TitleFormat = 2023;
// PriorityName adds the distance from kPriorityHighest to this number, so the five entries must
// stay consecutive and in this order.
inline constexpr int PriorityHighest = 2030;  ///< 2030-2034: "Highest" … "Lowest"
inline constexpr int DamagedCaption = 2040;
inline constexpr int DamagedText = 2041;
inline constexpr int DamagedPleaseDo = 2042;
inline constexpr int CancelButton = 2043;
inline constexpr int CorruptCaption = 2044;
inline constexpr int CorruptText = 2045;
inline constexpr int CorruptCreateNew = 2046;
inline constexpr int CorruptUseOld = 2047;
inline constexpr int ToOutCaption = 2048;
inline constexpr int ToOutText = 2049;
inline constexpr int YesButton = 2050;
inline constexpr int CompactingMailboxes = 2060;
inline constexpr int EmptyingTrash = 2061;
inline constexpr int CompactReplaceFailed = 2062;
inline constexpr int NoTransferToOut = 2063;
inline constexpr int InName = 2070;
inline constexpr int OutName = 2071;
inline constexpr int TrashName = 2072;
inline constexpr int NoSuchMailbox = 2080;
inline constexpr int NoSuchMessage = 2081;
inline constexpr int KeyChanged = 60610;
inline constexpr int MarkOutgoing = 60611;
// The mailbox operations.
inline constexpr int NameCharacters = 61200;
inline constexpr int NameExists = 61201;
inline constexpr int DirectoryNotMade = 61202;
inline constexpr int RemoveCaption = 61203;
inline constexpr int RemoveHasStuff = 61204;
inline constexpr int RemoveIt = 61205;
inline constexpr int RemoveAll = 61206;
inline constexpr int FixedMailbox = 61207;
inline constexpr int NameTooLong = 61208;
inline constexpr int FolderNotMovable = 61209;
inline constexpr int RenameFailed = 61210;
inline constexpr int DeleteFailed = 61211;
inline constexpr int MapNotWritten = 61212;
inline constexpr int NoSuchFolder = 61213;
inline constexpr int NoSuchEntry = 61214;
inline constexpr int TopLevel = 61215;

// One writer per mail directory.
inline constexpr int ChangedElsewhere = 60802;

}  // namespace tessel::storestr

namespace tessel {

/// Dialog templates of the store.
inline constexpr int kDamagedTocDialog = 134;
// Template numbers must stay distinct from each other, as the dialogs are told apart by them.
inline constexpr int kCorruptTocDialog = 135;
inline constexpr int kTransferToOutDialog = 142;
/// The "&Use old" button of dialog 135.
inline constexpr int kUseOldButton = 1001;

/// Registers the store's dialog templates (done on first use; idempotent).
void RegisterStoreDialogs();

}  // namespace tessel
