// Variables this program puts in its own environment only for the helper
// processes that inherit it (the web engine's). Programs it starts for the
// user, and itself when it starts again after an update, get the environment
// as the user had it.
#pragma once

#include <string>
#include <vector>

namespace korvanel::env {

// Sets name=value unless the environment already holds name: a value the
// user set stays, and is then the user's to pass on. Call before any thread
// starts (setenv is not thread-safe).
void set_for_helpers(const char* name, const char* value);

// The names set_for_helpers set, which programs started for the user do not get.
std::vector<std::string> helpers_only();

// This process's environment without the helpers' variables ("NAME=value"
// entries), for starting another program with execve.
std::vector<std::string> for_others();

}  // namespace korvanel::env
