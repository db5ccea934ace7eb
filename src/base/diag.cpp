/*
 * Builds the whole diagnostic in one buffer and hands it, under one mutex, either to the sink or
 * to standard error, so that lines and sink changes from several threads take turns.
 */
#include "base/diag.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace korvanel::diag {

namespace {
std::mutex g_mu;
std::function<void(std::string_view)> g_sink;
}  // namespace

void line(std::string_view text) {
  std::string out = "korvanel: ";
  out.append(text);
  // One diagnostic is one line: fold embedded line breaks.
  for (std::size_t i = 10; i < out.size(); ++i)
    if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';
  out.push_back('\n');
  std::lock_guard lock(g_mu);
  if (g_sink) {
    // The sink runs with g_mu held, so it must not call line or set_sink itself.
    g_sink(std::string_view(out).substr(0, out.size() - 1));
    return;
  }
  std::string_view rest = out;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void set_sink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(g_mu);
  g_sink = std::move(sink);
}

}  // namespace korvanel::diag
