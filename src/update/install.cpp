/*
 * Replaces the program's file with a downloaded package. install_package removes leftovers, opens
 * a StagedFile beside the program, streams the package into it, maps it back for checking and only
 * then renames it over the program. A failure before the rename returns a message, and the
 * StagedFile's destructor removes the download. replace_refusal tells beforehand whether this copy
 * can be replaced at all, using a StagedFile as a probe.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"
#include "base/net.hpp"
#include "update/fetch.hpp"

namespace korvanel::update {

namespace fs = std::filesystem;

std::filesystem::path running_program() {
  std::error_code ec;
  std::string path = fs::read_symlink("/proc/self/exe", ec).string();
  // Linux appends this to the link's target once the running file has been unlinked or renamed
  // over. If the link cannot be read the path is empty, which replace_refusal turns down as not
  // absolute.
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

namespace {

// Folders whose files belong to the system's package manager (or to a
// sandboxed package format) rather than to the user.
bool under_system_folder(const fs::path& program) {
  const std::string p = program.lexically_normal().string();
  // Must come before the list, where "/usr/" would match it too.
  if (p.starts_with("/usr/local/")) return false;
  for (const char* root : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/snap/", "/var/lib/flatpak/", "/app/"})
    if (p.starts_with(root)) return true;
  return false;
}

// A .deb unpacked elsewhere (under /opt, say) is still the package manager's:
// dpkg lists every file of the "korvanel" package in its info folder.
bool listed_by_dpkg(const fs::path& program, const fs::path& dpkg_info) {
  std::error_code ec;
  // A folder that is absent or unreadable sets ec and the answer is false, as on systems without
  // dpkg.
  for (fs::directory_iterator it(dpkg_info, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // dpkg may put the architecture into the name, as in "korvanel:amd64.list".
    if (name != "korvanel.list" && !(name.starts_with("korvanel:") && name.ends_with(".list"))) continue;
    auto list = files::read_file(it->path(), 16u << 20);
    if (!list) continue;
    const std::string needle = program.string();
    std::string_view rest = *list;
    while (!rest.empty()) {
      const auto nl = rest.find('\n');
      // Whole lines are compared, so "/opt/korvanel" is not found in the line
      // "/opt/korvanel/share". A last line without a newline counts too, since substr then takes
      // the rest.
      if (rest.substr(0, nl) == needle) return true;
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  return false;
}

// For "/opt/korvanel" this gives ".korvanel.update-". StagedFile and the cleanup share it, so
// leftovers are found by the name they were made with.
std::string staged_prefix(const fs::path& target) { return "." + target.filename().string() + ".update-"; }

// A download cut short by a crash or a power cut leaves its temporary file
// (up to 512 MiB); the next installation removes it.
void remove_stale_staged_files(const fs::path& target) {
  const std::string prefix = staged_prefix(target);
  std::error_code ec;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with(prefix)) fs::remove(it->path(), ec);
}

// A temporary file beside the target; removed unless it has replaced it.
class StagedFile {
 public:
  explicit StagedFile(const fs::path& target) : target_(target) {
    // The file lies in the target's own folder because rename cannot cross file systems. mkostemp
    // writes the name it chose into pattern.
    std::string pattern = (target.parent_path() / (staged_prefix(target) + "XXXXXX")).string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ >= 0) path_ = pattern;
    else error_ = errno;
  }
  ~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    // path_ is empty when the file was never made or has already replaced the target; otherwise
    // the file is still ours to remove.
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  int fd() const { return fd_; }
  int error() const { return error_; }
  const fs::path& path() const { return path_; }

  // Gives the file the target's permissions, flushes it, renames it over the
  // target and flushes the folder, so a crash leaves the old or the new file.
  Status replace_target(mode_t mode) {
    // mkostemp creates the file for its owner alone, so without the target's mode the new program
    // could not be run. The mask drops the set-user-ID, set-group-ID and sticky bits. Flushing
    // before the rename keeps the program's name from pointing at data not yet on disk.
    if (::fchmod(fd_, mode & 0777) != 0 || ::fsync(fd_) != 0) return err(files::io_error_text(errno));
    const int fd = fd_;
    // Given up before close, so the destructor does not close the same number again, even when
    // close fails.
    fd_ = -1;
    if (::close(fd) != 0) return err(files::io_error_text(errno));
    if (::rename(path_.c_str(), target_.c_str()) != 0) return err(files::io_error_text(errno));
    // The temporary name is gone, so the destructor has nothing left to unlink.
    path_.clear();
    // The program is already replaced here, so failing to open or flush the folder is not reported
    // as an error.
    const int dir = ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return {};
  }

 private:
  fs::path target_;
  fs::path path_;
  int fd_ = -1;
  int error_ = 0;
};

// A read-only view of a whole file.
class Mapping {
 public:
  Mapping(int fd, std::size_t size) : size_(size) {
    // mmap starts at offset 0 whatever the file position, so fd needs no rewinding after the
    // download. A size of 0 would fail; read_package refuses it. The view stays valid after fd is
    // closed.
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) data_ = p;
  }
  ~Mapping() {
    if (data_) ::munmap(data_, size_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  bool ok() const { return data_ != nullptr; }
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_;
};

// Streams the package into fd, never past its announced size.
Status download(const InstallRequest& request, int fd) {
  int write_error = 0;
  const auto f = fetch_from_site(request.url, request.ca_file, request.package.size, [&](std::string_view chunk) {
    if (files::write_all(fd, chunk)) return true;
    // Saved at once, since later calls may overwrite errno before the message is built.
    write_error = errno;
    return false;
  });
  const std::string announced = std::to_string(request.package.size) + " bytes";
  if (f.too_large) return err("the package is larger than the " + announced + " the update site announced");
  if (f.sink_failed)
    return err("the package could not be written beside the program: " + files::io_error_text(write_error));
  if (f.error) return err("the package could not be downloaded: " + f.error->display());
  if (f.status != 200) return err("the update site answered " + net::status_text(f.status) + " for the package");
  // Catches a body that ended early. The mapping later spans the announced size, and reading pages
  // past the end of a shorter file would raise SIGBUS.
  if (f.bytes != request.package.size)
    return err("the package holds " + std::to_string(f.bytes) + " bytes, not the " + announced +
               " the update site announced");
  return {};
}

}  // namespace

std::optional<std::string> replace_refusal(const fs::path& program, const fs::path& dpkg_info) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the program's place is refused below as
  // not a regular file.
  if (!program.is_absolute() || ::lstat(program.c_str(), &st) != 0)
    return "the program's own file could not be found";
  if (!S_ISREG(st.st_mode)) return "the program's file " + program.string() + " is not a regular file";
  if (under_system_folder(program) || listed_by_dpkg(program, dpkg_info))
    return "this copy was installed by the system's package manager; update it there";
  // Creating a file in the folder tests the very step the installation needs. The probe is removed
  // when the function returns.
  StagedFile probe(program);
  if (probe.fd() < 0)
    return "this copy cannot be replaced: its folder " + program.parent_path().string() + " is not writable (" +
           files::io_error_text(probe.error()) + ")";
  return std::nullopt;
}

Status install_package(const InstallRequest& request) {
  struct stat old {};
  if (::stat(request.program.c_str(), &old) != 0) return err("the program's own file could not be found");
  // Must run before the new StagedFile is made, whose name starts with the same prefix.
  remove_stale_staged_files(request.program);
  StagedFile staged(request.program);
  if (staged.fd() < 0)
    return err("the package could not be written beside the program: " + files::io_error_text(staged.error()));
  if (auto ok = download(request, staged.fd()); !ok) return ok;
  const Mapping package(staged.fd(), request.package.size);
  if (!package.ok()) return err("the package could not be read back: " + files::io_error_text(errno));
  // The check reads the bytes back from the staged file itself, so what is checked is what the
  // rename puts in place. Up to here the program's file has not been touched.
  if (auto ok = check_package(request.key, request.package, request.version, package.bytes()); !ok) return ok;
  if (auto ok = staged.replace_target(old.st_mode); !ok)
    return err("the program could not be replaced: " + ok.error());
  return {};
}

}  // namespace korvanel::update
