// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mime/VectorLevel.h"
#include "settings/Utf8Text.h"

namespace tessel {

// The byte loops of display conversion, each at a chosen vector level. Every level gives the same result; the
// wider ones only go faster on long runs of ASCII and well-formed UTF-8.

/// True when the bytes are well-formed UTF-8; with `allowCutTail`, an unfinished sequence at the very end still
/// counts.
bool IsValidUtf8At(std::string_view text, bool allowCutTail, VectorLevel level);

/// Appends well-formed UTF-8 as it is and every other byte read as Latin-1; an unfinished sequence at the end is
/// dropped when `dropCutTail`.
void AppendRepairedUtf8(std::string& out, std::string_view text, bool dropCutTail, VectorLevel level);

/// Appends Latin-1 bytes as UTF-8.
void AppendLatin1AsUtf8(std::string& out, std::string_view text, VectorLevel level);

/// The line starts after a line feed (never 0) whose first two bytes, with the bit 0x20 set, are "--", "co" or
/// those of `marked` (a line the caller looks for too; not looked for when shorter than two bytes): every place
/// a boundary line, a "Content-Type:" part header or the marked line may begin (the caller tests each exactly).
std::vector<std::size_t> StructureLineStarts(std::string_view text, std::string_view marked, VectorLevel level);

/// The same for the line feeds at text[from, to) only (the line starts after them), added to `starts`; returns
/// `to`. Scanning a text in consecutive ranges gives what one scan of it gives.
/// With `clean` (one bit per 64-byte block of the text: bit k % 64 of clean[k / 64], zeroed by the caller), the
/// whole blocks scanned whose bytes all continue well-formed UTF-8 from the bytes before them are marked, on the
/// same loads, at the levels that can (none is marked at the others).
std::size_t AddStructureLineStarts(std::string_view text, std::size_t from, std::size_t to, std::string_view marked,
                                   VectorLevel level, std::vector<std::size_t>& starts, uint64_t* clean = nullptr);

/// True when text[from, to) is known to be well-formed UTF-8 by the blocks AddStructureLineStarts marked clean:
/// each block it touches is marked, and it neither starts nor ends inside a character. False says nothing.
bool IsMarkedUtf8(std::string_view text, std::size_t from, std::size_t to, const uint64_t* clean);

}  // namespace tessel
