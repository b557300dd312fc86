// SPDX-License-Identifier: MIT
#include "store/MailboxName.h"

#include "settings/AsciiText.h"

namespace tessel {
namespace {

// The length of the well-formed UTF-8 character at the start of `text`, or 0 when none starts there.
std::size_t Utf8CharLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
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
