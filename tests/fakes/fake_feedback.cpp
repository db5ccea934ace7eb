/*
 * Answers GET and POST on any path with the same JSON body and the current scripted status. The
 * handler stores the request and reads the status under one lock, so a change made by answer_with
 * applies from the next request handled.
 */
#include "fakes/fake_feedback.hpp"

namespace korvanel::testing {

FakeFeedback::FakeFeedback() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    received_.push_back({req.method, req.path, req.get_header_value("Content-Type"), req.body});
    res.status = status_;
    res.set_content("{\"ok\":true}", "application/json");
  };
  server_.srv().Post(R"(.*)", handler);
  server_.srv().Get(R"(.*)", handler);
}

void FakeFeedback::answer_with(int status) {
  std::lock_guard lock(mu_);
  status_ = status;
}

std::vector<FakeFeedback::Received> FakeFeedback::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

}  // namespace korvanel::testing
