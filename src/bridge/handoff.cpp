// The hand-off of caption jobs: the blocking request of a job task, the long
// poll of the extension and the delivery of its result meet in the job state
// under one lock and one condition variable.
#include <algorithm>

#include "bridge/bridge.hpp"
#include "config/msg.hpp"

namespace korvanel::bridge {

void Inner::abandon(const std::string& job_id) {
  std::erase_if(jobs, [&](const Job& j) { return j.job_id == job_id; });
  pending.erase(job_id);
  taken.erase(job_id);
}

Result<transcript::Transcript> Bridge::request(std::string_view video_id, std::string_view link) {
  std::unique_lock lock(state_mu_);
  std::string id = "j" + std::to_string(++inner_.counter);
  inner_.jobs.push_back(Job{id, std::string(video_id), std::string(link)});
  inner_.pending.insert(id);
  lock.unlock();
  state_cv_.notify_all();

  const auto deadline = Clock::now() + timing_.answer_deadline;
  lock.lock();
  for (;;) {
    if (auto it = inner_.results.find(id); it != inner_.results.end()) {
      Outcome outcome = std::move(it->second);
      // A job answered before any poll took it is still on the waiting list;
      // it must not be handed out once its request has ended.
      inner_.results.erase(it);
      inner_.abandon(id);
      lock.unlock();
      if (auto* text = std::get_if<std::string>(&outcome)) return err(std::move(*text));
      auto& transcript = std::get<transcript::Transcript>(outcome);
      // Captions of another video must never be filed under this job's link.
      if (transcript.video_id != video_id) return err(i18n::msg("err.bridge.wrong_video").text());
      return std::move(transcript);
    }
    const auto now = Clock::now();
    if (inner_.last_poll && now - *inner_.last_poll >= timing_.gone_after) {
      const char* key = inner_.taken.contains(id) ? "err.bridge.took_job_then_left"
                                                  : "err.bridge.left_before_job";
      inner_.abandon(id);
      return err(i18n::msg(key).text());
    }
    if (now >= deadline) {
      inner_.abandon(id);
      return err(i18n::msg("err.bridge.no_answer").text());
    }
    auto wake = deadline;
    if (inner_.last_poll) wake = std::min(wake, *inner_.last_poll + timing_.gone_after);
    state_cv_.wait_until(lock, wake);
  }
}

std::optional<Job> Bridge::take_job() {
  const auto now = Clock::now();
  const auto deadline = now + timing_.poll_hold;
  std::unique_lock lock(state_mu_);
  if (!inner_.last_poll || *inner_.last_poll < now) inner_.last_poll = now;
  state_cv_.notify_all();
  for (;;) {
    if (!inner_.jobs.empty()) {
      Job job = std::move(inner_.jobs.front());
      inner_.jobs.pop_front();
      inner_.taken.insert(job.job_id);
      return job;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    state_cv_.wait_until(lock, deadline);
  }
}

Status Bridge::deliver(const JobResult& result) {
  Outcome outcome;
  if (result.ok) {
    if (!result.transcript) {
      outcome = i18n::msg("err.bridge.no_transcript").text();
    } else if (result.transcript->segments.empty()) {
      outcome = i18n::msg("err.bridge.no_segments").text();
    } else {
      outcome = *result.transcript;
    }
  } else if (result.error) {
    outcome = *result.error;
  } else {
    outcome = i18n::msg("err.bridge.failed_silently").text();
  }

  {
    std::lock_guard lock(state_mu_);
    if (inner_.pending.contains(result.job_id)) {
      inner_.taken.erase(result.job_id);
      inner_.results.insert_or_assign(result.job_id, std::move(outcome));
    } else {
      return err("no one is waiting for job " + result.job_id + " - it timed out or never existed");
    }
  }
  state_cv_.notify_all();
  return {};
}

}  // namespace korvanel::bridge
