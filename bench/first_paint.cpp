// korvanel-first-paint: starts a program that shows a page, reports how long
// it took until the page's marker colour is on the screen, then how much
// memory the program and all its processes hold once idle. For comparing the
// application's window with a browser's app window on the same page.
//
//   korvanel-first-paint [--idle SECONDS] [--every SECONDS] [--colour RRGGBB] -- COMMAND ARGS...
//
// Prints one line:
//   first_paint_ms=... rss_kb=... pss_kb=... processes=...
// With --every, the memory is also read at that interval while the program
// idles, one line each before the last: idle_s=... rss_kb=... pss_kb=... processes=...
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (Success, None, Status) would trip the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// True once enough pixels of the screen have the colour: on one pixel in 16,
// 200 hits are about the page's mark and its main button in the accent colour.
bool colour_on_screen(Display* d, unsigned long rgb) {
  constexpr int kHits = 200;
  const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
  XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, w, h, AllPlanes, ZPixmap);
  if (!img) return false;
  int hits = 0;
  for (int y = 0; y < h && hits < kHits; y += 4)
    for (int x = 0; x < w && hits < kHits; x += 4)
      if ((XGetPixel(img, x, y) & 0xffffff) == rgb) ++hits;
  XDestroyImage(img);
  return hits >= kHits;
}

std::map<int, int> parents() {
  std::map<int, int> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read(e.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    int ppid;
    if (rest >> state >> ppid) out[std::stoi(name)] = ppid;
  }
  return out;
}

// "Rss:" and "Pss:" of smaps_rollup, in kB.
std::pair<long, long> memory(int pid) {
  std::istringstream in(read("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string key;
  long value, rss = 0, pss = 0;
  std::string unit;
  while (in >> key) {
    if (key == "Rss:" && in >> value >> unit) rss = value;
    else if (key == "Pss:" && in >> value >> unit) pss = value;
    else in.ignore(1 << 20, '\n');
  }
  return {rss, pss};
}

std::vector<int> tree(int root) {
  const auto parent = parents();
  std::vector<int> out{root};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (const auto& [pid, ppid] : parent)
      if (ppid == out[i]) out.push_back(pid);
  return out;
}

struct Memory {
  long rss = 0, pss = 0;
  std::size_t processes = 0;
};

// The sums over the program and all its processes.
Memory memory_of_tree(int root) {
  Memory m;
  for (int p : tree(root)) {
    const auto [r, s] = memory(p);
    m.rss += r;
    m.pss += s;
    ++m.processes;
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  int idle = 5, every = 0;
  unsigned long colour = 0xb5468c;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (!std::strcmp(argv[i], "--idle") && i + 1 < argc) idle = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--every") && i + 1 < argc) every = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--colour") && i + 1 < argc) colour = std::stoul(argv[++i], nullptr, 16);
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: korvanel-first-paint [--idle S] [--every S] [--colour RRGGBB] -- COMMAND ARGS...\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "korvanel-first-paint: cannot open the display\n");
    return 1;
  }
  if (colour_on_screen(d, colour)) {
    std::fprintf(stderr, "korvanel-first-paint: the marker colour is already on the screen\n");
    return 1;
  }

  std::vector<std::string> args(argv + i + 1, argv + argc);
  std::vector<char*> raw;
  for (auto& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its own group, ended as one
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid;
  const auto start = Clock::now();
  if (posix_spawnp(&pid, raw[0], nullptr, &attr, raw.data(), environ) != 0) {
    std::fprintf(stderr, "korvanel-first-paint: cannot start %s\n", raw[0]);
    return 1;
  }
  long paint_ms = -1;
  while (Clock::now() - start < std::chrono::seconds(60)) {
    if (colour_on_screen(d, colour)) {
      paint_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Memory m;
  if (paint_ms >= 0) {
    const auto painted = Clock::now();
    for (int at = every; every > 0 && at < idle; at += every) {
      std::this_thread::sleep_until(painted + std::chrono::seconds(at));
      m = memory_of_tree(pid);
      std::printf("idle_s=%d rss_kb=%ld pss_kb=%ld processes=%zu\n", at, m.rss, m.pss, m.processes);
      std::fflush(stdout);
    }
    std::this_thread::sleep_until(painted + std::chrono::seconds(idle));
    m = memory_of_tree(pid);
  }
  kill(-pid, SIGTERM);
  for (int n = 0; n < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  XCloseDisplay(d);
  if (paint_ms < 0) {
    std::fprintf(stderr, "korvanel-first-paint: the page did not appear within 60 s\n");
    return 1;
  }
  std::printf("first_paint_ms=%ld rss_kb=%ld pss_kb=%ld processes=%zu\n", paint_ms, m.rss, m.pss, m.processes);
  return 0;
}
