/*
 * Keeps the bridge's pairing code, link handler and job state, each under its own mutex, and turns
 * status and jobs into JSON. The time of the last poll decides whether the extension counts as
 * connected. The port and the timings are const and are read without a lock.
 */
#include "bridge/bridge.hpp"

#include <algorithm>

#include "bridge/random.hpp"
#include "config/msg.hpp"

namespace korvanel::bridge {

BridgeStatus stopped_status() { return BridgeStatus{}; }

nlohmann::ordered_json to_json(const BridgeStatus& s) {
  nlohmann::ordered_json j;
  j["listening"] = s.listening;
  j["port"] = s.port;
  j["pairing_code"] = s.pairing_code;
  j["extension_connected"] = s.extension_connected;
  // Both branches are wrapped because the conditional operator needs one common type; null means
  // that no poll has been seen.
  j["seconds_since_poll"] = s.seconds_since_poll ? nlohmann::ordered_json(*s.seconds_since_poll)
                                                 : nlohmann::ordered_json(nullptr);
  return j;
}

nlohmann::ordered_json to_json(const Job& job) {
  nlohmann::ordered_json j;
  j["job_id"] = job.job_id;
  j["video_id"] = job.video_id;
  j["url"] = job.url;
  return j;
}

Bridge::Bridge(Timing timing, uint16_t port, std::string pairing_code)
    : timing_(timing), port_(port), code_(std::move(pairing_code)) {}

// A malformed stored code is ignored and the present one stays. The answer is copied under the
// same lock, so it is the code this call left in force.
std::string Bridge::keep_pairing_code(std::string_view stored) {
  std::lock_guard lock(code_mu_);
  if (is_pairing_code(stored)) code_ = std::string(stored);
  return code_;
}

std::string Bridge::pairing_code() const {
  std::lock_guard lock(code_mu_);
  return code_;
}

void Bridge::set_link_handler(LinkHandler handler) {
  {
    std::lock_guard lock(handler_mu_);
    std::swap(handler_, handler);
  }
  // The earlier handler is released here, outside the lock.
}

Result<void, Refusal> Bridge::receive_link(const SentLink& link) {
  std::lock_guard lock(handler_mu_);
  if (!handler_) return err(Refusal{"Korvanel is still starting; try again", "starting", 503});
  // The handler runs with handler_mu_ held, so replacing it waits for a running call. It must not
  // call receive_link or set_link_handler itself, as the mutex is not recursive.
  return handler_(link);
}

bool Bridge::extension_connected() const {
  std::lock_guard lock(state_mu_);
  return inner_.last_poll && Clock::now() - *inner_.last_poll < timing_.gone_after;
}

BridgeStatus Bridge::status() const {
  // The state lock is taken before the code lock. Code that needs both must keep this order, or
  // two threads could deadlock.
  std::lock_guard state(state_mu_);
  BridgeStatus s;
  s.listening = true;
  s.port = port_;
  if (inner_.last_poll) {
    // A last poll set in the future would give a negative age, and the unsigned cast would make it
    // huge; clamping gives 0. With the default 70 s limit, 69.9 s reports 69 and connected, while
    // exactly 70 s is not connected.
    auto elapsed = std::max(Clock::now() - *inner_.last_poll, Clock::duration::zero());
    s.extension_connected = elapsed < timing_.gone_after;
    s.seconds_since_poll =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  }
  std::lock_guard code(code_mu_);
  s.pairing_code = code_;
  return s;
}

void Bridge::set_last_poll(Clock::time_point when) {
  {
    std::lock_guard lock(state_mu_);
    inner_.last_poll = when;
  }
  // Wakes every waiter on the job state so that each can test its condition against the new poll
  // time; the lock is already free for them.
  state_cv_.notify_all();
}

// Copies the whole state under the lock, stored transcripts included, so later changes do not show
// in the copy.
Inner Bridge::inner_snapshot() const {
  std::lock_guard lock(state_mu_);
  return inner_;
}

}  // namespace korvanel::bridge
