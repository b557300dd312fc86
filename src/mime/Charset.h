// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mime/VectorLevel.h"

namespace tessel {

/// True when the bytes are well-formed UTF-8 (RFC 3629); with `allowCutTail`, an unfinished sequence at the
/// very end (a field cut to its width) still counts.
bool IsValidUtf8(std::string_view text, bool allowCutTail = false);
/// True when the text is well-formed UTF-8 and holds at least one character beyond US-ASCII: text that was
/// written in UTF-8, as opposed to Latin-1 text (which is almost never well-formed UTF-8).
bool IsUtf8Text(std::string_view text);
/// Latin-1 bytes as UTF-8.
std::string Latin1ToUtf8(std::string_view text);
/// UTF-8 text as Latin-1 when every character is below U+0100; nullopt otherwise.
std::optional<std::string> Utf8ToLatin1(std::string_view text);

/// True for a charset whose text is 7-bit but not US-ASCII (ISO-2022-JP and its kin, UTF-7, HZ): its label is
/// needed even for text without 8-bit bytes.
bool IsSevenBitCharset(std::string_view charset);

/// Bytes in a mail charset (a MIME charset label, RFC 2046 section 4.1.2) as UTF-8 for display. An unknown
/// label, and every byte that is not valid in the labelled charset, is read as Latin-1, so no byte is lost.
/// An empty label means the charset is not known: UTF-8 when the bytes are well-formed UTF-8, else Latin-1.
std::string CharsetToUtf8(std::string_view bytes, std::string_view charset);
/// The same, appended to `out`.
void AppendCharsetAsUtf8(std::string& out, std::string_view bytes, std::string_view charset);
/// The same at a chosen vector level (lowered to what the processor runs); every level gives the same text.
void AppendCharsetAsUtf8(std::string& out, std::string_view bytes, std::string_view charset, VectorLevel level);
/// True when AppendCharsetAsUtf8 gives the same for a text in this charset whole as for its pieces split
/// after line feeds (UTF-8, Latin-1, US-ASCII); false for the unknown charset (decided by the whole text).
bool ConvertsInPieces(std::string_view charset);
/// True for the labels whose well-formed UTF-8 AppendCharsetAsUtf8 appends as it is: UTF-8 and the unknown one.
bool TakesUtf8AsItIs(std::string_view charset);

/// A text the user typed in UTF-8, as a composition keeps it: in Latin-1 when every character fits (the form
/// older readers of the Out mailbox know), else in UTF-8. Text that is not UTF-8 stays as it is.
std::string TextForComposition(std::string_view typed);

/// Strict conversion between two charsets; nullopt when a label is unknown or a byte cannot be converted.
std::optional<std::string> ConvertCharset(std::string_view bytes, std::string_view from, std::string_view to);

}  // namespace tessel
