// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "send/Encoder.h"

namespace tessel {

/// Longest line of quoted-printable output, the soft break "=" included (RFC 2045 section 6.7 rule 5).
inline constexpr int kQpLineLimit = 76;

/// Quoted-printable encoder (RFC 2045 section 6.7) for text whose lines end in CR LF. Blanks before a line end
/// are encoded; long lines get soft breaks, preferably at a blank.
class QpEncoder : public Encoder {
 public:
  void Encode(std::string_view in, std::string& out) override;
  void Finish(std::string& out) override;

 private:
  void Byte(unsigned char byte, std::string& out);
  void Literal(char byte, std::string& out);
  void Triple(unsigned char byte, std::string& out);
  void SoftBreakIfNeeded(int width, std::string& out);
  /// Writes the held blank (after a soft break when the word behind it no longer fits) and that word.
  void ReleaseBlank(std::string& out);

  int column_ = 0;
  bool crHeld_ = false;    ///< a CR waits to see whether an LF follows
  bool blankHeld_ = false;
  char blank_ = ' ';
  std::string word_;  ///< bytes after the held blank, up to the next blank or line end
};

}  // namespace tessel
