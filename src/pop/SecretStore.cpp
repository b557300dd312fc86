// SPDX-License-Identifier: MIT
#include "pop/SecretStore.h"

#include <dlfcn.h>

#include <cstdlib>

#include "pop/PopStrings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// The few libsecret and GLib declarations used, as their stable C interface defines them; the library is
// loaded at run time so that the program also runs where it is missing.
struct SecretSchemaAttribute {
  const char* name;
  int type;
};
// The library reads this memory directly, so the order, types and number of the fields must stay
// as they are, the reserved ones included.
struct SecretSchema {
  const char* name;
  int flags;
  SecretSchemaAttribute attributes[32];
  int reserved;
  void* reserved1;
  void* reserved2;
  void* reserved3;
  void* reserved4;
  void* reserved5;
  void* reserved6;
  void* reserved7;
};
// Only pointers to it are passed around, so its contents need not be declared.
struct GError;
using StoreFn = int (*)(const SecretSchema*, const char*, const char*, const char*, void*, GError**, ...);
using LookupFn = char* (*)(const SecretSchema*, void*, GError**, ...);
using ClearFn = int (*)(const SecretSchema*, void*, GError**, ...);
using FreeFn = void (*)(char*);
using ErrorFreeFn = void (*)(GError*);

constexpr int kSchemaAttributeString = 0;
// Has to be the same in the schema and in every call; passwords stored under another name would
// not be found.
constexpr const char* kAccountAttribute = "account";

// The entry with a null name ends the attribute list. With flags of 0 the library matches the
// schema name too, so renaming it would hide passwords already stored.
const SecretSchema kSchema = {"org.tessel.Password", 0, {{kAccountAttribute, kSchemaAttributeString}, {nullptr, 0}},
                              0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

class DesktopSecretStore : public SecretStore {
 public:
  // Returns null when the service can't be used, and CurrentSecretStore then keeps passwords in
  // memory.
  static std::unique_ptr<DesktopSecretStore> Load() {
    // Without a session bus there is no password service to talk to.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
    void* library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    auto store = std::unique_ptr<DesktopSecretStore>(new DesktopSecretStore);
    store->store_ = reinterpret_cast<StoreFn>(dlsym(library, "secret_password_store_sync"));
    store->lookup_ = reinterpret_cast<LookupFn>(dlsym(library, "secret_password_lookup_sync"));
    store->clear_ = reinterpret_cast<ClearFn>(dlsym(library, "secret_password_clear_sync"));
    store->free_ = reinterpret_cast<FreeFn>(dlsym(library, "secret_password_free"));
    // This one belongs to GLib; dlsym also searches the libraries that the opened one depends on.
    store->errorFree_ = reinterpret_cast<ErrorFreeFn>(dlsym(library, "g_error_free"));
    // The methods call these pointers unchecked, so a store is handed out only with all five
    // present.
    if (!store->store_ || !store->lookup_ || !store->clear_ || !store->free_ || !store->errorFree_) {
      dlclose(library);
      return nullptr;
    }
    return store;
  }

  bool Persistent() const override { return true; }

  bool Store(std::string_view account, std::string_view password) override {
    GError* error = nullptr;
    std::string a(account), p(password), label(LoadString(popstr::SecretLabel));
    // The final null ends the list of attribute names and values; without it the library would
    // read past the arguments.
    int ok = store_(&kSchema, nullptr, label.c_str(), p.c_str(), nullptr, &error, kAccountAttribute, a.c_str(),
                    nullptr);
    // Done comes first so that an error is freed whatever the result was.
    return Done(error) && ok;
  }

  std::optional<std::string> Lookup(std::string_view account) override {
    GError* error = nullptr;
    std::string a(account);
    char* found = lookup_(&kSchema, nullptr, &error, kAccountAttribute, a.c_str(), nullptr);
    // The error is only freed: a failed lookup and a missing password both come back as no value.
    Done(error);
    if (!found) return std::nullopt;
    std::string password(found);
    free_(found);
    return password;
  }

  void Clear(std::string_view account) override {
    GError* error = nullptr;
    std::string a(account);
    clear_(&kSchema, nullptr, &error, kAccountAttribute, a.c_str(), nullptr);
    Done(error);
  }

 private:
  DesktopSecretStore() = default;
  // Takes over the error and frees it, so the caller must not use it afterwards. True means there
  // was none.
  bool Done(GError* error) {
    if (!error) return true;
    errorFree_(error);
    return false;
  }

  StoreFn store_ = nullptr;
  LookupFn lookup_ = nullptr;
  ClearFn clear_ = nullptr;
  FreeFn free_ = nullptr;
  ErrorFreeFn errorFree_ = nullptr;
};

// Not owned; while it is set, it takes precedence over the automatic choice.
SecretStore* gInstalled = nullptr;

}  // namespace

// Holds one account at a time: storing for a second one replaces the first.
bool MemorySecretStore::Store(std::string_view account, std::string_view password) {
  account_ = account;
  password_ = std::string(password);
  return true;
}

std::optional<std::string> MemorySecretStore::Lookup(std::string_view account) {
  if (account != account_) return std::nullopt;
  return password_;
}

void MemorySecretStore::Clear(std::string_view account) {
  // The account name stays, but Lookup finds no password until one is stored again.
  if (account == account_) password_.reset();
}

// The automatic choice is made at the first call that finds no installed store, and then kept for
// the life of the program.
SecretStore& CurrentSecretStore() {
  if (gInstalled) return *gInstalled;
  static std::unique_ptr<SecretStore> automatic = []() -> std::unique_ptr<SecretStore> {
    if (auto desktop = DesktopSecretStore::Load()) return desktop;
    return std::make_unique<MemorySecretStore>();
  }();
  return *automatic;
}

// The caller keeps ownership and must keep the store alive while it is installed; null goes back
// to the automatic choice.
void SetSecretStore(SecretStore* store) { gInstalled = store; }

}  // namespace tessel
