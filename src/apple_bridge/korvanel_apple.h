/* The on-device language model module's C interface. Texts are zero-terminated
 * UTF-8; every text the module returns is a new allocation owned by the
 * caller and released with korvanel_apple_free. */
#ifndef KORVANEL_APPLE_H
#define KORVANEL_APPLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 available, 1 system too old, 2 device not eligible, 3 turned off,
 * 4 not ready yet, 5 unavailable for another reason. */
int32_t korvanel_apple_model_status(void);

/* The supported language codes, sorted, joined with "," ("" when none). */
char* korvanel_apple_model_languages(void);

/* One answer under the instructions. Returns 0 answered, 1 declined, 2 too
 * long, 3 language not supported, 4 failed (also after a 300 s wait); *output
 * is set to a new text (the answer or why). Null arguments: 4, nothing
 * written. */
int32_t korvanel_apple_model_respond(const char* instructions, const char* prompt, char** output);

/* Releases a text returned by the module; null is allowed. */
void korvanel_apple_free(char* text);

#ifdef __cplusplus
}
#endif

#endif
