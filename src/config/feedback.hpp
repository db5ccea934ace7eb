// Messages and bug reports sent from the Help panel to the maker's feedback
// service. Nothing is stored locally.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/net.hpp"
#include "base/result.hpp"

namespace korvanel::feedback {

// The distribution flavour sent with a report.
inline constexpr std::string_view kFlavour = "linux-direct";
// The path posted to on the feedback service.
inline constexpr std::string_view kPath = "/api/feedback/app";

// The report body (members in byte order of their names), or one of the bare
// refusal keys "err.feedback.kind", "err.feedback.short", "err.feedback.long",
// "err.feedback.email".
Result<nlohmann::json> body(std::string_view kind, std::string_view message, std::string_view email,
                            bool is_private, std::string_view version, std::string_view os,
                            std::string_view flavour, std::string_view lang);

// "linux x86_64": the system name in lower case, a blank, the machine.
std::string system_description();

// The feedback service's origin (a build setting; tests override it through
// endpoints::Overrides::feedback_origin).
std::string service_origin();

// The service's answer: a 2xx status is a success; the body is not read.
Status read_answer(const net::Response& answer);

// Command: checks, builds and posts the report. Errors are keyed texts.
Status send_feedback(std::string_view kind, std::string_view text, std::string_view email,
                     bool is_private);

}  // namespace korvanel::feedback
