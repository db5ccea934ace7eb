// The system credential store through libsecret (the Secret Service of GNOME
// Keyring, KWallet and others). Items carry the attributes service "korvanel"
// and account "<id>-api-key".

#include <libsecret/secret.h>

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

std::string take_error(GError* e) {
  std::string text = e && e->message ? e->message : "unknown error";
  if (e) g_error_free(e);
  return text;
}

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
Result<SecretService*> open_service() {
  GError* e = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &e);
  if (!service)
    return err(i18n::msg("err.secrets.unavailable").var("error", take_error(e)).text());
  return service;
}

}  // namespace

Lookup OsKeyStore::get(const std::string& account) {
  auto service = open_service();
  if (!service) return err(std::move(service.error()));
  Attributes attrs(account);
  GError* e = nullptr;
  SecretValue* value =
      secret_service_lookup_sync(*service, schema(), attrs.table, nullptr, &e);
  g_object_unref(*service);
  if (e) return err(i18n::msg("err.secrets.read").var("error", take_error(e)).text());
  if (!value) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string secret(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);
  return std::optional<std::string>{std::move(secret)};
}

Status OsKeyStore::set(const std::string& account, const std::string& secret) {
  auto service = open_service();
  if (!service) return err(std::move(service.error()));
  Attributes attrs(account);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  const std::string label = "Korvanel API key (" + account + ")";
  GError* e = nullptr;
  const gboolean stored = secret_service_store_sync(*service, schema(), attrs.table,
                                                    SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                    nullptr, &e);
  secret_value_unref(value);
  g_object_unref(*service);
  if (!stored || e) return err(i18n::msg("err.secrets.write").var("error", take_error(e)).text());
  return {};
}

Status OsKeyStore::remove(const std::string& account) {
  auto service = open_service();
  if (!service) return err(std::move(service.error()));
  Attributes attrs(account);
  Status outcome;
  for (int i = 0; i < kMaxDeletions; ++i) {
    GError* e = nullptr;
    const gboolean deleted = secret_service_clear_sync(*service, schema(), attrs.table, nullptr, &e);
    if (e) {
      outcome = err(i18n::msg("err.secrets.clear").var("error", take_error(e)).text());
      break;
    }
    if (!deleted) break;
  }
  if (outcome) {
    // Forgetting must leave nothing behind: check that no item is left.
    GError* e = nullptr;
    SecretValue* left = secret_service_lookup_sync(*service, schema(), attrs.table, nullptr, &e);
    if (e) {
      outcome = err(i18n::msg("err.secrets.clear").var("error", take_error(e)).text());
    } else if (left) {
      secret_value_unref(left);
      outcome = err(i18n::msg("err.secrets.clear")
                        .var("error", "an item is still stored after " +
                                          std::to_string(kMaxDeletions) + " deletions")
                        .text());
    }
  }
  g_object_unref(*service);
  return outcome;
}

}  // namespace korvanel::secrets
