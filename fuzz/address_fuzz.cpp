// SPDX-License-Identifier: MIT
// Recipient lists as users type them: every address operation must survive any bytes and stay in bounds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Address.h"

// Runs once before the first input, giving the address functions a fixed domain and account to
// read from the settings.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tessel::SetIniString(tessel::setting::DomainQualifier, "example.org");
  tessel::SetIniString(tessel::setting::POPAccount, "user@example.org");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // An offset equal to the size is allowed; only one beyond it aborts.
  if (tessel::NextAddress(text, false) > text.size()) std::abort();
  tessel::StripAddress(text);
  tessel::ExtractDisplayName(text);
  tessel::AddressInList("user@example.org", text);
  tessel::RemoveOwnAddresses(text);
  const std::string qualified = tessel::QualifyAddresses(text);
  // Qualifying may lengthen the list but must not shorten it.
  if (qualified.size() < text.size()) std::abort();
  tessel::QuotePhrase(text);
  std::string address;
  std::size_t end = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    tessel::EnvelopeAddress(rest, address, end);
    if (end > rest.size()) std::abort();
    // Dropping the byte at `end` too makes every pass shorten `rest`, even when `end` is 0, so the
    // loop terminates: "a,b" with `end` 1 leaves "b".
    rest.remove_prefix(end == rest.size() ? end : end + 1);
  }
  return 0;
}
