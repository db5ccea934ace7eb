// The wire side of the bridge: the pairing-code check, the readers of the
// two request bodies and the fixed answer bodies. Pure functions; the server
// loop puts them on the socket.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "bridge/bridge.hpp"

namespace korvanel::bridge {

// At most this many bytes of a request body are read.
inline constexpr std::size_t kBodyLimit = 8u * 1024 * 1024;
// A sent link may hold at most this many bytes once trimmed.
inline constexpr std::size_t kLinkLimit = 2048;

struct Header {
  std::string_view name;
  std::string_view value;
};

// True when some header named Authorization (any ASCII case) holds, once
// trimmed of Unicode white space, "Bearer " followed by `code`. Compared in
// constant time.
bool authorised(std::span<const Header> headers, std::string_view code);

// The body of POST /link through every link check; a refusal is always
// reason "bad_link", status 400.
Result<SentLink, Refusal> parse_link(std::string_view body);

// The body of POST /result; the error follows "result is not valid JSON: ".
Result<JobResult> parse_job_result(std::string_view body);

// Compact JSON bodies of the answers.
std::string hello_body();
std::string accepted_body();
std::string error_body(std::string_view message);
std::string refusal_body(const Refusal& refusal);

}  // namespace korvanel::bridge
