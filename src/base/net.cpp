/*
 * Sends HTTP requests through a libcurl loaded at run time, with helpers for addresses and status
 * texts. `send` checks the request, then runs one transfer per hop: `prepare` sets the options,
 * the callbacks fill a `Transfer` and a `Response`, and the outcome becomes the answer, an `Error`
 * or the next `Hop`. Redirects are followed here and not by libcurl, so each target passes the
 * same address checks as the first request. Each `send` makes a handle of its own; calls share the
 * loaded library and, when they are given the same one, a cookie jar with its own mutex.
 */
#include "base/net.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/text.hpp"

namespace korvanel::net {

namespace {

// libcurl is loaded on first use rather than linked: with the TLS and
// directory libraries it brings, loading it takes about 30 ms, which a linked
// program pays before `main` at every start, ahead of its window. The window's
// first request comes from a worker thread once the page is up. Every call of
// this file goes through `lib()`, the library's functions as loaded.
struct Curl {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  // Takes its value as a variadic argument, so the type passed must be the one the option reads:
  // `1L` and not `1`, a `curl_off_t` for a large size.
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_free) free;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_cleanup) share_cleanup;
  decltype(&::curl_share_setopt) share_setopt;
};

// `api` can hold null pointers while `error` is set, so ask `loaded()` before calling any of them.
struct Library {
  Curl api{};
  std::string error;  // why it could not be loaded; empty once it is
};

// Looks up one function, and names it in `error` when it is missing. `F` is deduced from the
// member being filled, so the cast follows the declared type.
template <class F>
bool bind(void* handle, const char* name, F& f, std::string& error) {
  f = reinterpret_cast<F>(dlsym(handle, name));
  if (!f) error = std::string("libcurl has no ") + name;
  return f != nullptr;
}

// Loaded and initialised once, whichever thread asks first; the others wait.
const Library& library() {
  // A failure is kept as well: loading is not tried again while the process runs, and each later
  // request reports the same text.
  static const Library loaded = [] {
    Library l;
    // The soname of libcurl's ABI, unchanged since 2006. Never unloaded.
    void* h = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* why = dlerror();
      l.error = std::string("libcurl could not be loaded: ") + (why ? why : "not found");
      return l;
    }
    Curl& c = l.api;
    // `&&` stops at the first function missing, so `error` names that one.
    const bool bound =
        bind(h, "curl_global_init", c.global_init, l.error) && bind(h, "curl_easy_init", c.easy_init, l.error) &&
        bind(h, "curl_easy_cleanup", c.easy_cleanup, l.error) && bind(h, "curl_easy_reset", c.easy_reset, l.error) &&
        bind(h, "curl_easy_setopt", c.easy_setopt, l.error) &&
        bind(h, "curl_easy_perform", c.easy_perform, l.error) &&
        bind(h, "curl_easy_getinfo", c.easy_getinfo, l.error) &&
        bind(h, "curl_easy_strerror", c.easy_strerror, l.error) &&
        bind(h, "curl_slist_append", c.slist_append, l.error) &&
        bind(h, "curl_slist_free_all", c.slist_free_all, l.error) && bind(h, "curl_url", c.url, l.error) &&
        bind(h, "curl_url_cleanup", c.url_cleanup, l.error) && bind(h, "curl_url_set", c.url_set, l.error) &&
        bind(h, "curl_url_get", c.url_get, l.error) && bind(h, "curl_free", c.free, l.error) &&
        bind(h, "curl_share_init", c.share_init, l.error) &&
        bind(h, "curl_share_cleanup", c.share_cleanup, l.error) &&
        bind(h, "curl_share_setopt", c.share_setopt, l.error);
    if (bound && c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) l.error = "libcurl could not be initialised";
    return l;
  }();
  return loaded;
}

bool loaded() { return library().error.empty(); }

// Only once `loaded()`.
const Curl& lib() { return library().api; }

}  // namespace

