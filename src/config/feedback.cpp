/*
 * Checks a user's message, builds a JSON report from it and posts it. In send_feedback, body must
 * succeed before anything is sent; then read_answer turns the HTTP status into success or a keyed
 * text.
 */
#include "config/feedback.hpp"

#include <sys/utsname.h>

#include "base/endpoints.hpp"
#include "base/net.hpp"
#include "base/text.hpp"
#include "base/version.hpp"
#include "config/language.hpp"
#include "config/msg.hpp"

// The feedback service's origin; a build may set another one.
#ifndef KORVANEL_FEEDBACK_ORIGIN
#define KORVANEL_FEEDBACK_ORIGIN "https://feedback.brackwend.studio"
#endif

namespace korvanel::feedback {

Result<nlohmann::json> body(std::string_view kind, std::string_view message, std::string_view email,
                            bool is_private, std::string_view version, std::string_view os,
                            std::string_view flavour, std::string_view lang) {
  // The checks run in the order kind, length, address, so input with several faults reports the
  // first of them.
  if (kind != "feedback" && kind != "bug") return err("err.feedback.kind");
  const auto trimmed = text::trim(message);
  // Counted after trimming and in code points, not bytes: nine letters padded with blanks are too
  // short, while ten two-byte letters pass.
  const auto length = text::count_code_points(trimmed);
  if (length < 10) return err("err.feedback.short");
  if (length > 2000) return err("err.feedback.long");
  nlohmann::json b = nlohmann::json::object();
  b["product"] = "korvanel";
  b["kind"] = std::string(kind);
  b["feedback"] = std::string(trimmed);
  b["version"] = std::string(version);
  // An over-long system description is cut, not refused; cutting by code points keeps multi-byte
  // characters whole.
  b["os"] = std::string(text::cut_code_points(os, 80));
  b["flavour"] = std::string(flavour);
  b["lang"] = std::string(lang);
  // A bug report is private whatever the caller passed; is_private counts only for "feedback".
  b["private"] = kind == "bug" ? true : is_private;
  const auto address = text::trim(email);
  // A blank address is allowed and leaves "email" out of the object. The limit of 254 is in bytes,
  // unlike the message limits.
  if (!address.empty()) {
    if (address.find('@') == std::string_view::npos || address.size() > 254)
      return err("err.feedback.email");
    b["email"] = std::string(address);
  }
  return b;
}

std::string system_description() {
  struct utsname u {};
  if (::uname(&u) != 0) return "linux unknown";
  return text::ascii_lower(u.sysname) + " " + u.machine;
}

std::string service_origin() { return KORVANEL_FEEDBACK_ORIGIN; }

Status send_feedback(std::string_view kind, std::string_view text, std::string_view email,
                     bool is_private) {
  auto report = body(kind, text, email, is_private, app_version(), system_description(), kFlavour,
                     i18n::current());
  // body reports bare keys. Wrapping one in msg adds the marker, without which render_in would
  // show the key itself instead of its catalog text.
  if (!report) return err(i18n::msg(report.error()).text());

  net::Request req;
  req.method = "POST";
  req.url = endpoints::apply(endpoints::current().feedback_origin,
                             service_origin() + std::string(kPath));
  req.headers.push_back({"Content-Type", "application/json"});
  // The user's text may hold invalid UTF-8; it is sent with U+FFFD in its place.
  req.body = report->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  auto answer = net::send(req);
  if (!answer) return err(i18n::msg("err.feedback.offline").text());
  return read_answer(*answer);
}

Status read_answer(const net::Response& answer) {
  const long status = answer.status;
  if (status >= 200 && status <= 299) return {};
  // 429 has its own text; other statuses outside 200-299, redirects included, share the general
  // one.
  if (status == 429) return err(i18n::msg("err.feedback.rate").text());
  return err(i18n::msg("err.feedback.failed").text());
}

}  // namespace korvanel::feedback
