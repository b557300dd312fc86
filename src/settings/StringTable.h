// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tessel {

/// The text of a string-table entry; empty when the number has no entry.
std::string_view LoadString(int id);

/// True when the string table has an entry with this number.
bool HasString(int id);

/// A string loaded from the string table by number.
class CRString {
 public:
  explicit CRString(int id) : text_(LoadString(id)) {}

  const std::string& str() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  operator const std::string&() const { return text_; }
  operator std::string_view() const { return text_; }

 private:
  std::string text_;
};

}  // namespace tessel
