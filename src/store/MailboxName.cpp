// SPDX-License-Identifier: MIT
#include "store/MailboxName.h"

#include "settings/AsciiText.h"
#include "settings/Utf8Text.h"

namespace tessel {
namespace {

// The length of the well-formed UTF-8 character at the start of `text`, or 0 when none starts there.
std::size_t Utf8CharLength(std::string_view text) {
  const int length = Utf8SequenceLength(text, 0);
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

}  // namespace

bool IsUtf8Name(std::string_view name) {
  while (!name.empty()) {
    const std::size_t length = Utf8CharLength(name);
    if (length == 0) return false;
    name.remove_prefix(length);
  }
  return true;
}

std::string MailboxNameUtf8(std::string_view name) {
  if (IsUtf8Name(name)) return std::string(name);
  // Each name of a path by itself: a folder of an older mail directory may hold a mailbox made today.
  if (const std::size_t slash = name.find('/'); slash != std::string_view::npos)
    return MailboxNameUtf8(name.substr(0, slash)) + "/" + MailboxNameUtf8(name.substr(slash + 1));
  std::string out;
  out.reserve(name.size() * 2);
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

bool SameMailboxName(std::string_view a, std::string_view b) {
  if (EqualNoCase(a, b)) return true;
  return EqualNoCase(MailboxNameUtf8(a), MailboxNameUtf8(b));
}

std::size_t MailboxNameCut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  if (!IsUtf8Name(text)) return limit;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = Utf8CharLength(text.substr(at));
    if (at + length > limit) break;
    at += length;
  }
  return at;
}

}  // namespace tessel
