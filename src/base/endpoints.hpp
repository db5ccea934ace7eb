// Where remote services are reached. The application uses the built-in
// addresses; tests and the headless host replace origins here, in this one
// place, to point every request at fakes on 127.0.0.1.
#pragma once

#include <string>

namespace korvanel::endpoints {

struct Overrides {
  std::string video_origin;     // replaces "https://" + the video site's web host
  std::string provider_origin;  // replaces scheme and host of cloud provider bases
  std::string ollama_origin;    // replaces the local Ollama server's origin
  std::string feedback_origin;  // replaces the feedback service's origin
  std::string update_origin;    // replaces the update site's origin
  // A PEM file trusted for the update site in place of the system's
  // certificates, so tests can serve it over https from 127.0.0.1.
  std::string update_ca_file;
};

// A copy of the overrides in force (all empty in the application).
Overrides current();
void set(Overrides o);

// Applies an origin override to an absolute address: with origin empty the
// address is returned unchanged; otherwise its scheme and host (and port) are
// replaced by origin and its path and query kept.
std::string apply(const std::string& origin, const std::string& url);

}  // namespace korvanel::endpoints
