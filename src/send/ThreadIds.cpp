// SPDX-License-Identifier: MIT
#include "send/ThreadIds.h"

#include <unistd.h>

#include <random>

#include "app/Host.h"
#include "store/Address.h"

namespace tessel {
namespace {

constexpr std::size_t kHostNameSize = 256;
// References grow by one id per answer; RFC 5322 keeps lines under 998 characters. A thread this long
// forgets the ids after its first: the first names the thread's start, which threading programs look for
// (RFC 5537 section 3.4.4 keeps it too), and the last ones its nearest parents.
constexpr std::size_t kReferencesLimit = 900;

std::string Base36(uint64_t value) {
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[value % 36]);
    value /= 36;
  } while (value != 0);
  return out;
}

bool IsDomainCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

std::string MessageDomain() {
  const std::string address = StripAddress(GetReturnAddress());
  const std::size_t at = address.rfind('@');
  std::string domain;
  if (at != std::string::npos)
    for (char c : address.substr(at + 1))
      if (IsDomainCharacter(c)) domain += c;
  if (!domain.empty()) return domain;
  char host[kHostNameSize] = {};
  if (::gethostname(host, sizeof host - 1) == 0)
    for (const char* c = host; *c; ++c)
      if (IsDomainCharacter(*c)) domain += *c;
  return domain.empty() ? "localhost" : domain;
}

}  // namespace

std::string NewMessageId() {
  std::random_device device;
  const uint64_t random = (static_cast<uint64_t>(device()) << 32) ^ device();
  const auto now = static_cast<uint64_t>(CurrentHost().Now());
  return "<" + Base36(now) + "." + Base36(random) + "." + Base36(static_cast<uint64_t>(::getpid())) + "@" +
         MessageDomain() + ">";
}

std::string FirstMessageId(std::string_view value) {
  const std::size_t open = value.find('<');
  if (open == std::string_view::npos) return {};
  const std::size_t close = value.find('>', open);
  if (close == std::string_view::npos) return {};
  const std::string_view id = value.substr(open, close - open + 1);
  // An id has no blanks or controls (RFC 5322 section 3.6.4 msg-id); anything else is not one.
  for (char c : id)
    if (static_cast<unsigned char>(c) <= ' ') return {};
  return std::string(id);
}

ThreadIds ThreadIds::ReplyTo(std::string_view originalId, std::string_view originalReferences,
                             std::string_view originalInReplyTo) {
  ThreadIds ids;
  ids.messageId = NewMessageId();
  ids.inReplyTo = FirstMessageId(originalId);
  // RFC 5322 section 3.6.4: the parent's References, else its In-Reply-To, then the parent's own id.
  std::string references;
  std::string_view rest = originalReferences.empty() ? originalInReplyTo : originalReferences;
  if (originalReferences.empty()) rest = FirstMessageId(originalInReplyTo).empty() ? std::string_view() : rest;
  while (!rest.empty()) {
    const std::string id = FirstMessageId(rest);
    if (id.empty()) break;
    if (!references.empty()) references += ' ';
    references += id;
    rest.remove_prefix(rest.find('>') + 1);
    if (originalReferences.empty()) break;  // one id from In-Reply-To
  }
  if (!ids.inReplyTo.empty()) {
    if (!references.empty()) references += ' ';
    references += ids.inReplyTo;
  }
  while (references.size() > kReferencesLimit) {
    const std::size_t first = references.find(' ');
    const std::size_t second = first == std::string::npos ? first : references.find(' ', first + 1);
    if (second == std::string::npos) break;
    references.erase(first + 1, second - first);
  }
  ids.references = references;
  return ids;
}

}  // namespace tessel
