// Putting a verified package in place of the running program. The package is
// downloaded into a temporary file beside the program, verified there, and
// renamed over the program only when everything holds, so the old file is
// either replaced whole or left untouched.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"

namespace korvanel::update {

// The file of the running program (/proc/self/exe), read once at start so it
// names the program's path even after the file has been replaced.
std::filesystem::path running_program();

// Why this copy of the program cannot replace its own file, or none when it
// can: a copy installed by the system's package manager (under a system
// folder, or listed by dpkg in `dpkg_info`), or one in a folder the user
// cannot write to.
std::optional<std::string> replace_refusal(const std::filesystem::path& program,
                                           const std::filesystem::path& dpkg_info = "/var/lib/dpkg/info");

struct InstallRequest {
  std::string url;  // the package address actually fetched (https)
  Package package;
  minisign::PublicKey key;
  std::string version;  // the offered version the signature must name
  std::filesystem::path program;
  std::string ca_file;  // tests only: certificates trusted instead of the system's
};

// Downloads at most `size` bytes, verifies the signature and its trusted
// version, and replaces the program. The error is a short reason for the user.
Status install_package(const InstallRequest& request);

}  // namespace korvanel::update
