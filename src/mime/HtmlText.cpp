// SPDX-License-Identifier: MIT
#include "mime/HtmlText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessel {
namespace {

// Elements whose start and end break the line.
constexpr std::array<std::string_view, 34> kBlockElements = {
    "address", "article", "aside", "blockquote", "body",  "br",    "caption", "center", "dd",
    "div",     "dl",      "dt",    "fieldset",   "figure", "footer", "form",  "h1",     "h2",
    "h3",      "h4",      "h5",    "h6",         "header", "hr",    "li",    "main",   "nav",
    "ol",      "p",       "pre",   "section",    "table",  "tr",    "ul"};
// Elements whose content is not text to read.
constexpr std::array<std::string_view, 6> kHiddenElements = {"script", "style", "head", "title", "template", "noscript"};

// The named character references mail uses (HTML5), with their code points.
constexpr std::pair<std::string_view, char32_t> kEntities[] = {
    {"amp", U'&'},       {"lt", U'<'},        {"gt", U'>'},        {"quot", U'"'},      {"apos", U'\''},
    {"nbsp", 0xA0},      {"copy", 0xA9},      {"reg", 0xAE},       {"trade", 0x2122},   {"hellip", 0x2026},
    {"mdash", 0x2014},   {"ndash", 0x2013},   {"lsquo", 0x2018},   {"rsquo", 0x2019},   {"ldquo", 0x201C},
    {"rdquo", 0x201D},   {"sbquo", 0x201A},   {"bdquo", 0x201E},   {"laquo", 0xAB},     {"raquo", 0xBB},
    {"euro", 0x20AC},    {"pound", 0xA3},     {"yen", 0xA5},       {"cent", 0xA2},      {"deg", 0xB0},
    {"middot", 0xB7},    {"bull", 0x2022},    {"times", 0xD7},     {"divide", 0xF7},    {"sect", 0xA7},
    {"para", 0xB6},      {"shy", 0xAD},       {"zwnj", 0x200C},    {"zwj", 0x200D},     {"thinsp", 0x2009},
    {"ensp", 0x2002},    {"emsp", 0x2003},    {"iexcl", 0xA1},     {"iquest", 0xBF},    {"auml", 0xE4},
    {"ouml", 0xF6},      {"uuml", 0xFC},      {"Auml", 0xC4},      {"Ouml", 0xD6},      {"Uuml", 0xDC},
    {"szlig", 0xDF},     {"eacute", 0xE9},    {"egrave", 0xE8},    {"ecirc", 0xEA},     {"aacute", 0xE1},
    {"agrave", 0xE0},    {"acirc", 0xE2},     {"iacute", 0xED},    {"oacute", 0xF3},    {"uacute", 0xFA},
    {"ccedil", 0xE7},    {"ntilde", 0xF1},    {"Eacute", 0xC9},    {"aring", 0xE5},     {"oslash", 0xF8},
    {"aelig", 0xE6},     {"Aring", 0xC5},     {"Oslash", 0xD8},    {"AElig", 0xC6},     {"rarr", 0x2192},
    {"larr", 0x2190},    {"hearts", 0x2665},  {"check", 0x2713},   {"minus", 0x2212},   {"plusmn", 0xB1},
};

// Only ASCII white space counts. The bytes of a decoded "&nbsp;" are not among it, so such blanks
// are not merged with others.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is folded to lower case; `lower` must be given in lower case or its capitals never
// match.
bool EqualsLower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (Lower(text[i]) != lower[i]) return false;
  return true;
}

template <std::size_t N>
bool OneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return EqualsLower(name, n); });
}

