// The publisher's update site on 127.0.0.1 over https, with a self-signed
// certificate made when the site starts; only a client given ca_file()
// trusts it. Serves scripted answers by path and records what was asked.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/local_server.hpp"

namespace korvanel::testing {

class FakeUpdateSite {
 public:
  FakeUpdateSite();
  ~FakeUpdateSite();
  FakeUpdateSite(const FakeUpdateSite&) = delete;
  FakeUpdateSite& operator=(const FakeUpdateSite&) = delete;

  // "https://127.0.0.1:<port>"
  std::string origin() const { return server_->origin(); }
  // The site's certificate (PEM), to be trusted by the client.
  const std::string& ca_file() const { return ca_file_; }

  // What GET `path` answers from now on; unknown paths answer 404.
  void serve(const std::string& path, std::string body, int status = 200);
  // GET `path` answers 302 to `location`.
  void redirect(const std::string& path, const std::string& location);
  // The paths asked for, in order.
  std::vector<std::string> requested() const;
  // Runs with each request's path before it is answered, on the server's
  // thread and outside the site's lock, so that it may hold the request.
  void before_answer(std::function<void(const std::string& path)> hook);

 private:
  struct Answer {
    int status = 200;
    std::string body;
    std::string location;
  };
  mutable std::mutex mu_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requested_;
  std::function<void(const std::string&)> hook_;
  std::string ca_file_;
  std::unique_ptr<LocalServer> server_;
};

}  // namespace korvanel::testing
