// One GET from the update site, as the manifest and the package are fetched:
// https only, never redirected off the site's host or to plain http, the
// body handed over chunk by chunk and never past a limit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/net.hpp"

namespace korvanel::update {

struct Fetched {
  long status = 0;              // 0 when no response came
  std::uint64_t bytes = 0;      // body bytes handed to the sink
  bool too_large = false;       // the body went past the limit
  bool sink_failed = false;     // the sink refused a chunk
  std::optional<net::Error> error;  // set when the transfer failed
};

// The body of a 200 answer goes to `sink`; any other status stops the
// transfer at its first body byte.
Fetched fetch_from_site(const std::string& url, const std::string& ca_file, std::uint64_t limit,
                        const std::function<bool(std::string_view)>& sink);

}  // namespace korvanel::update
