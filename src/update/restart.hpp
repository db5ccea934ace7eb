// Starting the program again in place of the running process, as after an
// update: the new image gets the program's path as its only argument (files
// the old process was handed are not opened again), no descriptor but the
// standard three, default signal handling and an empty signal mask.
#pragma once

#include <filesystem>
#include <string>

namespace korvanel::update {

// Does not come back when the program starts; otherwise answers why not.
std::string restart_program(const std::filesystem::path& program);

}  // namespace korvanel::update
