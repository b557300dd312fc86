// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "file/BufferedFile.h"

namespace tessel {

/// Bytes of a long header kept in front of each piece of a split message.
inline constexpr FilePos kShortHeaderLength = 4096;

/// Sees one piece of a split message whole: its text as stored and the file position of its first byte. False
/// makes the split fail.
using PieceVisitor = std::function<bool(std::string_view text, FilePos at)>;

/// Splits the message stored from `start` (its separator line) to `end` into pieces of at most kPartLimit
/// bytes, each beginning with a copy of the separator line and header up to `headerEnd`, cut at line ends.
/// Returns the number of pieces (1 when it cannot be split), or -1 when a file operation failed. The file
/// position is left at the new end. When the message is split and every piece fits the split's block, `visit`
/// (if set) sees each piece while it is in memory, from the last to the first; otherwise it is not called.
int SplitMessage(BufferedFile& file, FilePos start, FilePos headerEnd, FilePos end, const PieceVisitor& visit = {});

/// The subject of piece i of n: " i/n" appended, i with as many digits as n, within the 63 characters a
/// summary holds (the end of a long subject is overwritten).
std::string NumberedSubject(std::string_view subject, int i, int n);

}  // namespace tessel