// Appends the code point as UTF-8. U+20AC, for example, falls in the three-byte range and becomes
// E2 82 AC.
void AppendCodePoint(std::string& out, char32_t c) {
  // Not a character (a surrogate, beyond Unicode, NUL): the replacement character (HTML5 13.2.5.80).
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The character reference at text[at] ("&..."): its text appended and the length consumed, or 0 when it is
// no reference (the "&" is then text).
std::size_t Reference(std::string_view text, std::size_t at, std::string& out) {
  const std::size_t semicolon = text.find(';', at);
  // Counted from the "&" to the ";", so at most 11 characters stand between them. A plain "&" with
  // a ";" far behind it therefore stays text.
  constexpr std::size_t kLongestReference = 12;
  if (semicolon == std::string_view::npos || semicolon - at > kLongestReference) return 0;
  const std::string_view name = text.substr(at + 1, semicolon - at - 1);
  if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    uint32_t value = 0;
    for (char c : digits) {
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (hex && Lower(c) >= 'a' && Lower(c) <= 'f') digit = Lower(c) - 'a' + 10;
      else return 0;
      // The value is held at 0x110000, just beyond Unicode. Another digit on top of that still
      // fits 32 bits, so a long number cannot wrap round to a valid character; AppendCodePoint
      // turns it into U+FFFD.
      value = std::min<uint32_t>(value * (hex ? 16 : 10) + static_cast<uint32_t>(digit), 0x110000);
    }
    AppendCodePoint(out, value);
    // The length covers both the "&" and the ";": for "&#233;" it is 5 + 1 = 6.
    return semicolon - at + 1;
  }
  for (const auto& [entity, code] : kEntities) {
    // Names are compared with regard to case, since "auml" and "Auml" are different letters.
    if (entity == name) {
      AppendCodePoint(out, code);
      return semicolon - at + 1;
    }
  }
  return 0;
}

// Works in a single pass and does not read its own output again: "&amp;lt;" becomes "&lt;", not
// "<".
std::string DecodeReferences(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '&') {
      const std::size_t used = Reference(text, at, out);
      if (used > 0) {
        // One less than the length used, because the loop itself adds one.
        at += used - 1;
        continue;
      }
    }
    out.push_back(text[at]);
  }
  return out;
}

// The value of an attribute in a tag's text ("a href=\"x\" class=y"), references decoded; empty when absent.
std::string Attribute(std::string_view tag, std::string_view wanted) {
  std::size_t at = 0;
  while (at < tag.size() && !IsSpace(tag[at])) ++at;  // the element name
  while (at < tag.size()) {
    while (at < tag.size() && (IsSpace(tag[at]) || tag[at] == '/')) ++at;
    const std::size_t nameStart = at;
    while (at < tag.size() && !IsSpace(tag[at]) && tag[at] != '=' && tag[at] != '/') ++at;
    const std::string_view name = tag.substr(nameStart, at - nameStart);
    while (at < tag.size() && IsSpace(tag[at])) ++at;
    // Stays empty for an attribute without "=", which the caller cannot tell from an absent one.
    std::string_view value;
    if (at < tag.size() && tag[at] == '=') {
      ++at;
      while (at < tag.size() && IsSpace(tag[at])) ++at;
      if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
        const char quote = tag[at++];
        // Without a closing quote the value runs to the end of the tag. `at` then lands one past
        // the end, which the bounds checks here take as finished.
        const std::size_t end = std::min(tag.find(quote, at), tag.size());
        value = tag.substr(at, end - at);
        at = end + 1;
      } else {
        // An unquoted value ends only at white space, so the slashes of an address stay in it.
        const std::size_t start = at;
        while (at < tag.size() && !IsSpace(tag[at])) ++at;
        value = tag.substr(start, at - start);
      }
    }
    // Reached at the end of the tag, or at a "=" with no name before it; attributes behind such a
    // "=" are not looked at.
    if (name.empty()) break;
    // The first attribute of that name wins.
    if (EqualsLower(name, wanted)) return DecodeReferences(value);
  }
  return {};
}

