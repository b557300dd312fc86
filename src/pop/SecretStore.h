// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessel {

/// Where a saved password is kept outside the settings file: the desktop's password store.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  /// True when passwords put here survive the end of the program.
  virtual bool Persistent() const = 0;
  /// Saves the password of an account; false when the store refused.
  virtual bool Store(std::string_view account, std::string_view password) = 0;
  /// The saved password of an account, if any.
  virtual std::optional<std::string> Lookup(std::string_view account) = 0;
  /// Forgets the password of an account.
  virtual void Clear(std::string_view account) = 0;
};

/// The store of this process: the desktop's (through libsecret, loaded at run time when a session bus is
/// there), else one that keeps passwords in memory for the run only.
SecretStore& CurrentSecretStore();
/// Installs a store (tests); nullptr goes back to the automatic choice. The caller keeps ownership.
void SetSecretStore(SecretStore* store);

/// A store that forgets everything when the program ends.
class MemorySecretStore : public SecretStore {
 public:
  explicit MemorySecretStore(bool persistent = false) : persistent_(persistent) {}
  bool Persistent() const override { return persistent_; }
  bool Store(std::string_view account, std::string_view password) override;
  std::optional<std::string> Lookup(std::string_view account) override;
  void Clear(std::string_view account) override;

 private:
  bool persistent_;
  std::string account_;
  std::optional<std::string> password_;
};

}  // namespace tessel
