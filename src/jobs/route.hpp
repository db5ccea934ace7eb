// The caption-fetch route: the browser extension first when it is connected,
// the video site directly otherwise or when the extension fails. It lives
// here, above the transcript fetch it calls.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "config/failure.hpp"
#include "transcript/transcript.hpp"

namespace korvanel::jobs {

// What the route needs of the running browser-extension bridge.
class ExtensionPort {
 public:
  virtual ~ExtensionPort() = default;
  // The extension has polled recently enough to take a job.
  virtual bool extension_connected() = 0;
  // Hands a caption job to the extension and blocks until it answers or gives
  // up: a transcript, or an error text (usually keyed-message text).
  virtual Result<transcript::Transcript> request(const std::string& video_id,
                                                 const std::string& link) = 0;
};

struct Fetched {
  transcript::Transcript transcript;
  std::string fetched_by;  // keyed-message text
  bool fell_back = false;
};

// The fetched-by text of a direct fetch: "fetch.direct", or
// "fetch.direct_because" with the extension's error as its reason.
std::string fell_back_note(const std::optional<std::string>& reason);

// Fetches the captions of link. port is the running bridge, or null.
Result<Fetched, failure::Failure> fetch_captions(const std::string& link,
                                                 std::shared_ptr<ExtensionPort> port);

}  // namespace korvanel::jobs
