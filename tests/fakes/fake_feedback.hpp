// The maker's feedback service on 127.0.0.1: records every request and
// answers with a scripted status.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "fakes/local_server.hpp"

namespace korvanel::testing {

class FakeFeedback {
 public:
  struct Received {
    std::string method, path, content_type, body;
  };

  FakeFeedback();
  std::string origin() const { return server_.origin(); }
  // The status of every later answer (201 at first).
  void answer_with(int status);
  std::vector<Received> received() const;

 private:
  mutable std::mutex mu_;
  int status_ = 201;
  std::vector<Received> received_;
  LocalServer server_;
};

}  // namespace korvanel::testing
