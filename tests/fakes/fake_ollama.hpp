// A fake local model server on 127.0.0.1: the OpenAI-compatible chat
// completions and model list under /v1 (scripted as with FakeProviders), and
// model downloads on POST /api/pull with a scripted progress stream that can
// end well, end early, break, or be refused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <string>
#include <vector>

#include "fakes/fake_providers.hpp"

namespace korvanel::testing {

struct PullScript {
  int status = 200;               // not 2xx: a refusal with `refusal` as body
  std::string refusal;
  std::vector<std::string> chunks;  // written one by one, as they are
  bool cut = false;               // after the chunks, break the connection
  bool hold = false;              // wait for release_pull() before ending
  std::vector<std::size_t> pauses{};  // after writing these chunks, wait for release_pull()
};

class FakeOllama : public FakeProviders {
 public:
  FakeOllama();
  ~FakeOllama() override;

  // The next download answers with this script (unscripted: a short
  // successful stream).
  void script_pull(PullScript script);
  // Lets a held download stream go on: past its next pause, or to its end.
  void release_pull();
  // Waits until a held download has written its chunks (up to a pause).
  void wait_until_held();

 protected:
  bool special(const httplib::Request& req, httplib::Response& res) override;

 private:
  // Waits inside a download's stream for the next release.
  void pause();

  std::deque<PullScript> pulls_;
  std::condition_variable cv_;
  // Releases given and taken since the download began: each pause takes one.
  unsigned released_ = 0, taken_ = 0;
  bool holding_ = false;
  bool stopping_ = false;
};

// An origin on 127.0.0.1 where nothing listens (connections are refused).
std::string closed_origin();

}  // namespace korvanel::testing