// An empty address or detail leaves its part out, so a bare kind gives just "builder error".
// Connect, timeout and request share one sentence; only the detail tells them apart.
std::string Error::display() const {
  std::string out;
  switch (kind) {
    case ErrorKind::builder: out = "builder error"; break;
    case ErrorKind::connect: out = "error sending request"; break;
    case ErrorKind::timeout: out = "error sending request"; break;
    case ErrorKind::request: out = "error sending request"; break;
    case ErrorKind::body: out = "request or response body error"; break;
    case ErrorKind::decode: out = "error decoding response body"; break;
    case ErrorKind::redirect: out = "error following redirect"; break;
  }
  if (!url.empty()) out += " for url (" + url + ")";
  if (!detail.empty()) out += ": " + detail;
  return out;
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers) {
    // The sizes are compared first because `std::equal` is given no end for `name` and could read
    // past it.
    if (h.name.size() == name.size() &&
        std::equal(h.name.begin(), h.name.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return h.value;
  }
  return std::nullopt;
}

namespace {

// libcurl calls this pair around its use of the shared data; `user` is the mutex set as
// CURLSHOPT_USERDATA. The kind of data is ignored because one mutex guards the whole share.
void lock_share(CURL*, curl_lock_data, curl_lock_access, void* user) {
  static_cast<std::mutex*>(user)->lock();
}
void unlock_share(CURL*, curl_lock_data, void* user) { static_cast<std::mutex*>(user)->unlock(); }

// Owners of libcurl's handles: each frees its handle on every way out.
class CurlEasy {
 public:
  CurlEasy() : h_(loaded() ? lib().easy_init() : nullptr) {}
  ~CurlEasy() {
    if (h_) lib().easy_cleanup(h_);
  }
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;
  CURL* get() const { return h_; }

 private:
  CURL* h_;
};

class CurlList {
 public:
  CurlList() = default;
  ~CurlList() {
    if (h_) lib().slist_free_all(h_);
  }
  CurlList(const CurlList&) = delete;
  CurlList& operator=(const CurlList&) = delete;
  void append(const std::string& line) { h_ = lib().slist_append(h_, line.c_str()); }
  curl_slist* get() const { return h_; }

 private:
  curl_slist* h_ = nullptr;
};

struct UrlCleanup {
  void operator()(CURLU* u) const { lib().url_cleanup(u); }
};

// An address taken apart by libcurl's parser (none parses without it).
class ParsedUrl {
 public:
  explicit ParsedUrl(const std::string& url) : u_(loaded() ? lib().url() : nullptr) {
    ok_ = u_ && lib().url_set(u_.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  }
  // The part, or none when the address has none or did not parse.
  std::optional<std::string> part(CURLUPart what, unsigned flags = 0) const {
    // libcurl allocates the text, so it is copied and then given back through `curl_free`.
    char* value = nullptr;
    if (!ok_ || lib().url_get(u_.get(), what, &value, flags) != CURLUE_OK) return std::nullopt;
    std::string out = value ? value : "";
    lib().free(value);
    return out;
  }

 private:
  std::unique_ptr<CURLU, UrlCleanup> u_;
  bool ok_ = false;
};

}  // namespace

struct CookieJar::Share {
  struct Cleanup {
    void operator()(CURLSH* sh) const { lib().share_cleanup(sh); }
  };
  std::unique_ptr<CURLSH, Cleanup> sh{loaded() ? lib().share_init() : nullptr};
  std::mutex mu;
};

CookieJar::CookieJar() : share_(std::make_unique<Share>()) {
  CURLSH* sh = share_->sh.get();
  if (!sh) return;  // no library: no request is sent either
  lib().share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  lib().share_setopt(sh, CURLSHOPT_LOCKFUNC, lock_share);
  lib().share_setopt(sh, CURLSHOPT_UNLOCKFUNC, unlock_share);
  lib().share_setopt(sh, CURLSHOPT_USERDATA, &share_->mu);
}

// Defined here because destroying the `unique_ptr` needs the complete `Share`, which the header
// only declares.
CookieJar::~CookieJar() = default;

void* CookieJar::share_handle() const { return share_->sh.get(); }

bool is_http_url(std::string_view url) {
  const ParsedUrl u{std::string(url)};
  const auto scheme = u.part(CURLUPART_SCHEME);
  const auto host = u.part(CURLUPART_HOST);
  const std::string sc = scheme ? text::ascii_lower(*scheme) : std::string();
  const bool ok = (sc == "http" || sc == "https") && host && !host->empty();
  // curl guesses a scheme for "example.com/x"; insist on one written out.
  const std::string lower = text::ascii_lower(url.substr(0, 8));
  return ok && (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0);
}

bool is_https_url(std::string_view url) {
  return is_http_url(url) && text::ascii_lower(url.substr(0, 8)) == "https://";
}

std::string host_of(const std::string& url) {
  const ParsedUrl u{url};
  std::string out;
  if (auto host = u.part(CURLUPART_HOST)) out = text::ascii_lower(*host);
  if (auto port = u.part(CURLUPART_PORT, CURLU_DEFAULT_PORT)) out += ":" + *port;
  return out;
}

namespace {

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// What the callbacks of one hop share. It borrows the request, the response and the handle, and a
// new one is made for each hop, so neither the flags nor the stall clock carry over.
struct Transfer {
  const Request* req;
  Response* resp;
  CURL* curl = nullptr;
  bool status_told = false;
  bool aborted_by_caller = false;
  bool got_status = false;
  bool stalled = false;
  // No real count is negative, so the first progress call counts as progress and starts the clock
  // anew.
  curl_off_t last_now = -1;
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
};

// Ends a transfer that has received no byte for the stall limit. The limit
// counts from the start of the transfer until the first byte arrives.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  // Bytes sent count as well as bytes received, so a slow upload that still moves does not run
  // into the limit.
  if (dlnow + ulnow != t->last_now) {
    t->last_now = dlnow + ulnow;
    t->last_progress = now;
    return 0;
  }
  if (now - t->last_progress >= t->req->stall_limit) {
    // Returning non-zero makes libcurl stop with CURLE_ABORTED_BY_CALLBACK; the flag lets
    // `transfer_error` report a time-out instead.
    t->stalled = true;
    return 1;
  }
  return 0;
}

// libcurl passes one complete header line per call, with its line end and without a terminating
// null. Returning anything but `len` would end the transfer, so lines that are not kept are
// accepted too.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    t->resp->headers.clear();  // a new response (redirect hop or 100 Continue)
    t->got_status = true;
    return len;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->resp->headers.push_back(
        {std::string(line.substr(0, colon)), std::string(text::trim(line.substr(colon + 1)))});
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  // The status is asked of the handle because `send` fills `resp->status` only after the transfer.
  if (t->req->on_status && !t->status_told) {
    long status = 0;
    lib().easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    t->status_told = true;
    t->req->on_status(status);
  }
  if (t->req->on_data) {
    if (!t->req->on_data(std::string_view(data, len))) {
      // Sets the caller's own stop apart, so that `transfer_error` reports kind body whatever code
      // libcurl ends with.
      t->aborted_by_caller = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return len;
  }
  t->resp->body.append(data, len);
  return len;
}

// Codes not listed are judged by how far the exchange got: after a status line the body failed,
// before one the request did. A stall arrives as an aborted callback, thus as body, and
// `transfer_error` corrects it.
ErrorKind kind_of(CURLcode rc, bool got_status) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_NOT_BUILT_IN:
      return ErrorKind::builder;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return ErrorKind::connect;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::timeout;
    case CURLE_TOO_MANY_REDIRECTS:
      return ErrorKind::redirect;
    case CURLE_BAD_CONTENT_ENCODING:
      return ErrorKind::decode;
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
      return ErrorKind::body;
    case CURLE_RECV_ERROR:
      return got_status ? ErrorKind::body : ErrorKind::request;
    default:
      return got_status ? ErrorKind::body : ErrorKind::request;
  }
}

