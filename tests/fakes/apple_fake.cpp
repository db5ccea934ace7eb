/*
 * Plays the C side of the model bridge from one mutex-guarded state that tests script and read
 * back. A respond call records its prompts, takes the front reply off the queue, waits out its
 * delay under the scripted limit, and returns the text as a malloc'd copy. Texts leave through
 * hand_out, which registers the pointer, and korvanel_apple_free takes it off again, so leaks and
 * stray frees show up as counts. Tests share this state within a process, so each needs a reset
 * before it scripts anything.
 */
#include "fakes/apple_fake.hpp"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "apple_bridge/answer_box.hpp"
#include "apple_bridge/korvanel_apple.h"

namespace korvanel::testing::apple_fake {

namespace {

struct Reply {
  int32_t code;
  std::string text;
  std::chrono::milliseconds delay;
};

struct State {
  std::mutex mu;
  int32_t status = 0;
  std::string languages;
  std::deque<Reply> replies;
  std::chrono::milliseconds limit{300'000};
  std::vector<Call> calls;
  std::set<void*> live;
  std::size_t foreign = 0;
};

State& state() {
  static State* s = new State;  // never destroyed: late answers may still arrive at exit
  return *s;
}

// Locks the state itself, and the mutex is not recursive, so callers must have released it first.
// The extra byte carries the terminator: "abc" takes 4 bytes, and an empty text still yields a
// real pointer that has to be freed.
char* hand_out(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);
  std::lock_guard<std::mutex> lock(state().mu);
  state().live.insert(out);
  return out;
}

}  // namespace

void reset() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.status = 0;
  s.languages.clear();
  s.replies.clear();
  s.limit = std::chrono::milliseconds(300'000);
  s.calls.clear();
  // Forgets the pointers without freeing them, so a text handed out earlier and freed after this
  // counts as foreign.
  s.live.clear();
  s.foreign = 0;
}

void set_status(int32_t status) {
  std::lock_guard<std::mutex> lock(state().mu);
  state().status = status;
}

void set_languages(std::string comma_separated) {
  std::lock_guard<std::mutex> lock(state().mu);
  state().languages = std::move(comma_separated);
}

void queue_reply(int32_t code, std::string text, std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(state().mu);
  state().replies.push_back(Reply{code, std::move(text), delay});
}

void set_time_limit(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(state().mu);
  state().limit = limit;
}

std::vector<Call> calls() {
  std::lock_guard<std::mutex> lock(state().mu);
  return state().calls;
}

std::size_t replies_left() {
  std::lock_guard<std::mutex> lock(state().mu);
  return state().replies.size();
}

std::size_t outstanding() {
  std::lock_guard<std::mutex> lock(state().mu);
  return state().live.size();
}

std::size_t foreign_frees() {
  std::lock_guard<std::mutex> lock(state().mu);
  return state().foreign;
}

}  // namespace korvanel::testing::apple_fake

using namespace korvanel::testing::apple_fake;

extern "C" {

int32_t korvanel_apple_model_status(void) {
  std::lock_guard<std::mutex> lock(state().mu);
  return state().status;
}

char* korvanel_apple_model_languages(void) {
  std::string languages;
  {
    std::lock_guard<std::mutex> lock(state().mu);
    languages = state().languages;
  }
  return hand_out(languages);
}

int32_t korvanel_apple_model_respond(const char* instructions, const char* prompt, char** output) {
  // Returns before anything is recorded or dequeued, and leaves output unwritten.
  if (instructions == nullptr || prompt == nullptr || output == nullptr) return 4;
  Reply reply{4, "no reply scripted", std::chrono::milliseconds(0)};
  std::chrono::milliseconds limit;
  {
    std::lock_guard<std::mutex> lock(state().mu);
    state().calls.push_back(Call{instructions, prompt});
    if (!state().replies.empty()) {
      reply = std::move(state().replies.front());
      state().replies.pop_front();
    }
    limit = state().limit;
  }
  // The wait runs without the lock, so other threads can still script or inspect the fake during a
  // delay. The reply is captured by copy, so the callable needs nothing from this stack frame if
  // it finishes after the limit.
  const auto answer = korvanel::apple_bridge::answer_within(limit, [reply] {
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    return korvanel::apple_bridge::Answer{reply.code, reply.text};
  });
  *output = hand_out(answer.text);
  return answer.code;
}

void korvanel_apple_free(char* text) {
  if (text == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(state().mu);
    // Erasing before the free means a second free of the same pointer finds no entry and is only
    // counted.
    if (state().live.erase(text) == 0) {
      ++state().foreign;
      return;  // never free what the fake did not hand out
    }
  }
  std::free(text);
}

}  // extern "C"
