// Prints what the on-device model module answers, one line per question.
#include <cstdio>

#include "apple_bridge/korvanel_apple.h"

int main() {
  std::printf("status %d\n", korvanel_apple_model_status());
  char* langs = korvanel_apple_model_languages();
  std::printf("languages [%s]\n", langs ? langs : "(null)");
  korvanel_apple_free(langs);
  // Starts null so that a call that leaves it alone prints "(null)" and hands null, not an
  // indeterminate pointer, to the free below.
  char* out = nullptr;
  const int code = korvanel_apple_model_respond("instructions", "prompt", &out);
  std::printf("respond %d [%s]\n", code, out ? out : "(null)");
  korvanel_apple_free(out);
  char* untouched = nullptr;
  std::printf("null prompt %d %s\n", korvanel_apple_model_respond("i", nullptr, &untouched),
              untouched ? "written" : "untouched");
  // Passes no place for the answer, so the returned code is the whole result.
  std::printf("null output %d\n", korvanel_apple_model_respond("i", "p", nullptr));
  korvanel_apple_free(nullptr);
  return 0;
}
