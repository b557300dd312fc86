// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessel {

/// The message another program left in a drop file.
struct DropMessage {
  std::string to;       ///< the To text as written (a CR before its line feed stays part of it)
  std::string subject;  ///< the Subject text without its line end
  std::string body;     ///< everything after the Subject line
};

/// Parses a drop file: the first "To:", then at least one line, then a line starting "Subject:", then the body.
/// nullopt when the text does not have that shape.
std::optional<DropMessage> ParseDropFile(std::string_view text);

}  // namespace tessel
