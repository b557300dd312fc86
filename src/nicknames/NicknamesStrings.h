// SPDX-License-Identifier: MIT
#pragma once

namespace tessel::nickstr {

// Integer ids that name texts in the string table, so callers pass a number and the wording stays
// outside the code. CRString turns an id into text, as OpenMainFile does with 6500 to get the file
// name it appends to the mail directory. An id must match its table entry, so changing one means
// changing both.
inline constexpr int MainFileName = 6500;          ///< "NNdbase.txt"
inline constexpr int IndexExtension = 6501;        ///< "toc"
inline constexpr int TempFileName = 6502;          ///< "NNdbase.tmp"
inline constexpr int MainDisplayName = 6503;       ///< "Main Nicknames"
inline constexpr int DocumentTitle = 6504;         ///< "Nicknames"
inline constexpr int RebuildStructureError = 6505;
inline constexpr int AddressTooLong = 6506;
inline constexpr int CircularReference = 6507;
inline constexpr int RecipientFileName = 6508;     ///< "RCPdbase.txt"
inline constexpr int AliasKeyword = 6509;          ///< "alias"
inline constexpr int NoteKeyword = 6510;           ///< "note"
inline constexpr int BackupExtension = 6511;       ///< "bak"
inline constexpr int WriteFailed = 6512;
// RecipientList::Save passes this to ErrorDialog along with the path and the cause from
// ReplaceFile.
inline constexpr int RecipientWriteFailed = 6513;
inline constexpr int IncompleteFile = 6514;
inline constexpr int BadNicknameName = 6515;
inline constexpr int NicknameExists = 6516;
inline constexpr int NoSuchNickname = 6517;
inline constexpr int CliNickUsage = 6900;
// Reading hand-edited nickname files.
inline constexpr int ReadFailed = 61400;
inline constexpr int ReadFailedNoCause = 61401;
inline constexpr int OlderBlockSkipped = 61402;
inline constexpr int NameFileCannotHold = 61403;

}  // namespace tessel::nickstr
