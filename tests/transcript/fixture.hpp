// Reading this module's test fixtures.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace korvanel::testing {

inline std::string transcript_fixture(const std::string& name) {
  const std::string path = std::string(KORVANEL_TEST_FIXTURES) + "/transcript/" + name;
  // Opened in binary mode so the stored bytes come back unchanged; in text mode some platforms
  // would turn CR LF into a single newline.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace korvanel::testing
