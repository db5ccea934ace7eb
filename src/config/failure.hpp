// The failure record of a network step: a keyed-message text and whether
// retrying can help.
#pragma once

#include <string>

#include "base/net.hpp"

namespace korvanel::failure {

struct Failure {
  std::string message;  // keyed-message text
  bool permanent = true;

  static Failure permanent_of(std::string message) { return {std::move(message), true}; }
  static Failure transient_of(std::string message) { return {std::move(message), false}; }

  // "err.status" with context, status and detail; transient for 408, 425, 429
  // and 500-599.
  static Failure from_status(const std::string& context, long status, const std::string& detail);
  // "err.transport" with context and error; transient for time-outs,
  // connection failures, and failures sending the request or reading a body.
  static Failure from_transport(const std::string& context, const net::Error& error);
};

bool is_transient_status(long status);

}  // namespace korvanel::failure
