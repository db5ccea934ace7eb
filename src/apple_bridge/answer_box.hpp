// Waiting for a model's answer with a deadline. The answer lands in a box
// shared by the waiting caller and the task that asks the model; whichever
// lets go last frees it, so an answer arriving after the caller gave up
// writes into live memory and is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace korvanel::apple_bridge {

struct Answer {
  int32_t code = 4;
  std::string text = "timed out";
};

struct AnswerBox {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Answer answer;
};

// Runs ask() on a task of its own and waits at most `limit` for its Answer.
// Past the limit the result is {4, "timed out"}; the task runs on and its
// answer is discarded.
template <class Ask>
Answer answer_within(std::chrono::steady_clock::duration limit, Ask ask) {
  auto box = std::make_shared<AnswerBox>();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  try {
    std::thread([box, ask = std::move(ask)]() mutable {
      Answer a;
      try {
        a = ask();
      } catch (const std::exception& e) {
        a = Answer{4, e.what()};
      } catch (...) {
        a = Answer{4, "failed"};
      }
      std::lock_guard<std::mutex> lock(box->mu);
      box->answer = std::move(a);
      box->done = true;
      box->cv.notify_all();
    }).detach();
  } catch (const std::exception& e) {
    return Answer{4, e.what()};
  }
  std::unique_lock<std::mutex> lock(box->mu);
  if (!box->cv.wait_until(lock, deadline, [&] { return box->done; })) return Answer{};
  return box->answer;
}

}  // namespace korvanel::apple_bridge
