#include "fakes/local_server.hpp"

#include <chrono>

namespace korvanel::testing {

LocalServer::LocalServer() : LocalServer(std::make_unique<httplib::Server>(), "http") {}

LocalServer::LocalServer(std::unique_ptr<httplib::Server> server, std::string scheme)
    : srv_(std::move(server)), scheme_(std::move(scheme)) {
  // Headers and body go out as two writes; without this the body waits for
  // the client's delayed acknowledgement (40 ms an answer).
  srv_->set_tcp_nodelay(true);
  port_ = srv_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { srv_->listen_after_bind(); });
  while (!srv_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalServer::~LocalServer() {
  srv_->stop();
  thread_.join();
}

std::string LocalServer::origin() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }

}  // namespace korvanel::testing
