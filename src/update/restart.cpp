#include "update/restart.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "base/files.hpp"

namespace korvanel::update {

namespace {

// Marks every descriptor above the standard three close-on-exec, so sockets
// (the bridge's listening port among them), files and pipes of the old
// process never leak into the new one.
bool close_on_exec_from_3() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return true;
  // Kernels before 5.11: walk the descriptor table instead.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return false;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || fd < 3 || fd == own) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
  return true;
}

// Ignored signals and the calling thread's mask survive exec; the new
// program starts as a fresh launch would. The old handling is kept to be put
// back should exec fail, since this process then goes on running.
class DefaultSignals {
 public:
  DefaultSignals() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
      saved_ok_[sig] = sig != SIGKILL && sig != SIGSTOP && ::sigaction(sig, &dfl, &saved_[sig]) == 0;
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, &mask_);
  }
  ~DefaultSignals() {
    for (int sig = 1; sig < NSIG; ++sig)
      if (saved_ok_[sig]) ::sigaction(sig, &saved_[sig], nullptr);
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  DefaultSignals(const DefaultSignals&) = delete;
  DefaultSignals& operator=(const DefaultSignals&) = delete;

 private:
  struct sigaction saved_[NSIG] {};
  bool saved_ok_[NSIG] {};
  sigset_t mask_{};
};

}  // namespace

std::string restart_program(const std::filesystem::path& program) {
  if (!close_on_exec_from_3()) return "the program could not be restarted: its open files could not be listed";
  int error = 0;
  {
    const DefaultSignals fresh;
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // The new copy sets its engine's variables itself, and so knows them as its own.
    std::vector<std::string> entries = env::for_others();
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv, envp.data());
    error = errno;
  }
  return "the program could not be restarted: " + files::io_error_text(error);
}

}  // namespace korvanel::update
