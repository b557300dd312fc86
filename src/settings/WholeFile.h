// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tessel {

/// How ReplaceFile writes its temporary file and which permissions the new file gets.
struct ReplaceOptions {
  /// The temporary file written first; empty for a fresh unique name beside the file.
  std::string tempPath;
  /// Keep the permissions of the file replaced; otherwise, and for a new file, it is readable by the user only.
  bool keepMode = false;
  /// Replace the file a symbolic link names instead of the link itself.
  bool followLink = false;
};

/// Replaces the file at `path` with `bytes`: they are written to a temporary file, flushed to the disk and
/// moved over `path`, so a failure leaves the old file as it was and no half-written file in its place.
/// Returns the cause of a failure, or nullopt on success.
std::optional<std::string> ReplaceFile(const std::string& path, std::string_view bytes,
                                       const ReplaceOptions& options = {});

/// Everything left to read from an open descriptor; nullopt on a read error or when more than `limit` bytes come.
std::optional<std::string> ReadAll(int fd, std::size_t limit = std::numeric_limits<std::size_t>::max());

/// The whole content of a file; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace tessel
