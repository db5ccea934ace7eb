// The browser-extension bridge: whole HTTP requests, as a connection would
// deliver them, read and answered by the bridge's own request loop without a
// socket. Every route is reachable; the pairing code is fixed so that seeds
// can carry it.
#include <chrono>
#include <memory>

#include "bridge/bridge.hpp"
#include "support/fuzz_input.hpp"

using namespace korvanel;

namespace {

constexpr const char* kPairingCode = "0123456789abcdef01234567";

std::shared_ptr<bridge::Bridge> the_bridge() {
  static const std::shared_ptr<bridge::Bridge> b = [] {
    bridge::Timing timing;
    timing.poll_hold = std::chrono::milliseconds(0);  // a poll answers at once
    timing.answer_deadline = std::chrono::milliseconds(0);
    auto made = std::make_shared<bridge::Bridge>(timing, 47800, kPairingCode);
    // Links that pass the bridge's checks go to the queue; here they are
    // taken, except one that asks to be refused, so both answers are seen.
    made->set_link_handler([](const bridge::SentLink& link) -> Result<void, bridge::Refusal> {
      if (link.url.find("refuse") != std::string::npos) return err(bridge::Refusal{"refused", "consent", 409});
      return {};
    });
    return made;
  }();
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)bridge::answer_bytes(the_bridge(), fuzz::text_of(data, size));
  return 0;
}
