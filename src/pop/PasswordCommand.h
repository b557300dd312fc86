// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

/// What running the password command gave.
struct PasswordCommandResult {
  enum class Kind { Ok, Failed, Cancelled } kind = Kind::Failed;
  std::string password;  ///< the first line of its standard output, when Ok
};

/// Splits a command line into words as a shell would without expanding anything: blanks separate words,
/// '...' keeps everything literally, "..." keeps all but \" and \\, a backslash outside quotes keeps the next
/// character. nullopt for an unclosed quote.
std::optional<std::vector<std::string>> SplitCommandWords(std::string_view command);

/// Runs the command (`PasswordCommand`) without a shell, with nothing on standard input: its standard output's
/// first line is the password, its standard error goes to the log. A command that cannot start, fails, prints
/// nothing or runs past the time limit is an error shown to the user; Escape stops it.
PasswordCommandResult RunPasswordCommand(const std::string& command);

}  // namespace tessel
