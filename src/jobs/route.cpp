/*
 * Gets a link's captions from the connected extension, or else by a direct fetch. An error answer
 * from the extension becomes the reason carried into the direct result, whereas an exception
 * during the hand-off ends the route with a transient failure and no direct attempt. Without a
 * port, a connection or a video id, the direct fetch runs with no reason.
 */
#include "jobs/route.hpp"

#include <exception>
#include <future>

#include "base/diag.hpp"
#include "base/rt.hpp"
#include "config/msg.hpp"
#include "transcript/fetch.hpp"
#include "transcript/video_id.hpp"

namespace korvanel::jobs {

std::string fell_back_note(const std::optional<std::string>& reason) {
  if (!reason) return i18n::msg("fetch.direct").text();
  return i18n::msg("fetch.direct_because").var("reason", *reason).text();
}

Result<Fetched, failure::Failure> fetch_captions(const std::string& link,
                                                 std::shared_ptr<ExtensionPort> port) {
  std::optional<std::string> reason;
  if (port && port->extension_connected()) {
    if (auto video_id = transcript::parse_video_id(link)) {
      Result<transcript::Transcript> answer = err(std::string());
      try {
        // The hand-off waits up to its deadline on a thread of its own; this
        // job's thread only waits for the answer.
        auto fut = rt::blocking([port, id = *video_id, link] { return port->request(id, link); });
        // An exception thrown by request on its own thread surfaces here, inside the try.
        answer = fut.get();
      } catch (const std::exception& e) {
        return err(failure::Failure::transient_of(
            i18n::msg("err.lib.bridge_task").var("error", std::string(e.what())).text()));
      } catch (...) {
        return err(failure::Failure::transient_of(
            i18n::msg("err.lib.bridge_task").var("error", "unknown failure").text()));
      }
      // A mismatch is turned into an ordinary error, so it is logged and falls back like a failed
      // request.
      if (answer && answer->video_id != *video_id) {
        // Captions of another video must never be filed under this link.
        answer = err(i18n::msg("err.bridge.wrong_video").text());
      }
      if (answer) return Fetched{std::move(*answer), i18n::msg("fetch.by_extension").text(), false};
      // The log line must come first, as the next statement moves the error text away.
      diag::line("extension fetch failed, falling back: " + i18n::render_in("en", answer.error()));
      reason = std::move(answer.error());
    }
  }
  auto direct = transcript::fetch(link);
  if (!direct) return err(std::move(direct.error()));
  // One optional sets both fields: empty gives "fetch.direct" and false, a reason gives
  // "fetch.direct_because" and true.
  return Fetched{std::move(*direct), fell_back_note(reason), reason.has_value()};
}

}  // namespace korvanel::jobs