// Other 3xx codes, such as 300 and 304, reach the caller as plain answers even when they carry a
// Location header.
bool is_redirect_status(long s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

}  // namespace

namespace {

Error builder_error(const std::string& url, std::string detail) {
  return Error{ErrorKind::builder, url, std::move(detail), std::nullopt};
}

// A request that must not be sent at all: no absolute http(s) address, or a
// header that could smuggle another header in.
std::optional<Error> refused_before_sending(const Request& r) {
  if (!is_http_url(r.url)) return builder_error(r.url, "not an absolute http or https address");
  if (r.https_only && !is_https_url(r.url)) return builder_error(r.url, "not an https address");
  // A name with a colon would be read as a shorter name: "X: a" with the value "b" goes out as "X:
  // a: b", a header called X.
  for (const auto& h : r.headers)
    if (has_line_break(h.name) || has_line_break(h.value) || h.name.empty() || h.name.find(':') != std::string::npos)
      return builder_error(r.url, "invalid header");
  if (has_line_break(r.user_agent)) return builder_error(r.url, "invalid header");
  return std::nullopt;
}

// What one hop sends: the request as given, then each redirect's target.
struct Hop {
  // Kept apart from the `Request`, which is const, because a redirect may change each of these.
  std::string method;
  std::string url;
  std::optional<std::string> body;
  std::vector<Header> headers;
};

// Sets every option of one hop on a freshly reset handle. `lines` holds the
// header lines for as long as the transfer runs.
void prepare(CURL* curl, const Request& request, const Hop& hop, Transfer& t, CurlList& lines, CookieJar* jar,
             char* errbuf) {
  // Clears the last hop's method, body and header options but keeps open connections, which a
  // redirect to the same host can use again.
  lib().easy_reset(curl);
  errbuf[0] = 0;
  lib().easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  lib().easy_setopt(curl, CURLOPT_URL, hop.url.c_str());
  const char* protocols = request.https_only ? "https" : "http,https";
  lib().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  lib().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  if (!request.ca_file.empty()) lib().easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
  lib().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Signals act on the whole process, so libcurl must not use them for time-outs while other
  // threads run.
  lib().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib().easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  lib().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  // libcurl calls the progress function only when this is off; otherwise the stall limit would not
  // be checked.
  lib().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  lib().easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  lib().easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  lib().easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  lib().easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  lib().easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  if (request.accept_encoding) lib().easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  if (!request.user_agent.empty()) lib().easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
  if (jar) {
    lib().easy_setopt(curl, CURLOPT_SHARE, jar->share_handle());
    lib().easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  }
  // To libcurl "Name:" with nothing after it means to leave that header out, while "Name;" sends
  // it with an empty value.
  for (const auto& h : hop.headers) lines.append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  lines.append("Expect:");  // large bodies must not wait for 100-continue
  lib().easy_setopt(curl, CURLOPT_HTTPHEADER, lines.get());
  if (hop.method == "GET") {
    lib().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (hop.method == "HEAD") {
    lib().easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    // Replaces only the verb: a DELETE without a body otherwise runs as a GET, and a PUT with one
    // as a POST.
    if (hop.method != "POST") lib().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    if (hop.body || hop.method == "POST") {
      lib().easy_setopt(curl, CURLOPT_POST, 1L);
      // libcurl does not copy this data, so `hop.body` must stay untouched until the transfer
      // ends. The size is given separately so that a null byte inside the body does not cut it
      // short.
      lib().easy_setopt(curl, CURLOPT_POSTFIELDS, hop.body ? hop.body->data() : "");
      lib().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body ? hop.body->size() : 0));
    }
  }
}

