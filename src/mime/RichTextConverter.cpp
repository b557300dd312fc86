// SPDX-License-Identifier: MIT
#include "mime/RichTextConverter.h"

#include "mime/HeaderState.h"
#include "mime/MimeStrings.h"
#include "settings/AsciiText.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Filters rich text into plain text one character at a time. The state lives in members, so a tag
// or a run of line ends may be split between Convert calls. Start comes before each part and
// Finish after its last piece, to write the line ends still held. EndTag acts on a complete tag
// and changes the depths that Text and LineEnd consult.
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

// Assigning a fresh object also clears the param and nofill depths, which Finish leaves alone; an
// unclosed tag would otherwise affect the next part.
void RichTextConverter::Start(Kind kind) { *this = RichTextConverter(kind); }

void RichTextConverter::Convert(std::string_view text, std::string& out) {
  for (char c : text) {
    if (inTag_) {
      if (c == '<' && tagJustOpened_) {
        // "<<" is a literal "<".
        inTag_ = false;
        Text('<', out);
        continue;
      }
      tagJustOpened_ = false;
      if (c == '>') {
        inTag_ = false;
        EndTag(out);
      } else if (c != '\r' && c != '\n' && tag_.size() < kTagLimit) {
        // Bytes past kTagLimit are dropped, but the tag still runs on to its ">".
        tag_ += c;
      }
      continue;
    }
    if (c == '<') {
      inTag_ = true;
      tagJustOpened_ = true;
      tag_.clear();
    } else if (c == '\n') {
      LineEnd(out);
    } else if (c != '\r') {
      Text(c, out);
    }
  }
}

void RichTextConverter::Finish(std::string& out) {
  if (heldLineEnds_ > 0) {
    // Three held line ends give two in enriched text and one in richtext; a single one stays a
    // line end here instead of becoming a blank.
    const int count = kind_ == Kind::Enriched && heldLineEnds_ > 1 ? heldLineEnds_ - 1 : 1;
    for (int i = 0; i < count; ++i) out += kLineEnd;
  }
  heldLineEnds_ = 0;
  inTag_ = false;
}

void RichTextConverter::Text(char c, std::string& out) {
  if (paramDepth_ > 0) return;
  FlushLineEnds(out);
  out += c;
}

void RichTextConverter::LineEnd(std::string& out) {
  if (paramDepth_ > 0) return;
  if (nofillDepth_ > 0) {
    FlushLineEnds(out);
    out += kLineEnd;
    return;
  }
  ++heldLineEnds_;
}

// Held line ends become text once something follows them: blanks in richtext; in enriched one blank for a
// single line end and n - 1 line ends for a run of n (RFC 1563 section 2).
void RichTextConverter::FlushLineEnds(std::string& out) {
  if (heldLineEnds_ == 0) return;
  if (kind_ == Kind::Richtext) {
    out.append(static_cast<std::size_t>(heldLineEnds_), ' ');
  } else if (heldLineEnds_ == 1) {
    out += ' ';
  } else {
    for (int i = 1; i < heldLineEnds_; ++i) out += kLineEnd;
  }
  heldLineEnds_ = 0;
}

void RichTextConverter::EndTag(std::string& out) {
  std::string_view name = tag_;
  const bool closing = !name.empty() && name.front() == '/';
  if (closing) name.remove_prefix(1);
  // Tested before the paramDepth_ check below, since the closing tag must be seen while param text
  // is being dropped. A closing tag without an opening one leaves the depth at 0.
  if (EqualNoCase(name, LoadString(mime_string::RichParamTag))) {
    if (!closing) {
      ++paramDepth_;
    } else if (paramDepth_ > 0) {
      --paramDepth_;
    }
  } else if (EqualNoCase(name, LoadString(mime_string::RichNofillTag))) {
    if (!closing) {
      ++nofillDepth_;
    } else if (nofillDepth_ > 0) {
      --nofillDepth_;
    }
  } else if (paramDepth_ == 0) {
    if (!closing && EqualNoCase(name, LoadString(mime_string::RichLtTag))) {
      Text('<', out);
    } else if (!closing && EqualNoCase(name, LoadString(mime_string::RichNlTag))) {
      // Line ends held from before the tag must come out first to keep the order of the text.
      FlushLineEnds(out);
      out += kLineEnd;
    } else if (closing && EqualNoCase(name, LoadString(mime_string::RichParagraphTag))) {
      FlushLineEnds(out);
      out += kLineEnd;
      out += kLineEnd;
    }
  }
}

}  // namespace tessel