// The charset named in a meta element's "content" value ("text/html; charset=koi8-r"): after "charset", blanks,
// "=", blanks, a quoted value or one up to a blank or ";", as HTML reads it; empty when none.
std::string_view ContentCharset(std::string_view content) {
  for (std::size_t at = 0; at + 7 <= content.size(); ++at) {
    if (!EqualsLower(content.substr(at, 7), "charset")) continue;
    std::size_t pos = at + 7;
    while (pos < content.size() && IsSpace(content[pos])) ++pos;
    // The word "charset" without a "=" is not the label, so the search goes on behind it.
    if (pos >= content.size() || content[pos] != '=') continue;
    ++pos;
    while (pos < content.size() && IsSpace(content[pos])) ++pos;
    if (pos < content.size() && (content[pos] == '"' || content[pos] == '\'')) {
      const std::size_t end = content.find(content[pos], pos + 1);
      // A quote that is not closed yields no label, rather than the rest of the value.
      return end == std::string_view::npos ? std::string_view() : content.substr(pos + 1, end - pos - 1);
    }
    const std::size_t start = pos;
    while (pos < content.size() && !IsSpace(content[pos]) && content[pos] != ';') ++pos;
    return content.substr(start, pos - start);
  }
  return {};
}

// A charset label as found, or empty when it cannot be one.
std::string CharsetLabel(std::string_view label) {
  while (!label.empty() && IsSpace(label.front())) label.remove_prefix(1);
  while (!label.empty() && IsSpace(label.back())) label.remove_suffix(1);
  constexpr std::size_t kLongestLabel = 40;
  if (label.empty() || label.size() > kLongestLabel) return {};
  for (char c : label) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-' || c == '_' ||
                      c == '.' || c == ':' || c == '+';
    if (!fits) return {};
  }
  // The label was found by reading the bytes as ASCII, so the text cannot really be UTF-16.
  // "utf-16le" and "utf-16be" begin with the same six characters and are replaced as well.
  if (EqualsLower(label.substr(0, std::min<std::size_t>(label.size(), 6)), "utf-16")) return "utf-8";
  return std::string(label);
}

// Builds the text: runs of white space become one blank (outside <pre>), line breaks are asked for and
// merged so that no more than one empty line stands between blocks.
class TextBuilder {
 public:
  // Adds text to the current line. With `pre` the blanks and line feeds are kept as they stand and
  // CR is dropped, so that CR LF ends a line once.
  void Text(std::string_view text, bool pre) {
    for (char c : text) {
      if (pre) {
        if (c == '\r') continue;
        if (c == '\n') {
          EndLine();
          continue;
        }
        Put(c);
      } else if (IsSpace(c)) {
        // The blank is only noted, and written when something follows it. This merges runs of
        // blanks, also across calls, and at the start of a line none is noted at all.
        blankOwed_ = !line_.empty();
      } else {
        if (blankOwed_) line_.push_back(' ');
        blankOwed_ = false;
        Put(c);
      }
    }
  }
  // Adds text exactly as given, leading blanks included, which Text would drop outside <pre>. List
  // indents depend on this.
  void Append(std::string_view text) {
    if (blankOwed_ && !line_.empty()) line_.push_back(' ');
    blankOwed_ = false;
    line_.append(text);
  }
  // Ends the line if it holds anything, so the breaks of nested blocks such as "<div><div>" add up
  // to one line end. An empty line is only requested here; EndLine writes it ahead of a later
  // line, so a paragraph closing the text leaves no request behind in the output.
  void Break(bool paragraph) {
    if (!line_.empty()) EndLine();
    if (paragraph && !out_.empty()) emptyOwed_ = true;
  }
  // Hands over the text by moving it out, so this is the last call on a builder.
  std::string Finish() {
    if (!line_.empty()) EndLine();
    return std::move(out_);
  }

 private:
  void Put(char c) { line_.push_back(c); }
  void EndLine() {
    while (!line_.empty() && line_.back() == ' ') line_.pop_back();
    // An empty line is dropped at the start of the text or behind another empty line. A pending
    // request for an empty line stays pending.
    if (line_.empty() && (out_.empty() || out_.ends_with("\n\n"))) return;
    // The requested empty line goes out before the line that follows it, unless one is there
    // already.
    if (emptyOwed_ && !out_.empty() && !out_.ends_with("\n\n")) out_ += '\n';
    emptyOwed_ = false;
    out_ += line_;
    out_ += '\n';
    line_.clear();
    blankOwed_ = false;
  }

  std::string out_;
  // The line being built; it reaches `out_` only through EndLine, once its trailing blanks are
  // gone.
  std::string line_;
  // White space was seen after the text of `line_` and is not written yet.
  bool blankOwed_ = false;
  // A paragraph break was asked for and its empty line is not written yet.
  bool emptyOwed_ = false;
};

}  // namespace

