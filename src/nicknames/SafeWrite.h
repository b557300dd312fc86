// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessel {

/// Replaces the file at `path` with `bytes`: they are written to `tempPath` (created readable by the user
/// only), flushed to the disk, and then moved over `path`, so a failure leaves the old file as it was.
/// Returns the cause of a failure, or nullopt on success.
std::optional<std::string> ReplaceFileContents(const std::string& path, const std::string& tempPath,
                                               std::string_view bytes);

/// The whole content of a file; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace tessel
