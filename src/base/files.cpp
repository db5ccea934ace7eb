/*
 * Writes files by way of a synced temporary in the target's own folder, and reads regular files up
 * to a size limit. write_atomic replaces whatever holds the name, while NewFile keeps its
 * temporary until name_as finds a free name, or removes it on destruction. Temporary names carry
 * the writer's process id, which lets remove_stale_temporaries delete those whose writer is gone.
 * Errors are turned into text from errno, so errno has to be saved before any clean-up call can
 * overwrite it.
 */
#include "base/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace korvanel::files {

std::string io_error_text(int e) {
  return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")";
}

namespace {

// Tells apart the temporaries of one process; the process id tells apart those of different
// processes.
std::atomic<unsigned> g_counter{0};

constexpr std::string_view kTempMark = ".tmp-";

// ".<tag>.tmp-<pid>-<n>": the process that writes it is named, so that a
// leftover can be told from a write in progress.
std::string temp_name(std::string_view tag) {
  // For tag "a.json", process 42 and counter 7 this gives ".a.json.tmp-42-7"; temp_owner parses
  // this same form, so the two must change together.
  return "." + std::string(tag) + std::string(kTempMark) + std::to_string(::getpid()) + "-" +
         std::to_string(g_counter.fetch_add(1));
}

// The process named by a temporary of one of `tags`, or 0 for any other name.
pid_t temp_owner(std::string_view name, std::initializer_list<std::string_view> tags) {
  // Accepts only text that is a number to its last character; 18 digits fit a long long.
  auto number = [](std::string_view digits, long long& out) {
    if (digits.empty() || digits.size() > 18) return false;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return ec == std::errc() && end == digits.data() + digits.size() && digits.front() != '+';
  };
  for (const std::string_view tag : tags) {
    // For ".a.json.tmp-42-7" and tag "a.json" the head is 1 + 6 + 5 = 12 characters, which leaves
    // "42-7" and so process 42.
    const std::size_t head = 1 + tag.size() + kTempMark.size();
    if (name.size() <= head || name[0] != '.' || name.substr(1, tag.size()) != tag ||
        name.substr(1 + tag.size(), kTempMark.size()) != kTempMark)
      continue;
    const std::string_view rest = name.substr(head);
    const auto dash = rest.find('-');
    long long pid = 0, n = 0;
    if (dash == std::string_view::npos || !number(rest.substr(0, dash), pid) || !number(rest.substr(dash + 1), n) ||
        pid <= 0 || pid > INT32_MAX)
      return 0;
    return static_cast<pid_t>(pid);
  }
  return 0;
}

}  // namespace

// A write may take only part of the data, so the loop goes on with the rest. On false, errno still
// holds the reason, and some of the data may already be written.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The temporary shares the target's folder because rename cannot cross file systems. It is synced
// before the rename, so a reader finds either the old content or the complete new one under the
// name.
Status write_atomic(const std::filesystem::path& path, std::string_view data) {
  const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const auto tmp = dir / temp_name(path.filename().string());
  // The rename puts this new file in place of the old one, so the result has mode 0600 whatever
  // mode the old file had.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return err(io_error_text(errno));
  if (!write_all(fd, data) || ::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return err(io_error_text(e));
  }
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return err(io_error_text(e));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return err(io_error_text(e));
  }
  // Syncing the folder makes the rename itself durable. A failure here is not reported, since the
  // new content is already in place.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<Dir, int> Dir::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The error is the bare errno value, not a text.
  if (fd < 0) return err(errno);
  return Dir(fd);
}

// The source is left with -1, so the descriptor is closed once.
Dir::Dir(Dir&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Dir::~Dir() {
  if (fd_ >= 0) ::close(fd_);
}

Result<NewFile> NewFile::write(const Dir& dir, std::string_view tag, std::string_view data) {
  // With its own duplicate of the descriptor the NewFile can outlive the Dir it was made from.
  const int dir_fd = ::fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0);
  if (dir_fd < 0) return err(io_error_text(errno));
  std::string temp = temp_name(tag);
  // The file is opened for reading too because copy_as may have to read the content back. Mode
  // 0666 is narrowed by the umask, unlike the fixed 0600 of write_atomic.
  const int fd = ::openat(dir_fd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int e = errno;
    ::close(dir_fd);
    return err(io_error_text(e));
  }
  NewFile file(dir_fd, fd, std::move(temp));  // removes the temporary on every way out
  if (!write_all(fd, data) || ::fsync(fd) != 0) return err(io_error_text(errno));
  return file;
}

NewFile::NewFile(NewFile&& other) noexcept
    : dir_fd_(std::exchange(other.dir_fd_, -1)), fd_(std::exchange(other.fd_, -1)), temp_(std::move(other.temp_)) {
  other.temp_.clear();
}

// A temp_ that is still set means the file never got its final name, so the temporary is deleted;
// name_as clears it on success.
NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  if (dir_fd_ < 0) return;
  if (!temp_.empty()) ::unlinkat(dir_fd_, temp_.c_str(), 0);
  ::close(dir_fd_);
}

