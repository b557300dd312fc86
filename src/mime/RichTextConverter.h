// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tessel {

/// Turns text/richtext (RFC 1341 section 7.1.3) and text/enriched (RFC 1563) into plain text, line by line.
/// Formatting tags are dropped, "param" text is dropped, "nl", "lt" and a closing "paragraph" give their
/// characters. Line ends outside "nofill": in richtext each becomes a blank; in enriched one becomes a blank
/// and a run of n becomes n - 1 line ends. Line ends are held until the next text, so the CR LF that ends a
/// part is still a CR LF when the part's boundary comes.
class RichTextConverter {
 public:
  enum class Kind { Richtext, Enriched };

  explicit RichTextConverter(Kind kind = Kind::Richtext) : kind_(kind) {}

  /// Resets for a new part.
  void Start(Kind kind);
  /// Converts the next piece of text (usually one line with its CR LF) and appends the result to out.
  void Convert(std::string_view text, std::string& out);
  /// Ends the part: line ends still held come out as one CR LF (or the n - 1 of an enriched run, at least one).
  /// At a boundary, call it before the CR LF that belongs to the boundary is removed.
  void Finish(std::string& out);

 private:
  static constexpr std::size_t kTagLimit = 62;

  void Text(char c, std::string& out);
  void LineEnd(std::string& out);
  void FlushLineEnds(std::string& out);
  void EndTag(std::string& out);

  Kind kind_;
  bool inTag_ = false;
  bool tagJustOpened_ = false;
  std::string tag_;
  int paramDepth_ = 0;
  int nofillDepth_ = 0;
  int heldLineEnds_ = 0;
};

}  // namespace tessel
