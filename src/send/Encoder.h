// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tessel {

/// An incremental byte filter for outgoing data: the same output whatever the sizes of the chunks fed to it.
class Encoder {
 public:
  virtual ~Encoder() = default;
  /// Text to write before the data (uuencode's "begin" line); `fileName` is the attachment's name.
  virtual std::string Start(std::string_view fileName) {
    (void)fileName;
    return {};
  }
  /// Encodes one chunk, appending the output to `out`.
  virtual void Encode(std::string_view in, std::string& out) = 0;
  /// Writes what is still held back and the closing text.
  virtual void Finish(std::string& out) { (void)out; }
};

/// The encoder that passes its input through unchanged (7-bit and 8-bit text parts).
class CopyEncoder : public Encoder {
 public:
  void Encode(std::string_view in, std::string& out) override { out.append(in); }
};

}  // namespace tessel
