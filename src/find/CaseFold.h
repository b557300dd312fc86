// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

namespace tessel {

/// The code point that `c` folds to for a search without letter case (Unicode's one-to-one simple folds, so
/// that "Σ", "σ" and "ς" all give "σ"); `c` itself when it has no other case.
char32_t SimpleCaseFold(char32_t c);
/// Every code point that folds as `c` does, `c` among them, in ascending order.
std::vector<char32_t> CaseVariants(char32_t c);
/// The case form of `c`'s letter that takes another number of UTF-8 bytes than `c` ("ẞ" for "ß" and "ß" for
/// "ẞ", the Angstrom sign for "å" and "Å", "k" for the Kelvin sign); 0 when its letter has none.
char32_t OtherLengthForm(char32_t c);

}  // namespace tessel
