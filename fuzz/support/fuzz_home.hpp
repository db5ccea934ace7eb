// A data directory of its own for one fuzzing process, for targets whose
// reader writes files: made once (in memory under /dev/shm when it exists,
// else in the temporary folder), named in KORVANEL_HOME before anything
// reads it, and removed when the process ends.
#pragma once

#include <filesystem>

namespace korvanel::fuzz {

const std::filesystem::path& fuzz_home();

// Empties the home: every input starts from the same files.
void clear_home();

}  // namespace korvanel::fuzz
