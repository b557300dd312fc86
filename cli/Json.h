// SPDX-License-Identifier: MIT
#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::cli {

/// The JSON text of a string, with its quotes (RFC 8259 section 7). Valid UTF-8 passes through; any other byte
/// of 0x80 and above is written as \u00XX of its Latin-1 value, so 8-bit mail text always gives valid JSON.
std::string JsonQuote(std::string_view text);

/// Writes one JSON document to a stream: objects, arrays, strings, numbers, booleans and null, with the commas
/// and colons put in as values follow each other. Inside an object, each value is preceded by Key.
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  /// The name of the next member of the open object.
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view text);
  JsonWriter& Number(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  /// Ends the document with a line feed.
  void Finish();

  /// Key followed by a value, for the common members.
  JsonWriter& Member(std::string_view name, std::string_view text) { return Key(name).String(text); }
  JsonWriter& Member(std::string_view name, const char* text) { return Key(name).String(text); }
  JsonWriter& Member(std::string_view name, bool value) { return Key(name).Bool(value); }
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonWriter& Member(std::string_view name, T value) {
    return Key(name).Number(static_cast<int64_t>(value));
  }

 private:
  void BeforeValue();
  std::ostream& out_;
  // One entry per open container: whether it already holds a value.
  std::vector<bool> hasValue_;
  bool afterKey_ = false;
};

}  // namespace tessel::cli
