// Caption files as the user hands them over: the first line of the input is
// the file's name (its ending picks the kind), the rest its text.
#include "support/fuzz_input.hpp"
#include "transcript/capfile.hpp"

using namespace korvanel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [name, text] = fuzz::first_line(fuzz::text_of(data, size));
  auto parsed = capfile::parse(name, text);
  if (parsed) (void)capfile::kind_name(parsed->kind);
  return 0;
}
