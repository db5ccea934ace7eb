// Where the program keeps its own files, and the carrying of files left by an
// earlier build that lived in a sandbox container.
#include "config/paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/diag.hpp"
#include "base/files.hpp"
#include "config/msg.hpp"
#include "config/settings_lock.hpp"

namespace korvanel::config {

namespace fs = std::filesystem;

namespace {

// Names the data folder under the configuration base and two levels of the container path, so a
// changed value makes both point elsewhere.
constexpr const char* kAppId = "studio.brackwend.korvanel";

// An unset variable and an empty one both come back as "", so callers need a single test.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// $XDG_CONFIG_HOME when absolute, else ~/.config. Read from the environment on
// every call (GLib caches its answer for the process).
Result<fs::path> user_config_dir() {
  const std::string xdg = env("XDG_CONFIG_HOME");
  // A relative value such as "conf" is ignored and the search goes on with HOME.
  if (!xdg.empty() && xdg[0] == '/') return fs::path(xdg);
  std::string home = env("HOME");
  if (home.empty()) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    // The call can return 0 with found still null when the user has no entry, hence both tests.
    // pw_dir points into buf, so it is copied into home before buf goes out of scope.
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  if (home.empty()) return err("neither XDG_CONFIG_HOME nor HOME names a folder");
  return fs::path(home) / ".config";
}

// lstat looks at the link itself, so a dangling symbolic link counts as existing.
bool exists_no_follow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// O_EXCL makes the open fail when the name is already taken, so nothing is overwritten. The owner
// gets read and write, and execute if the source had it: 0644 becomes 0600, 0755 becomes 0700.
Status copy_file_private(const fs::path& from, const fs::path& to, mode_t mode) {
  auto content = files::read_file(from);
  if (!content) return err(from.string() + ": " + content.error().text);
  // Files of the data directory are private whatever the source allowed.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        (mode & 0700) | 0600);
  if (fd < 0) return err(to.string() + ": " + files::io_error_text(errno));
  if (!files::write_all(fd, *content)) {
    // close may change errno, so the error of the write is saved first.
    const int e = errno;
    ::close(fd);
    return err(to.string() + ": " + files::io_error_text(e));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0)
    return err(to.string() + ": " + files::io_error_text(errno));
  return {};
}

}  // namespace

// Calls itself for subdirectories and adds their counts: two new files at the top and three in a
// subfolder give 5. The first error ends the walk; files copied before it stay.
Result<std::uint64_t> copy_missing(const fs::path& source, const fs::path& target) {
  if (auto made = files::create_private_dir(target); !made)
    return err(target.string() + ": " + made.error());
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return err(source.string() + ": " + files::io_error_text(ec.value()));
  std::uint64_t count = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return err(source.string() + ": " + files::io_error_text(ec.value()));
    const fs::path from = it->path();
    const fs::path to = target / from.filename();
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return err(from.string() + ": " + files::io_error_text(errno));
    if (S_ISREG(st.st_mode)) {
      // A file already in the target wins and is not counted.
      if (exists_no_follow(to)) continue;
      if (auto copied = copy_file_private(from, to, st.st_mode); !copied) return err(copied.error());
      ++count;
    } else if (S_ISDIR(st.st_mode)) {
      auto nested = copy_missing(from, to);
      if (!nested) return nested;
      count += *nested;
    }
    // Symbolic links, devices, sockets and FIFOs are skipped.
  }
  // A failed increment turns the iterator into the end iterator and so ends the loop; its error is
  // picked up here.
  if (ec) return err(source.string() + ": " + files::io_error_text(ec.value()));
  return count;
}

std::size_t remove_leftover_temporaries(const Paths& paths) {
  // With an error set, dir was not filled in and must not be searched.
  if (!paths.error.empty()) return 0;
  return files::remove_stale_temporaries(paths.dir, {paths.settings_file().filename().native(),
                                                     paths.queue_file().filename().native(),
                                                     paths.rating_file().filename().native()});
}

// Failure is not returned but kept in Paths::error, which data_dir later hands to its callers.
Paths find_paths() {
  Paths paths;
  const std::string home_override = env("KORVANEL_HOME");
  if (!home_override.empty()) {
    paths.dir = home_override;
    return paths;
  }
  auto base = user_config_dir();
  if (!base) {
    paths.error = i18n::msg("err.config.no_dir").var("error", base.error()).text();
    return paths;
  }
  paths.dir = *base / kAppId;
  const std::string home = env("HOME");
  // Without HOME the container stays empty and nothing is carried, even if the password database
  // supplied the base folder.
  if (!home.empty())
    paths.container = fs::path(home) / "Library" / "Containers" / kAppId / "Data" / "Library" /
                      "Application Support" / kAppId;
  return paths;
}

Result<fs::path> data_dir(const Paths& paths) {
  if (!paths.error.empty()) return err(paths.error);
  // Keeps two threads from carrying at once. load, save and update call this with the lock already
  // held, which the recursive mutex allows.
  auto lock = settings_lock();
  if (!paths.container.empty() && !exists_no_follow(paths.settings_file())) {
    struct stat st {};
    // The container's "config.json" decides: a container holding just "queue.json" is not carried.
    if (::stat((paths.container / "config.json").c_str(), &st) == 0) {
      // A failure here is logged and the call goes on, so the program can still work with its own
      // folder.
      auto carried = copy_missing(paths.container, paths.dir);
      if (carried)
        diag::line("carried " + std::to_string(*carried) + " file(s) from the sandbox container (C-88)");
      else
        diag::line("could not carry the sandbox container's files: " + carried.error());
    }
  }
  if (auto made = files::create_private_dir(paths.dir); !made)
    return err(i18n::msg("err.config.create_dir").var("error", made.error()).text());
  return paths.dir;
}

}  // namespace korvanel::config
