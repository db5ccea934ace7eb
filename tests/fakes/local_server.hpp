// An HTTP server on 127.0.0.1 on a free port, running on its own thread for
// the life of the object. Fakes of remote services build on it.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace korvanel::testing {

class LocalServer {
 public:
  LocalServer();
  // Serves with `server` (an httplib::SSLServer for https) under `scheme`.
  LocalServer(std::unique_ptr<httplib::Server> server, std::string scheme);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& srv() { return *srv_; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https)
  std::string origin() const;

 private:
  std::unique_ptr<httplib::Server> srv_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace korvanel::testing
