// Keeps adding rows r<k+1>, r<k+2>, ... to the queue in KORVANEL_HOME (k =
// the rows already there) until it is killed. The crash test kills it at
// random moments and checks what it leaves on disk.
#include "config/paths.hpp"
#include "queue/queue.hpp"

int main() {
  using namespace korvanel;
  auto q = queue::Queue::load(config::find_paths());
  for (std::size_t k = q->snapshot().size() + 1;; ++k) {
    auto r = queue::QueueItem::with_selection("r" + std::to_string(k), "https://youtu.be/dQw4w9WgXcQ",
                                              config::Provider::openai, "model");
    r.last_error = std::string(200, 'x');  // larger rows make longer writes
    q->enqueue(r);
  }
}
