// The feedback service's answer to a report: a status line and the body.
#include "config/feedback.hpp"
#include "support/fuzz_input.hpp"

using namespace korvanel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto answer = fuzz::answer_of(fuzz::text_of(data, size));
  net::Response res;
  res.status = answer.status;
  res.body = answer.body;
  (void)feedback::read_answer(res);
  return 0;
}
