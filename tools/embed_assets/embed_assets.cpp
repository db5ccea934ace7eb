// korvanel-embed-assets: writes a C++ source holding every file under a folder
// (the built page) as a Brotli-compressed byte table, so the page is built
// into the executable. A missing folder gives an empty table. A build step;
// never installed.
//
//   korvanel-embed-assets DIR OUT.cpp
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool is_text(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".html" || ext == ".js" || ext == ".mjs" || ext == ".css" || ext == ".json" || ext == ".svg";
}

bool compress(const std::string& in, bool text, std::string& out) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;  // the bound is 0 only for huge inputs
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                             in.size(), reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return false;
  out.resize(size);
  return true;
}

// A C++ string literal of arbitrary bytes: octal escapes for everything that
// is not a plain printable character, so the source stays small.
std::string literal(const std::string& bytes) {
  std::string s = "\"";
  int column = 0;
  for (unsigned char c : bytes) {
    if (column > 100) {
      s += "\"\n    \"";
      column = 0;
    }
    if (c == '"' || c == '\\' || c == '?') {
      s += '\\';
      s += static_cast<char>(c);
      column += 2;
    } else if (c >= 0x20 && c < 0x7f) {
      s += static_cast<char>(c);
      column += 1;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      s += buf;
      column += 4;
    }
  }
  return s + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvanel-embed-assets DIR OUT.cpp\n");
    return 2;
  }
  const fs::path dir = argv[1];
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir));
  }
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.generic_string() < b.generic_string(); });

  std::ostringstream src;
  src << "// Generated from the built page by korvanel-embed-assets; do not edit.\n"
      << "#include \"context/assets.hpp\"\n\nnamespace korvanel::assets {\n\n"
      << "const std::vector<Asset>& all() {\n  static const std::vector<Asset> table = {\n";
  for (const auto& rel : files) {
    std::ifstream in(dir / rel, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string packed;
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "korvanel-embed-assets: cannot read %s\n", (dir / rel).c_str());
      return 1;
    }
    if (!compress(bytes, is_text(rel), packed)) {
      std::fprintf(stderr, "korvanel-embed-assets: cannot compress %s\n", (dir / rel).c_str());
      return 1;
    }
    src << "      {\"/" << rel.generic_string() << "\",\n       {" << literal(packed) << ", " << packed.size()
        << "},\n       " << bytes.size() << "},\n";
  }
  src << "  };\n  return table;\n}\n\n}  // namespace korvanel::assets\n";

  const std::string out = argv[2];
  const std::string tmp = out + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    f << src.str();
    if (!f.flush()) {
      std::fprintf(stderr, "korvanel-embed-assets: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  // Leave the old file (and its time stamp) alone when nothing changed.
  std::ifstream old(out, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (old.is_open() && before == src.str()) {
    fs::remove(tmp, ec);
    return 0;
  }
  fs::rename(tmp, out, ec);
  if (ec) {
    std::fprintf(stderr, "korvanel-embed-assets: cannot write %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
