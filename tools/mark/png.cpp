/*
 * Builds the whole PNG in memory, with the rows packed by zlib into a single IDAT chunk, and
 * writes it to the file in one go.
 */
#include "png.hpp"

#include <zlib.h>

#include <fstream>

namespace korvanel::png {

namespace {

// Highest byte first, as PNG wants: 258 becomes 00 00 01 02.
void put_u32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
}

// The length counts the data alone, while the CRC covers type and data. type must have four
// characters.
void put_chunk(std::string& png, const char* type, const std::string& data) {
  put_u32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  put_u32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

}  // namespace

bool write(const std::vector<std::uint8_t>& rgba, int width, int height, const std::string& path) {
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');  // filter type "none"
    // rgba must hold width * height * 4 bytes; at width 2, row 1 starts at byte 8.
    raw.append(reinterpret_cast<const char*>(&rgba[static_cast<std::size_t>(y) * width * 4]),
               static_cast<std::size_t>(width) * 4);
  }
  uLongf packed_size = compressBound(raw.size());
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                raw.size(), Z_BEST_COMPRESSION) != Z_OK)
    return false;
  // compress2 has replaced the upper bound in packed_size with the real size.
  packed.resize(packed_size);

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_u32(header, static_cast<std::uint32_t>(width));
  put_u32(header, static_cast<std::uint32_t>(height));
  // The length is given because the literal contains zero bytes.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter choice, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  std::ofstream f(path, std::ios::binary);
  f << png;
  return static_cast<bool>(f.flush());
}

}  // namespace korvanel::png