// Walks the text from one "<" to the next: what lies between goes to the builder, and each tag is
// handled by its name alone, without a tree. End tags that match nothing are therefore harmless to
// the counters below, which do not go under zero or pop an empty list.
std::string HtmlToText(std::string_view html) {
  TextBuilder text;
  int preDepth = 0;
  std::string linkUrl;    // the href of the open <a>
  std::string linkText;   // the text inside it so far
  bool inLink = false;
  std::vector<int> lists;  // one entry per open list: the next number of an <ol>, 0 for a <ul>
  std::size_t at = 0;
  // Shown text goes through here so that text inside a link is also gathered for the comparison at
  // "</a>".
  auto emit = [&](std::string_view decoded) {
    if (inLink) linkText += decoded;
    text.Text(decoded, preDepth > 0);
  };
  while (at < html.size()) {
    const std::size_t open = html.find('<', at);
    const std::size_t end = open == std::string_view::npos ? html.size() : open;
    // References are decoded after the split at "<", so "&lt;b&gt;" is shown as "<b>" and not
    // taken for a tag.
    if (end > at) emit(DecodeReferences(html.substr(at, end - at)));
    if (open == std::string_view::npos) break;
    at = open;
    if (html.substr(at, 4) == "<!--") {
      const std::size_t close = html.find("-->", at + 4);
      // A comment that is not closed hides the rest of the text.
      at = close == std::string_view::npos ? html.size() : close + 3;
      continue;
    }
    const std::size_t close = html.find('>', at);
    if (close == std::string_view::npos) {
      // A "<" with no ">" after it opens no tag: it and everything behind it are shown as they
      // stand.
      emit(html.substr(at));
      break;
    }
    std::string_view tag = html.substr(at + 1, close - at - 1);
    at = close + 1;
    const bool ending = !tag.empty() && tag.front() == '/';
    if (ending) tag.remove_prefix(1);
    if (tag.empty() || tag.front() == '!' || tag.front() == '?') continue;  // doctype, processing instruction
    // A "/" ends the name too, so "<br/>" is read as "br".
    std::size_t nameEnd = 0;
    while (nameEnd < tag.size() && !IsSpace(tag[nameEnd]) && tag[nameEnd] != '/') ++nameEnd;
    const std::string_view name = tag.substr(0, nameEnd);
    if (!ending && OneOf(name, kHiddenElements)) {
      // Skip to the element's end tag.
      std::string lowered(name);
      for (char& c : lowered) c = Lower(c);
      std::size_t search = at;
      // Tags within the element are not interpreted, so a "<" in a script starts nothing. Without
      // an end tag the rest of the text is left out.
      for (;;) {
        const std::size_t next = html.find("</", search);
        if (next == std::string_view::npos) {
          at = html.size();
          break;
        }
        if (EqualsLower(html.substr(next + 2, lowered.size()), lowered)) {
          const std::size_t endClose = html.find('>', next);
          at = endClose == std::string_view::npos ? html.size() : endClose + 1;
          break;
        }
        search = next + 2;
      }
      continue;
    }
    if (EqualsLower(name, "a")) {
      if (!ending) {
        linkUrl = Attribute(tag, "href");
        linkText.clear();
        // An <a> without an href, such as a jump target, is no link and its text gets no address
        // appended.
        inLink = !linkUrl.empty();
      } else if (inLink) {
        inLink = false;
        std::string shown(linkText);
        while (!shown.empty() && IsSpace(shown.back())) shown.pop_back();
        // A view of `linkUrl`, so cutting "mailto:" here leaves the address to be appended whole.
        // With the href "page", the text "here" becomes "here <page>", while the text "page" stays
        // alone.
        std::string_view url = linkUrl;
        if (url.substr(0, 7) == "mailto:") url.remove_prefix(7);
        // A link whose text is its address needs it only once.
        if (shown != url && shown != linkUrl) text.Append(" <" + linkUrl + ">");
      }
      continue;
    }
    if (EqualsLower(name, "img") && !ending) {
      const std::string alt = Attribute(tag, "alt");
      // Going through `emit` makes the alt text of an image count as link text. Attribute has
      // already decoded its references.
      if (!alt.empty()) emit(alt);
      continue;
    }
    // A depth rather than a flag, so nested <pre> elements stay preformatted until the outermost
    // ends; a stray "</pre>" leaves it at 0.
    if (EqualsLower(name, "pre")) preDepth = std::max(0, preDepth + (ending ? -1 : 1));
    if (EqualsLower(name, "td") || EqualsLower(name, "th")) {
      // Passed as white space, not written directly: the first cell of a row gets no blank in
      // front, and cells "a" and "b" come out as "a b".
      if (!ending) text.Text(" ", false);
      continue;
    }
    if (OneOf(name, kBlockElements)) {
      // The digit test keeps "hr" from being taken for a heading. Start and end tags both come
      // this way, so a paragraph is set off on both sides.
      const bool paragraph = EqualsLower(name, "p") || (name.size() == 2 && Lower(name[0]) == 'h' && name[1] >= '1' &&
                                                        name[1] <= '6') || EqualsLower(name, "blockquote");
      text.Break(paragraph && !EqualsLower(name, "br"));
      if (EqualsLower(name, "ol") || EqualsLower(name, "ul")) {
        if (ending) {
          // Any list end closes the innermost open list, whether it is an <ol> or a <ul>.
          if (!lists.empty()) lists.pop_back();
        } else {
          int first = 1;
          if (EqualsLower(name, "ol")) {
            const std::string start = Attribute(tag, "start");
            // At most five digits, so std::stoi cannot overflow; anything else, a minus sign
            // included, leaves the count at 1.
            if (!start.empty() && start.size() < 6 && std::all_of(start.begin(), start.end(), IsDigit))
              first = std::stoi(start);
          }
          lists.push_back(EqualsLower(name, "ol") ? first : 0);
        }
      }
      if (EqualsLower(name, "li") && !ending) {
        // Nested lists are indented two blanks a level; an ordered list counts its items.
        std::string mark(lists.size() > 1 ? 2 * (lists.size() - 1) : 0, ' ');
        // An item outside any list gets a "-" with no indent. For an <ol> the number is used and
        // then counted up in the list's own entry, so an outer list goes on correctly after an
        // inner one closes.
        if (!lists.empty() && lists.back() > 0)
          mark += std::to_string(lists.back()++) + ". ";
        else
          mark += "- ";
        text.Append(mark);
      }
      if (EqualsLower(name, "hr")) text.Append("----");
    }
  }
  return text.Finish();
}

