/*
 * Passes both calls to glibc's malloc controls, ignoring their results.
 */
#include "base/memory.hpp"

#include <malloc.h>

namespace korvanel::memory {

void use_few_pools() { ::mallopt(M_ARENA_MAX, 2); }

void give_back_freed() { ::malloc_trim(0); }

}  // namespace korvanel::memory
