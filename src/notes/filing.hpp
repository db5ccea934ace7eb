// Commands that file notes or queue captions-only work.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace korvanel::app {
class App;
}
namespace korvanel::queue {
class Queue;
struct QueueItem;
}

namespace korvanel::notes {

// Command file_transcript: parses a caption file (or pasted text), writes its
// captions note under the grant and records a finished history row. Answers
// the note's file name.
Result<std::string> file_transcript(app::App& app, queue::Queue& queue, std::string_view name,
                                    std::string_view text);

// Command enqueue_captions: queues a captions-only job for a video link.
Result<queue::QueueItem> enqueue_captions(app::App& app, queue::Queue& queue, std::string_view url);

// Command file_sample_note: files the sample note (once) and reveals it.
Status file_sample_note(app::App& app);

}  // namespace korvanel::notes
