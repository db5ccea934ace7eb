// The one HTTP client of the system: libcurl, one easy handle per operation.
// Every outbound request goes through `send`, which limits protocols to http
// and https, applies the connect time-out, TCP keep-alive and stall limit,
// follows redirects itself (absolute http(s) targets only; never off-host for
// requests that carry a key) and maps libcurl's outcome to an error kind that
// failure::Failure::from_transport classifies.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace korvanel::net {

enum class ErrorKind {
  builder,   // the request could not be built (bad address, bad header)
  connect,   // no connection could be made
  timeout,   // connect time-out or stall limit
  request,   // failed while sending the request / before a response
  body,      // failed while reading or writing a body
  decode,    // the body could not be decoded
  redirect,  // a redirect could not be followed (loop, bad target, off-host)
};

struct Error {
  ErrorKind kind = ErrorKind::request;
  std::string url;                // the request address the failure belongs to
  std::string detail;             // libcurl's (or our) description
  std::optional<long> status;     // set when a status line was received first
  bool is_connect() const { return kind == ErrorKind::connect; }
  // One line: "error sending request for url (http://…): Connection refused".
  std::string display() const;
};

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;  // sent as is; set Content-Type yourself
  std::string user_agent;           // empty: no User-Agent header
  bool accept_encoding = false;     // ask for and decode gzip/deflate/br
  bool follow_redirects = true;
  // Set for every request carrying a key, and for the update site: a
  // redirect to another host fails the request.
  bool same_host_redirects_only = false;
  bool https_only = false;  // refuse http, for the first request and every redirect
  // A PEM file of certificates trusted instead of the system's (only tests
  // set it, to reach a fake site with a certificate of its own).
  std::string ca_file;
  int max_redirects = 10;
  std::chrono::milliseconds connect_timeout{30'000};
  // No byte received for this long fails the request as a time-out
  // (checked about once a second).
  std::chrono::milliseconds stall_limit{120'000};
  // When set, the body is handed over chunk by chunk instead of collected;
  // returning false aborts the transfer (an error of kind body).
  std::function<bool(std::string_view chunk)> on_data;
  // Called with the status of a response before its first body byte reaches
  // on_data (once per response, redirect hops included), so a streaming
  // caller can tell a success stream from an error body while it arrives.
  std::function<void(long status)> on_status;
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // of the final response, in order
  std::string body;
  std::string url;  // the address that answered (after redirects)
  // First header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const;
};

// Cookies shared by the requests of one fetch; dropped with the object.
class CookieJar {
 public:
  CookieJar();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;
  // libcurl's share handle behind the jar.
  void* share_handle() const;

 private:
  struct Share;
  std::unique_ptr<Share> share_;
};

Result<Response, Error> send(const Request& request, CookieJar* jar = nullptr);

// True for an absolute http:// or https:// address with a host.
bool is_http_url(std::string_view url);
// True for an absolute https:// address with a host.
bool is_https_url(std::string_view url);
// "host:port" of an address, lower-cased, the port given or the scheme's
// default; empty when the address cannot be read.
std::string host_of(const std::string& url);

// "Not Found" for 404; nullptr for a code without a standard phrase.
const char* reason_phrase(long status);
// "404 Not Found"; "499 <unknown status code>" without a standard phrase.
std::string status_text(long status);

// Percent-encodes text as one path segment (unreserved characters kept).
std::string encode_path_segment(std::string_view s);

}  // namespace korvanel::net
