// The application's version, as the build names it.
#pragma once

#include <string>

namespace korvanel {

// "0.5.17": shown by the page, sent with feedback, recorded by the rating log.
std::string app_version();

}  // namespace korvanel
