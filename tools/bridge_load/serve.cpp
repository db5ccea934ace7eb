// Runs the extension bridge alone until killed, so that a load generator in
// another process can talk to it. Writes "<port> <pairing code>" to the file
// named by --info once listening.
//   korvanel-bridge-serve [--port N] [--info PATH]
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "base/files.hpp"
#include "bridge/bridge.hpp"

using namespace korvanel;

int main(int argc, char** argv) {
  bridge::StartOptions options;
  options.first_port = 0;
  std::string info;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--port") {
      options.first_port = static_cast<uint16_t>(std::atoi(argv[i + 1]));
    } else if (arg == "--info") {
      info = argv[i + 1];
    } else {
      std::cerr << "usage: korvanel-bridge-serve [--port N] [--info PATH]\n";
      return 2;
    }
  }
  auto started = bridge::start(options);
  if (!started.ok()) {
    std::cerr << started.error().text << "\n";
    return 1;
  }
  auto& b = **started;
  // Links are taken and dropped: the load test measures the bridge alone.
  b.set_link_handler([](const bridge::SentLink&) -> Result<void, bridge::Refusal> { return {}; });
  const std::string line = std::to_string(b.port()) + " " + b.pairing_code() + "\n";
  if (!info.empty()) {
    if (auto written = files::write_atomic(info, line); !written) {
      std::cerr << written.error() << "\n";
      return 1;
    }
  }
  std::cout << line << std::flush;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
