// The module's Linux build: the on-device model does not exist here, so the
// status is always 1 and no request ever reaches a model.
#include "apple_bridge/korvanel_apple.h"

#include <cstdlib>
#include <cstring>

namespace {

char* copy_text(const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  char* out = static_cast<char*>(std::malloc(n));
  if (out != nullptr) std::memcpy(out, text, n);
  return out;
}

}  // namespace

extern "C" {

int32_t korvanel_apple_model_status(void) { return 1; }

char* korvanel_apple_model_languages(void) { return copy_text(""); }

int32_t korvanel_apple_model_respond(const char* instructions, const char* prompt, char** output) {
  if (instructions == nullptr || prompt == nullptr || output == nullptr) return 4;
  *output = copy_text("the on-device model is not available on this system");
  return 4;
}

void korvanel_apple_free(char* text) { std::free(text); }

}  // extern "C"
