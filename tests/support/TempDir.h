// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tessel::test {

/// A fresh directory under the system's temporary directory, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The directory's path, ending with "/".
  const std::string& path() const { return path_; }
  /// The path of a file inside the directory.
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

}  // namespace tessel::test
