// The local model server's download progress: the stream cut into chunks at
// the places the input's first bytes choose, as the network may cut it, then
// its lines applied to the download's record.
#include "distill/ollama.hpp"
#include "support/fuzz_input.hpp"

using namespace korvanel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [step, stream] = fuzz::choice(fuzz::text_of(data, size), 64);
  ollama::Pull pull{"gemma4:e4b", "", 0, 0, false, std::nullopt};
  ollama::ProgressLines lines;
  const std::size_t chunk = step + 1;
  for (std::size_t at = 0; at < stream.size(); at += chunk)
    lines.feed(stream.substr(at, chunk), [&](const std::string& line) { pull.apply_line(line); });
  pull.apply_line(lines.rest());
  (void)ollama::to_json(pull).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