// Returns the first usable label of a <meta> element near the start of the text, or an empty
// string. A tag cut off by the limit has no ">" and ends the search.
std::string HtmlMetaCharset(std::string_view html) {
  constexpr std::size_t kLookedAt = 4096;
  html = html.substr(0, kLookedAt);
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    if (html.substr(at, 4) == "<!--") {
      at = html.find("-->", at + 4);
      // This must return: from npos, the loop's `at + 1` would wrap to 0 and the search would
      // start over without end.
      if (at == std::string_view::npos) return {};
      continue;
    }
    // The character after "meta" must end the name, so a longer name that begins the same does not
    // match.
    if (at + 5 >= html.size() || !EqualsLower(html.substr(at + 1, 4), "meta") ||
        !(IsSpace(html[at + 5]) || html[at + 5] == '/'))
      continue;
    const std::size_t close = html.find('>', at);
    if (close == std::string_view::npos) return {};
    const std::string_view tag = html.substr(at + 1, close - at - 1);
    std::string label = CharsetLabel(Attribute(tag, "charset"));
    // The older form, with the charset inside "content", is read only when the tag has no usable
    // "charset" attribute of its own.
    if (label.empty() && EqualsLower(Attribute(tag, "http-equiv"), "content-type"))
      label = CharsetLabel(ContentCharset(Attribute(tag, "content")));
    if (!label.empty()) return label;
    // Goes on behind this tag, so a "<" within its attributes is not taken for another one.
    at = close;
  }
  return {};
}

}  // namespace tessel