// Answers true when the file now has the name and false when the name is taken. After false the
// temporary is still there, so the caller can try another name.
Result<bool> NewFile::name_as(std::string_view name) {
  const std::string target(name);
  if (::renameat2(dir_fd_, temp_.c_str(), dir_fd_, target.c_str(), RENAME_NOREPLACE) != 0) {
    const int e = errno;
    if (e == EEXIST) return false;
    // These three codes can mean that the kernel or file system lacks the no-replace rename; other
    // errors end the attempt.
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) return err(io_error_text(e));
    // A file system that cannot rename without replacing: a second name
    // (refused when taken), then the temporary one removed.
    if (::linkat(dir_fd_, temp_.c_str(), dir_fd_, target.c_str(), 0) == 0) {
      ::unlinkat(dir_fd_, temp_.c_str(), 0);
    } else if (errno == EEXIST) {
      return false;
    } else {
      auto copied = copy_as(target);
      // A taken name or an error is passed on with temp_ still set, so the destructor removes the
      // temporary.
      if (!copied || !*copied) return copied;
    }
  }
  temp_.clear();
  ::fsync(dir_fd_);
  return true;
}

// Nor hard links: the content goes into a file created exclusively under the
// name. Nothing is replaced still, but a process killed during the copy
// leaves the file short.
Result<bool> NewFile::copy_as(std::string_view name) {
  const std::string target(name);
  const int out = ::openat(dir_fd_, target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) {
    if (errno == EEXIST) return false;
    return err(io_error_text(errno));
  }
  char buf[65536];
  int e = 0;
  // Reads by explicit offset, because writing the content left the position of fd_ at its end.
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !write_all(out, {buf, static_cast<std::size_t>(n)})) {
      // Zero is the normal end of the file; otherwise errno comes from the failed read or the
      // failed write.
      if (n != 0) e = errno;
      break;
    }
    at += n;
  }
  if (!e && ::fsync(out) != 0) e = errno;
  // An earlier error is kept, as it is the cause to report.
  if (::close(out) != 0 && !e) e = errno;
  if (e) {
    ::unlinkat(dir_fd_, target.c_str(), 0);
    return err(io_error_text(e));
  }
  ::unlinkat(dir_fd_, temp_.c_str(), 0);
  return true;
}

namespace {

// Takes dir_fd over (closes it).
std::size_t remove_stale_in(int dir_fd, std::initializer_list<std::string_view> tags) {
  DIR* listing = ::fdopendir(dir_fd);
  if (!listing) {
    ::close(dir_fd);
    return 0;
  }
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const pid_t owner = temp_owner(entry->d_name, tags);
    // Temporaries of this process may belong to a write in progress on another thread.
    if (owner <= 0 || owner == ::getpid()) continue;
    // Signal 0 only asks whether the process exists. A refusal such as EPERM also means that it
    // does, so ESRCH alone counts as gone; a process id in use again keeps the file.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // its writer may still be at work
    struct stat st {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(dir_fd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);  // closes dir_fd too
  return removed;
}

}  // namespace

std::size_t remove_stale_temporaries(const std::filesystem::path& dir, std::initializer_list<std::string_view> tags) {
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return 0;
  return remove_stale_in(dir_fd, tags);
}

std::size_t remove_stale_temporaries(const Dir& dir, std::initializer_list<std::string_view> tags) {
  // The listing reads through a descriptor of its own, from the start.
  const int dir_fd = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return 0;
  return remove_stale_in(dir_fd, tags);
}

namespace {

// Reads the whole of the regular file open as fd (a negative fd: the open
// failed with errno), and closes it.
Result<std::string, ReadError> read_opened(int fd, std::size_t max_bytes) {
  if (fd < 0) {
    const int e = errno;
    // The code is errno for a failed system call, and 0 for the refusals made here.
    return err(ReadError{e, io_error_text(e)});
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return err(ReadError{e, io_error_text(e)});
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return err(ReadError{0, "not a regular file"});
  }
  // Refuses by the reported size before reading anything; a file of exactly max_bytes passes.
  if (static_cast<std::size_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return err(ReadError{0, "file too large"});
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return err(ReadError{e, io_error_text(e)});
    }
    if (n == 0) break;
    // Checked again while reading, because the file can grow after fstat or hold more than its
    // reported size.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      return err(ReadError{0, "file too large"});
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

Result<std::string, ReadError> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before read_opened could
  // refuse it.
  return read_opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), max_bytes);
}

Result<std::string, ReadError> read_file_at(const Dir& dir, std::string_view name, std::size_t max_bytes) {
  // With a "/" the name is a path: "../x" leads out of the folder and an
  // absolute one ignores it. "." and ".." are the folder and its parent, and
  // a NUL would cut the name short.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return err(ReadError{0, "not a plain file name"});
  const std::string entry(name);
  // Unlike read_file, this does not follow a symbolic link: the open fails and the link's target
  // is not read.
  return read_opened(::openat(dir.fd(), entry.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW), max_bytes);
}

// Only the last folder is created with mode 0700; missing parents get the default mode, and a
// folder that already exists keeps its own.
Status create_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  // Failures to create the parents are not looked at above, because mkdir then fails too and
  // supplies the error.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(io_error_text(errno));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return err(io_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return err(io_error_text(ENOTDIR));
  return {};
}

}  // namespace korvanel::files
