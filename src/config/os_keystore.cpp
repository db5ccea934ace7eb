// The system credential store through libsecret (the Secret Service of GNOME
// Keyring, KWallet and others). Items carry the attributes service "korvanel"
// and account "<id>-api-key".

#include <libsecret/secret.h>

#include <memory>

#include "base/gobject.hpp"
#include "config/msg.hpp"
#include "config/secrets.hpp"

namespace korvanel::secrets {

namespace {

constexpr const char* kService = "korvanel";
// Items are deleted one per call; a few duplicates left by other tools are
// removed too, but never endlessly.
constexpr int kMaxDeletions = 8;

const SecretSchema* schema() {
  static const SecretSchema s = {
      "studio.brackwend.korvanel.ApiKey",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// The store's error text, or a stand-in when it gave none.
std::string text_of(const glib::ErrorSlot& e) {
  const char* message = e.message();
  return e && message ? message : "unknown error";
}

struct SecretValueUnref {
  void operator()(SecretValue* v) const {
    if (v) secret_value_unref(v);
  }
};
using OwnedValue = std::unique_ptr<SecretValue, SecretValueUnref>;

struct Attributes {
  GHashTable* table;
  explicit Attributes(const std::string& account)
      : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(kService));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

// Opens the Secret Service with a session, so an unreachable store is told
// apart from a failing operation.
Result<glib::Owned<SecretService>> open_service() {
  glib::ErrorSlot e;
  glib::Owned<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, e.out()));
  if (!service) return err(i18n::msg("err.secrets.unavailable").var("error", text_of(e)).text());
  return service;
}

}  // namespace

Lookup OsKeyStore::get(const std::string& account) {
  auto service = open_service();
  if (!service) return err(std::move(service.error()));
  Attributes attrs(account);
  glib::ErrorSlot e;
  OwnedValue value(secret_service_lookup_sync(service->get(), schema(), attrs.table, nullptr, e.out()));
  if (e) return err(i18n::msg("err.secrets.read").var("error", text_of(e)).text());
  if (!value) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>{std::string(bytes ? bytes : "", bytes ? length : 0)};
}

Status OsKeyStore::set(const std::string& account, const std::string& secret) {
  auto service = open_service();
  if (!service) return err(std::move(service.error()));
  Attributes attrs(account);
  OwnedValue value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  const std::string label = "Korvanel API key (" + account + ")";
  glib::ErrorSlot e;
  const gboolean stored = secret_service_store_sync(service->get(), schema(), attrs.table, SECRET_COLLECTION_DEFAULT,
                                                    label.c_str(), value.get(), nullptr, e.out());
  if (!stored || e) return err(i18n::msg("err.secrets.write").var("error", text_of(e)).text());
  return {};
}

Status OsKeyStore::remove(const std::string& account) {
  auto service = open_service();
  if (!service) return err(std::move(service.error()));
  Attributes attrs(account);
  for (int i = 0; i < kMaxDeletions; ++i) {
    glib::ErrorSlot e;
    const gboolean deleted = secret_service_clear_sync(service->get(), schema(), attrs.table, nullptr, e.out());
    if (e) return err(i18n::msg("err.secrets.clear").var("error", text_of(e)).text());
    if (!deleted) break;
  }
  // Forgetting must leave nothing behind: check that no item is left.
  glib::ErrorSlot e;
  OwnedValue left(secret_service_lookup_sync(service->get(), schema(), attrs.table, nullptr, e.out()));
  if (e) return err(i18n::msg("err.secrets.clear").var("error", text_of(e)).text());
  if (left)
    return err(i18n::msg("err.secrets.clear")
                   .var("error", "an item is still stored after " + std::to_string(kMaxDeletions) + " deletions")
                   .text());
  return {};
}

}  // namespace korvanel::secrets
