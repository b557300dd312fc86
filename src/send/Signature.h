// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace tessel {

/// The signature a message's option word chooses: "signatur.pce" in the mail directory for choice 2,
/// "signatur.alt" for 1 or 3, none for 0. A file that cannot be read counts as no signature.
std::string ReadSignature(uint16_t options);

}  // namespace tessel
