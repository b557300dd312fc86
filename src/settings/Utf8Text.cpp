// SPDX-License-Identifier: MIT
#include "settings/Utf8Text.h"

namespace tessel {

// Steps back over at most three continuation bytes to the lead byte and compares the length it
// announces with the bytes present: a final E2 82 gives 2, a complete E2 82 AC gives 0.
std::size_t Utf8CutLength(std::string_view text) {
  constexpr std::size_t kLongestCharacter = 4;
  std::size_t continuation = 0;
  while (continuation + 1 < kLongestCharacter && continuation < text.size() &&
         (static_cast<unsigned char>(text[text.size() - 1 - continuation]) & 0xC0) == 0x80)
    ++continuation;
  // No lead byte is left, and the index below would wrap around.
  if (continuation == text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[text.size() - 1 - continuation]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return continuation + 1 < length ? continuation + 1 : 0;
}

}  // namespace tessel