// What a transfer that libcurl ended with an error is reported as.
Error transfer_error(CURLcode rc, const Transfer& t, long status, const Request& request, const std::string& url,
                     char* errbuf) {
  Error error;
  error.url = url;
  error.kind = kind_of(rc, t.got_status);
  if (t.aborted_by_caller) error.kind = ErrorKind::body;
  // Tested last so that a stall wins over the kinds set above. libcurl's own text is overwritten:
  // a limit of 120000 gives "no data received for 120000 ms".
  if (t.stalled) {
    error.kind = ErrorKind::timeout;
    std::snprintf(errbuf, CURL_ERROR_SIZE, "no data received for %lld ms",
                  static_cast<long long>(request.stall_limit.count()));
  }
  // libcurl may leave the buffer empty; the general text for the code then stands in.
  error.detail = errbuf[0] ? errbuf : lib().easy_strerror(rc);
  if (t.got_status && status > 0) error.status = status;
  return error;
}

// `names` must be in lower case, since only the header's name is lowered.
bool is_one_of(const Header& h, std::initializer_list<std::string_view> names) {
  const auto n = text::ascii_lower(h.name);
  return std::find(names.begin(), names.end(), n) != names.end();
}

// The hop that follows a redirect answer to `hop` (the `hops`-th redirect),
// or why it is not followed.
Result<Hop, Error> next_hop(Hop hop, long status, const char* target, int hops, const Request& request,
                            const std::string& first_host) {
  Error error{ErrorKind::redirect, hop.url, "", std::nullopt};
  if (!target || !is_http_url(target)) {
    error.detail = "redirect to an address that is not http or https";
    return err(error);
  }
  if (request.https_only && !is_https_url(target)) {
    error.detail = "redirect to an address that is not https";
    return err(error);
  }
  // With the default of 10, the tenth redirect is followed and the eleventh refused; a limit of 0
  // refuses the first.
  if (hops > request.max_redirects) {
    error.detail = "too many redirects";
    return err(error);
  }
  hop.url = target;
  // Compared with the first host, not the previous one. Credentials removed here stay removed,
  // because `hop` carries the shortened list on, even if a later redirect leads back to the first
  // host.
  if (host_of(hop.url) != first_host) {
    if (request.same_host_redirects_only) {
      error.detail = "redirect from " + first_host + " to another host (" + host_of(hop.url) + ") refused";
      return err(error);
    }
    std::erase_if(hop.headers, [](const Header& h) { return is_one_of(h, {"authorization", "cookie", "proxy-authorization"}); });
  }
  // A 303 turns any method into GET, a 301 or 302 only POST. A PUT answered with 302, or any
  // request answered with 307 or 308, is sent again with its method and body.
  if (status == 303 || ((status == 301 || status == 302) && hop.method == "POST")) {
    hop.method = "GET";
    hop.body.reset();
    std::erase_if(hop.headers, [](const Header& h) { return is_one_of(h, {"content-type", "content-length"}); });
  }
  return hop;
}

}  // namespace

