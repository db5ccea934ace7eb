// A stand-in for the application in the update tests (never installed). Run
// with no arguments it prints its version, its arguments and the descriptors
// it was started with. Run as "install <origin> <ca file> <public key>" it
// checks the update site at origin, installs the offered update over its own
// file and restarts, holding a descriptor open without close-on-exec as a
// leaked socket would be, and with a variable set for its helper processes
// only, as the application sets its web engine's.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "base/endpoints.hpp"
#include "base/env.hpp"
#include "update/updater.hpp"

#ifndef PROBE_VERSION
#define PROBE_VERSION KORVANEL_VERSION
#endif

namespace {

int report(int argc) {
  std::cout << "korvanel-update-probe " << PROBE_VERSION << "\n" << "arguments: " << argc - 1 << "\n";
  std::string open_fds;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(dir)) {
      const int fd = std::atoi(e->d_name);
      if (e->d_name[0] != '.' && fd > 2 && fd != ::dirfd(dir)) open_fds += " " + std::string(e->d_name);
    }
    ::closedir(dir);
  }
  std::cout << "descriptors:" << (open_fds.empty() ? " none" : open_fds) << "\n";
  for (const char* name : {"KORVANEL_PROBE_HELPERS_ONLY", "KORVANEL_PROBE_USERS"}) {
    const char* value = std::getenv(name);
    std::cout << name << ": " << (value ? value : "unset") << "\n";
  }
  std::cout << std::flush;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvanel;
  if (argc == 1) return report(argc);
  if (argc != 5 || std::string(argv[1]) != "install") {
    std::cerr << "usage: korvanel-update-probe [install ORIGIN CA_FILE PUBLIC_KEY]\n";
    return 64;
  }
  env::set_for_helpers("KORVANEL_PROBE_HELPERS_ONLY", "1");
  endpoints::Overrides o;
  o.update_origin = argv[2];
  o.update_ca_file = argv[3];
  endpoints::set(o);
  auto settings = update::built_in_settings();
  settings.public_key = argv[4];
  settings.current_version = PROBE_VERSION;
  update::Updater updater(settings);

  auto record = updater.check();
  if (!record || record->is_null()) {
    std::cerr << "no update: " << (record ? "none offered" : record.error()) << "\n";
    return 2;
  }
  if (auto ok = updater.download_and_install(record->at("rid").get<std::uint64_t>()); !ok) {
    std::cerr << "install failed: " << ok.error() << "\n";
    return 3;
  }
  const int leaked = ::open("/dev/null", O_RDONLY);
  std::cout << "installed " << record->at("version").get<std::string>() << " holding descriptor " << leaked
            << std::endl;
  std::cerr << updater.restart() << "\n";
  return 4;
}
