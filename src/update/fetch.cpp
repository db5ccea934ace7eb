/*
 * Runs one GET and sorts its end into the fields of Fetched: the callbacks note the status, count
 * bytes and flag why they stopped the transfer.
 */
#include "update/fetch.hpp"

namespace korvanel::update {

Fetched fetch_from_site(const std::string& url, const std::string& ca_file, std::uint64_t limit,
                        const std::function<bool(std::string_view)>& sink) {
  Fetched f;
  net::Request req;
  req.url = url;
  req.https_only = true;
  req.same_host_redirects_only = true;
  req.ca_file = ca_file;
  req.on_status = [&](long status) { f.status = status; };
  req.on_data = [&](std::string_view chunk) {
    if (f.status != 200) return false;
    // Subtracting avoids an overflow, as bytes never exceeds limit. With limit 10 and 8 bytes
    // taken, a chunk of 3 is refused whole.
    if (chunk.size() > limit - f.bytes) {
      f.too_large = true;
      return false;
    }
    if (!sink(chunk)) {
      f.sink_failed = true;
      return false;
    }
    f.bytes += chunk.size();
    return true;
  };
  auto answer = net::send(req);
  if (answer && f.status == 0) f.status = answer->status;  // an answer without a body
  // A stop made by on_data is not a transfer error.
  if (!answer && !f.too_large && !f.sink_failed && (f.status == 0 || f.status == 200))
    f.error = std::move(answer).error();
  return f;
}

}  // namespace korvanel::update
