#include "base/version.hpp"

namespace korvanel {

// KORVANEL_VERSION comes from the project's version in the build files.
std::string app_version() { return KORVANEL_VERSION; }

}  // namespace korvanel
