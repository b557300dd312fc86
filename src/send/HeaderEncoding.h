// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tessel {

/// Longest token EncodeHeaderPiece makes, a byte with the high bit counting 3.
inline constexpr int kHeaderTokenLimit = 48;
/// Longest encoded text of one encoded word; longer tokens stay as they are.
inline constexpr std::size_t kEncodedWordLimit = 236;

/// RFC 2047 section 4.2 "Q" encoding of one token as an iso-8859-1 (with `utf8`, a utf-8) encoded word;
/// letters, digits and "." stay, a space becomes "_". The token unchanged when the encoded text would be too long.
std::string EncodeWord(std::string_view token, bool utf8 = false);

/// A header value with its 8-bit words as encoded words (RFC 2047 section 5), folded at `wrap` (0: never).
/// `lineLength` is the length of the current header line; it is advanced over what was produced.
/// With `utf8` the text is UTF-8: its words become utf-8 encoded words and no character is split between two.
std::string EncodeHeaderPiece(std::string_view text, int wrap, int& lineLength, bool utf8 = false);

/// A UTF-8 text as adjacent utf-8 encoded words, each a whole number of characters, one per folded line after the
/// first (of which `firstLineUsed` characters are taken); a reader joins them back to the text exactly.
std::string Utf8EncodedWords(std::string_view text, std::size_t firstLineUsed);

/// A header value made safe to write on one line: CR and LF become spaces, NUL bytes are dropped.
std::string OneLineValue(std::string_view value);

/// An address header (To, From, Cc) with its CR LF: the entries folded at `wrap`, a group shown as its name
/// followed by ":;", 8-bit entries as encoded words when `useQp` (UTF-8 ones always). An empty value gives nothing, or with
/// `suppressedText` (To) the label and that text.
std::string AddressHeader(std::string_view label, std::string_view value, bool useQp, int wrap,
                          std::string_view suppressedText = {});

/// A text header (Subject, X-Attachments) with its CR LF, folded at `wrap`; 8-bit values as encoded words when
/// `useQp`; a UTF-8 value always, as a run of utf-8 encoded words that together hold all of it.
std::string TextHeader(std::string_view label, std::string_view value, bool useQp, int wrap);

/// True when the text holds a byte with the high bit set.
bool HasHighBit(std::string_view text);

}  // namespace tessel
