/*
 * Turns a failed network step into a Failure: from_status judges by the HTTP code, from_transport
 * by the kind of net::Error. Both negate "transient" to fill the permanent flag.
 */
#include "config/failure.hpp"

#include "config/msg.hpp"

namespace korvanel::failure {

bool is_transient_status(long status) {
  // 429 and 503 give true; 404 and 600 give false.
  return status == 408 || status == 425 || status == 429 || (status >= 500 && status <= 599);
}

Failure Failure::from_status(const std::string& context, long status, const std::string& detail) {
  return Failure{i18n::msg("err.status")
                     .var("context", context)
                     .var("status", i18n::HttpStatus{status})
                     .var("detail", detail)
                     .text(),
                 !is_transient_status(status)};
}

Failure Failure::from_transport(const std::string& context, const net::Error& error) {
  // The starting value makes a kind outside the cases below count as permanent, so it is not
  // reported as worth retrying.
  bool transient = false;
  switch (error.kind) {
    case net::ErrorKind::timeout:
    case net::ErrorKind::connect:
    case net::ErrorKind::request:
    case net::ErrorKind::body:
      transient = true;
      break;
    case net::ErrorKind::builder:
    case net::ErrorKind::redirect:
    case net::ErrorKind::decode:
      transient = false;
      break;
  }
  return Failure{i18n::msg("err.transport").var("context", context).var("error", error).text(), !transient};
}

}  // namespace korvanel::failure
