// "queue.json" in both of its forms: the text reader of the file (rows as
// objects or as arrays of their values), the reader of an already parsed
// value, the round trip of the rows read through the file's writer, and the
// command-result text of those rows against the JSON library's dump.
#include <cstdlib>

#include "config/settings.hpp"
#include "queue/rows_json.hpp"
#include "support/fuzz_input.hpp"

using namespace korvanel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  auto rows = queue::rows_from_text(text);
  if (auto value = config::parse_json_strict(text)) (void)queue::rows_from_json(*value);
  if (!rows) return 0;
  const std::string dumped =
      queue::to_command_json(*rows).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (queue::rows_command_text(*rows) != dumped) std::abort();
  const std::string written = queue::rows_file_text(*rows);
  auto again = queue::rows_from_text(written);
  if (!again || *again != *rows) std::abort();
  return 0;
}
