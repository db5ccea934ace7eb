// A scripted stand-in for the on-device model module: the same four C
// functions, linked into every test program. Status, languages and queued
// replies (each with a delay) are scripted; the prompts received and every
// text handed out and not yet freed are recorded. Replies are waited for with
// the module's own deadline logic, whose limit tests shorten.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvanel::testing::apple_fake {

struct Call {
  std::string instructions;
  std::string prompt;
};

// Status 0, no languages, no replies, nothing recorded, a 300 s limit.
void reset();
void set_status(int32_t status);
void set_languages(std::string comma_separated);
// The next reply of korvanel_apple_model_respond, after `delay`. With no reply
// queued the fake answers 4 "no reply scripted".
void queue_reply(int32_t code, std::string text,
                 std::chrono::milliseconds delay = std::chrono::milliseconds(0));
void set_time_limit(std::chrono::milliseconds limit);

std::vector<Call> calls();
std::size_t replies_left();
// Texts handed out and not freed yet; frees of pointers it never handed out.
std::size_t outstanding();
std::size_t foreign_frees();

}  // namespace korvanel::testing::apple_fake