// Loops until a hop gives an answer that is not to be followed, or fails. An HTTP error status
// such as 404 is still a `Response`; an `Error` means the request was refused or a transfer or
// redirect failed.
Result<Response, Error> send(const Request& request, CookieJar* jar) {
  if (!loaded()) return err(builder_error(request.url, library().error));
  if (auto refused = refused_before_sending(request)) return err(std::move(*refused));
  const CurlEasy curl;
  if (!curl.get()) return err(builder_error(request.url, "could not create a request"));

  Hop hop{request.method, request.url, request.body, request.headers};
  const std::string first_host = host_of(hop.url);
  char errbuf[CURL_ERROR_SIZE];
  for (int hops = 1;; ++hops) {
    // New for each hop, so a redirect answer's headers and collected body do not end up in the
    // final response.
    Response resp;
    Transfer t{&request, &resp, curl.get()};
    CURLcode rc;
    {
      // The handle keeps only a pointer to the header list, so the list must live until the
      // transfer is over; this scope frees it right after.
      CurlList lines;
      prepare(curl.get(), request, hop, t, lines, jar, errbuf);
      rc = lib().easy_perform(curl.get());
    }
    long status = 0;
    // Stays 0 when no status line came, which `transfer_error` checks before it reports a status.
    lib().easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) return err(transfer_error(rc, t, status, request, hop.url, errbuf));
    resp.status = status;
    resp.url = hop.url;
    if (!request.follow_redirects || !is_redirect_status(status) || !resp.header("location")) return resp;

    // libcurl resolves a relative Location against the current address. The text belongs to the
    // handle, so `next_hop` copies it into the hop before the next `prepare` resets that handle.
    char* target = nullptr;
    lib().easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &target);
    auto next = next_hop(std::move(hop), status, target, hops, request, first_host);
    if (!next) return err(std::move(next).error());
    hop = std::move(*next);
  }
}

// The phrases are string literals: they stay valid for the whole run and are not to be freed.
const char* reason_phrase(long s) {
  switch (s) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

std::string status_text(long s) {
  const char* phrase = reason_phrase(s);
  return std::to_string(s) + " " + (phrase ? phrase : "<unknown status code>");
}

// Works byte by byte, so a character of several bytes becomes several escapes. "%" is escaped too:
// text already encoded is encoded a second time, "%20" becoming "%2520".
std::string encode_path_segment(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // The high half comes first: "/" is 0x2F, giving 2 and then 15, so "%2F". `c` is unsigned,
      // which keeps both indexes between 0 and 15.
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace korvanel::net
