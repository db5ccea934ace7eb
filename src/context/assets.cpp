/*
 * Turns a request path into a body and a content type. serve runs the steps in order: lookup picks
 * a table entry, decompress expands its bytes, and content_type reads the extension of the entry
 * found, not of the request, so a path answered with a fallback page is labelled as HTML. Nothing
 * is cached; each call expands the asset again.
 */
#include "context/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace korvanel::assets {

namespace {

// The pointer leads into the table, so it holds only while that vector is left unchanged.
const Asset* exact(const std::vector<Asset>& table, std::string_view path) {
  auto it = std::find_if(table.begin(), table.end(), [path](const Asset& a) { return a.path == path; });
  return it != table.end() ? &*it : nullptr;
}

}  // namespace

const Asset* lookup(const std::vector<Asset>& table, std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  const std::string p(path);
  // For "/" the names tried are "/", "/.html" and "//index.html"; when none is in the table, the
  // last line answers with the start page.
  for (const std::string& candidate : {p, p + ".html", p + "/index.html"})
    if (const Asset* a = exact(table, candidate)) return a;
  return exact(table, "/index.html");
}

std::optional<std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  size_t decoded = out.size();
  // One spare byte would be needed to notice a stream longer than recorded;
  // the decoder reports that as an error instead, so the size is exact.
  if (BrotliDecoderDecompress(asset.compressed.size(), reinterpret_cast<const uint8_t*>(asset.compressed.data()),
                              &decoded, reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != asset.size)
    return std::nullopt;
  return out;
}

std::string_view content_type(std::string_view path) {
  const auto dot = path.rfind('.');
  // A path without a dot gets an empty extension and so the generic binary type.
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  return "application/octet-stream";
}

std::optional<Served> serve(const std::vector<Asset>& table, std::string_view path) {
  const Asset* asset = lookup(table, path);
  if (!asset) return std::nullopt;
  auto body = decompress(*asset);
  if (!body) return std::nullopt;
  return Served{std::move(*body), content_type(asset->path)};
}

}  // namespace korvanel::assets
