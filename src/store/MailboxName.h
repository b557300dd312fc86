// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tessel {

/// Mailbox and folder names are kept as bytes. Names made today are UTF-8 (as the file system spells names on
/// this system); mail directories of older systems hold Latin-1 names, in their description files and as file
/// names. A name is read as UTF-8 when it is well-formed UTF-8, else as Latin-1.

/// True when the text is well-formed UTF-8 (no overlong forms, surrogates or values beyond U+10FFFF).
bool IsUtf8Name(std::string_view name);
/// The name in UTF-8: as it is when it is UTF-8, else its Latin-1 bytes converted (each name of names joined
/// with "/" by itself).
std::string MailboxNameUtf8(std::string_view name);
/// True when two names are the same name, however each is spelt (UTF-8 or Latin-1), ASCII letter case aside.
bool SameMailboxName(std::string_view a, std::string_view b);
/// The length of the longest start of `text` that is a whole number of characters and at most `limit` bytes:
/// a UTF-8 name is never cut inside a character.
std::size_t MailboxNameCut(std::string_view text, std::size_t limit);

}  // namespace tessel
