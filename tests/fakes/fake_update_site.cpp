/*
 * Makes a throwaway key and certificate, writes the certificate to a temporary PEM file and starts
 * an https server whose single handler looks the request path up in a table of answers. Tests fill
 * the table on their own thread while requests are handled on the server's, so the table, the
 * recorded paths and the hook share one mutex. A request is recorded first, then passed to the
 * hook, and only then looked up, so an answer set while the hook holds the request is the one
 * sent.
 */
#include "fakes/fake_update_site.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "base/files.hpp"

namespace korvanel::testing {

namespace {

// Frees both on scope exit, also when make_credentials throws halfway; the OpenSSL free functions
// accept null.
struct Credentials {
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
  ~Credentials() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("certificate extension");
  // X509_add_ext stores a copy (-1 appends it), so the extension made here still has to be freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A P-256 key and a certificate for 127.0.0.1 signed by itself, valid for a day.
void make_credentials(Credentials& c) {
  c.key = EVP_EC_gen("P-256");
  c.cert = X509_new();
  if (!c.key || !c.cert) throw std::runtime_error("certificate");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(c.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c.cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(c.cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.cert), 86400);
  X509_set_pubkey(c.cert, c.key);
  X509_NAME* name = X509_get_subject_name(c.cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                             -1, 0);
  X509_set_issuer_name(c.cert, name);
  add_extension(c.cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(c.cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_extension(c.cert, NID_subject_alt_name, "IP:127.0.0.1");
  // Signing comes last because the signature covers the fields and extensions set above.
  if (X509_sign(c.cert, c.key, EVP_sha256()) == 0) throw std::runtime_error("certificate signature");
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // The bytes belong to the BIO, so they are copied into the string before it is freed.
  const long len = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return pem;
}

}  // namespace

FakeUpdateSite::FakeUpdateSite() {
  Credentials c;
  make_credentials(c);
  std::string tmpl = (std::filesystem::temp_directory_path() / "korvanel-update-ca-XXXXXX").string();
  // mkstemp replaces the six X's in place, so tmpl then holds the real file name.
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0 || !files::write_all(fd, pem_of(c.cert))) throw std::runtime_error("certificate file");
  ::close(fd);
  ca_file_ = tmpl;

  auto https = std::make_unique<httplib::SSLServer>(c.cert, c.key);
  https->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::function<void(const std::string&)> hook;
    {
      // The hook is copied under the lock but called without it, so it may call serve() or
      // requested() without deadlock.
      std::lock_guard lock(mu_);
      requested_.push_back(req.path);
      hook = hook_;
    }
    if (hook) hook(req.path);
    std::lock_guard lock(mu_);
    const auto it = answers_.find(req.path);
    if (it == answers_.end()) {
      res.status = 404;
      return;
    }
    res.status = it->second.status;
    if (!it->second.location.empty()) res.set_header("Location", it->second.location);
    res.set_content(it->second.body, "application/octet-stream");
  });
  server_ = std::make_unique<LocalServer>(std::move(https), "https");
}

FakeUpdateSite::~FakeUpdateSite() {
  // Stops the server while the members its handler uses are still alive.
  server_.reset();
  ::unlink(ca_file_.c_str());
}

void FakeUpdateSite::serve(const std::string& path, std::string body, int status) {
  std::lock_guard lock(mu_);
  answers_[path] = Answer{status, std::move(body), {}};
}

void FakeUpdateSite::redirect(const std::string& path, const std::string& location) {
  std::lock_guard lock(mu_);
  answers_[path] = Answer{302, {}, location};
}

std::vector<std::string> FakeUpdateSite::requested() const {
  std::lock_guard lock(mu_);
  return requested_;
}

void FakeUpdateSite::before_answer(std::function<void(const std::string& path)> hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

}  // namespace korvanel::testing
