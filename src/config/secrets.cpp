// The credential-store cache, key reads and writes, the legacy key move and
// the in-memory store.

#include "config/secrets.hpp"

#include "config/msg.hpp"

namespace korvanel::secrets {

namespace {

struct Cache {
  std::mutex mu;  // leaf lock: nothing else is taken while it is held
  // Keyed by account name. An entry holding nullopt means "read, no item", which differs from an
  // absent entry, meaning "not read yet".
  std::map<std::string, Lookup> reads;
};

Cache& cache() {
  static Cache c;
  return c;
}

struct StoreSlot {
  std::mutex mu;
  std::shared_ptr<KeyStore> store;
};

StoreSlot& slot() {
  static StoreSlot s;
  return s;
}

}  // namespace

// Creates the system store on first use, so a replacement installed earlier means none is made.
// The shared pointer keeps a store alive for a caller still using it after use_store swaps it.
std::shared_ptr<KeyStore> store() {
  auto& s = slot();
  std::lock_guard lock(s.mu);
  if (!s.store) s.store = std::make_shared<OsKeyStore>();
  return s.store;
}

void use_store(std::shared_ptr<KeyStore> replacement) {
  {
    // The slot lock is released before clear_cache takes the cache lock. cached_get takes them in
    // the opposite order, cache then slot, so nesting them here could deadlock.
    auto& s = slot();
    std::lock_guard lock(s.mu);
    s.store = std::move(replacement);
  }
  clear_cache();
}

void clear_cache() {
  auto& c = cache();
  std::lock_guard lock(c.mu);
  c.reads.clear();
}

std::string account_for(config::Provider provider) {
  return std::string(config::provider_id(provider)) + "-api-key";
}

// A cached error is answered again until set or migrate_plaintext touches the account or the whole
// cache is cleared.
Lookup cached_get(const std::string& account) {
  auto& c = cache();
  std::lock_guard lock(c.mu);
  if (auto it = c.reads.find(account); it != c.reads.end()) return it->second;
  // Read while holding the lock, so concurrent first reads make one store call.
  Lookup outcome = store()->get(account);
  c.reads.insert_or_assign(account, outcome);
  return outcome;
}

Lookup get(config::Provider provider) { return cached_get(account_for(provider)); }

Status set(config::Provider provider, std::string_view key) {
  const std::string account = account_for(provider);
  auto target = store();
  // The store is called without the cache lock held; the cache is brought up to date afterwards.
  Status outcome = key.empty() ? target->remove(account) : target->set(account, std::string(key));
  auto& c = cache();
  std::lock_guard lock(c.mu);
  if (outcome) {
    std::optional<std::string> now;
    if (!key.empty()) now = std::string(key);
    // After a deletion, nullopt is cached, so the next get answers "none" without asking the
    // store.
    c.reads.insert_or_assign(account, Lookup(std::move(now)));
  } else {
    // After a failure the store's state is unknown, so the entry is dropped and the next get reads
    // it afresh.
    c.reads.erase(account);
  }
  return outcome;
}

// Writes the key, then reads it back from the target itself, not through cached_get, so that a
// stale cached answer cannot pass for proof. An item already stored for the provider is replaced.
// The caller may drop its plain text only after true.
Result<bool> migrate_plaintext(KeyStore& target, config::Provider provider,
                               std::string_view plaintext) {
  if (plaintext.empty()) return false;
  const std::string account = account_for(provider);
  if (auto stored = target.set(account, std::string(plaintext)); !stored)
    return err(std::move(stored.error()));
  auto back = target.get(account);
  if (!back) return err(std::move(back.error()));
  // back has two layers: the Result may be an error, and the optional inside may be empty. An
  // empty one means the store accepted the key but has no item.
  if (!*back) return err(i18n::msg("err.secrets.read_back_missing").text());
  if (**back != plaintext) return err(i18n::msg("err.secrets.read_back_differs").text());
  // The cache may hold an older read of this account (a key moved into the
  // store must be what the next read sees).
  {
    auto& c = cache();
    std::lock_guard lock(c.mu);
    c.reads.erase(account);
  }
  return true;
}

// Goes through the cache, so a repeated call needs no store reads for accounts already cached,
// failed ones included.
std::vector<std::pair<config::Provider, std::optional<bool>>> key_presence() {
  std::vector<std::pair<config::Provider, std::optional<bool>>> out;
  for (config::Provider p : config::kAllProviders) {
    auto outcome = get(p);
    std::optional<bool> state;
    if (outcome) state = outcome->has_value() && !(*outcome)->empty();
    out.emplace_back(p, state);
  }
  return out;
}

// In-memory store.

Lookup MemoryKeyStore::get(const std::string& account) {
  std::lock_guard lock(mu_);
  ++get_calls_;
  if (!fail_get_.empty())
    return err(i18n::msg("err.secrets.read").var("error", fail_get_).text());
  auto it = items_.find(account);
  if (it == items_.end()) return std::optional<std::string>{};
  if (corrupt_) return *corrupt_;
  return std::optional<std::string>{it->second};
}

// The call is counted before the failure check, and a scripted failure leaves the items unchanged.
Status MemoryKeyStore::set(const std::string& account, const std::string& secret) {
  std::lock_guard lock(mu_);
  ++set_calls_;
  if (!fail_set_.empty())
    return err(i18n::msg("err.secrets.write").var("error", fail_set_).text());
  items_[account] = secret;
  return {};
}

Status MemoryKeyStore::remove(const std::string& account) {
  std::lock_guard lock(mu_);
  if (!fail_remove_.empty())
    return err(i18n::msg("err.secrets.clear").var("error", fail_remove_).text());
  items_.erase(account);
  return {};
}

void MemoryKeyStore::fail_get(std::string description) {
  std::lock_guard lock(mu_);
  fail_get_ = std::move(description);
}
void MemoryKeyStore::fail_set(std::string description) {
  std::lock_guard lock(mu_);
  fail_set_ = std::move(description);
}
void MemoryKeyStore::fail_remove(std::string description) {
  std::lock_guard lock(mu_);
  fail_remove_ = std::move(description);
}
// The outer optional switches the scripting: nullopt there restores normal reads, while an engaged
// outer with an empty inner makes stored items read as missing.
void MemoryKeyStore::corrupt_reads(std::optional<std::optional<std::string>> answer) {
  std::lock_guard lock(mu_);
  corrupt_ = std::move(answer);
}
int MemoryKeyStore::get_calls() const {
  std::lock_guard lock(mu_);
  return get_calls_;
}
int MemoryKeyStore::set_calls() const {
  std::lock_guard lock(mu_);
  return set_calls_;
}
// Returns a copy, so the caller can inspect it without holding the lock.
std::map<std::string, std::string> MemoryKeyStore::items() const {
  std::lock_guard lock(mu_);
  return items_;
}

}  // namespace korvanel::secrets
