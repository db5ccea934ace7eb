// API keys in the credential store: one item per provider (service
// "korvanel", account "<id>-api-key"), a process-wide cache of store reads,
// and the one-time move of a key that an earlier version kept in plain text.
// Keys never reach logs, diagnostics or error texts.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "config/provider.hpp"

namespace korvanel::secrets {

// A secret, none (no item), or an error (keyed-message text).
using Lookup = Result<std::optional<std::string>>;

// The credential-store interface; errors are keyed-message texts.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  virtual Lookup get(const std::string& account) = 0;
  // Creates or replaces the item.
  virtual Status set(const std::string& account, const std::string& secret) = 0;
  // Removes the item; an absent item is no error.
  virtual Status remove(const std::string& account) = 0;
};

// The system credential store over libsecret (Secret Service).
class OsKeyStore : public KeyStore {
 public:
  Lookup get(const std::string& account) override;
  Status set(const std::string& account, const std::string& secret) override;
  Status remove(const std::string& account) override;
};

// A store in memory (tests, the headless host). Failures can be scripted;
// each is returned as the matching keyed error with the given description.
class MemoryKeyStore : public KeyStore {
 public:
  Lookup get(const std::string& account) override;
  Status set(const std::string& account, const std::string& secret) override;
  Status remove(const std::string& account) override;

  void fail_get(std::string description);     // "" stops failing
  void fail_set(std::string description);
  void fail_remove(std::string description);
  // After a successful set, get answers this text instead (or none when
  // std::nullopt), imitating a store that loses or alters what it is given.
  void corrupt_reads(std::optional<std::optional<std::string>> answer);
  int get_calls() const;
  int set_calls() const;
  std::map<std::string, std::string> items() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> items_;
  std::string fail_get_, fail_set_, fail_remove_;
  std::optional<std::optional<std::string>> corrupt_;
  int get_calls_ = 0, set_calls_ = 0;
};

// The store the process uses: an OsKeyStore unless replaced. Replacing it
// empties the read cache.
std::shared_ptr<KeyStore> store();
void use_store(std::shared_ptr<KeyStore> store);
// Forgets every cached read (tests; the application never needs it).
void clear_cache();

// "<provider id>-api-key".
std::string account_for(config::Provider provider);

// The cached outcome for an account; on a miss the store is read while the
// cache lock is held and whatever it answers (errors included) is cached.
Lookup cached_get(const std::string& account);
Lookup get(config::Provider provider);
// An empty key deletes the provider's item, any other key stores it; the
// cache then holds the new state (or forgets the account after a failure).
Status set(config::Provider provider, std::string_view key);

// Moves a legacy plaintext key into the given store and reads it back.
// false: nothing to move (empty plaintext); true: moved and verified.
Result<bool> migrate_plaintext(KeyStore& store, config::Provider provider,
                               std::string_view plaintext);

// One entry per provider in catalogue order (all ten): true when a non-empty
// key is stored, false when none (or an empty one), nullopt when the store
// could not be read.
std::vector<std::pair<config::Provider, std::optional<bool>>> key_presence();

}  // namespace korvanel::secrets
