// SPDX-License-Identifier: MIT
#include "pop/Password.h"

#include "app/Dialogs.h"
#include "app/Host.h"
#include "mime/Charset.h"
#include "pop/PopStrings.h"
#include "pop/SecretStore.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Gets the mail password from the user or from what was saved, and moves it between the settings
// and the desktop's store. The saved setting steers every lookup: the marker leads to the store
// entry under the account name, other text is decoded as base64. This flag keeps later failed
// saves silent.
bool gToldNoStore = false;

std::string Account() { return GetIniText(setting::POPAccount); }

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string TypedPassword(std::string_view typed) { return TextForComposition(typed); }

std::string& RememberedPassword() {
  static std::string password;
  return password;
}

int AskPassword(std::string& password, int promptId, std::string_view account) {
  PasswordRequest request;
  request.caption = std::string(LoadString(popstr::EnterPassword));
  request.prompt = std::string(LoadString(promptId ? promptId : popstr::PromptCurrent)) + "\n" +
                   (account.empty() ? Account() : std::string(account));
  auto answer = CurrentHost().AskPassword(request);
  // Cancelling or answering with nothing leaves the caller's string as it was.
  if (!answer || answer->empty()) return 0;
  password = answer->substr(0, kPasswordLimit);
  return 1;
}

std::string DecodeBase64(std::string_view text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    int value = Base64Value(c);
    if (value < 0) continue;
    bits = (bits << 6) | uint32_t(value);
    count += 6;
    // A byte comes out once 8 bits are waiting. For "TWE=", T and W give 12 bits: 'M' goes out and
    // 4 stay; E makes 10: 'a' goes out, and the last 2 are dropped.
    if (count >= 8) {
      count -= 8;
      out += char((bits >> count) & 0xFF);
    }
  }
  return out;
}

std::string SavedPassword() {
  std::string saved = GetIniText(setting::SavePasswordText);
  if (saved.empty()) return {};
  // This test must precede decoding, which would skip the marker's punctuation and turn its
  // letters into bytes.
  if (saved == kSecretStoreMarker) return CurrentSecretStore().Lookup(Account()).value_or(std::string());
  std::string password = DecodeBase64(saved);
  // An older settings file keeps the password readable to anyone who can read the file: move it to the
  // desktop's store when there is one.
  SecretStore& store = CurrentSecretStore();
  // The marker replaces the base64 text only after the store took the password, so a failed move
  // loses nothing.
  if (!password.empty() && store.Persistent() && store.Store(Account(), password))
    SetIniString(setting::SavePasswordText, kSecretStoreMarker);
  return password;
}

void StoreSavedPassword(std::string_view password) {
  SecretStore& store = CurrentSecretStore();
  if (store.Persistent() && store.Store(Account(), password)) {
    SetIniString(setting::SavePasswordText, kSecretStoreMarker);
    return;
  }
  if (!gToldNoStore) {
    gToldNoStore = true;
    ErrorDialog(popstr::NoSecretStore);
  }
}

void ClearSavedPassword() {
  if (GetIniText(setting::SavePasswordText) == kSecretStoreMarker) CurrentSecretStore().Clear(Account());
  SetIniString(setting::SavePasswordText, "");
}

}  // namespace tessel
