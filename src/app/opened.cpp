/*
 * Carries file paths from the system or the command line to the page. deliver queues the paths and
 * then sends an event with no file in it, so the page has to ask back. take_opened_files then
 * empties the queue and reads each file at that moment. The mutex covers only the list, not the
 * disk reads.
 */
#include "app/opened.hpp"

#include "base/files.hpp"
#include "base/text.hpp"

namespace korvanel::opened {

void Opened::append(const std::vector<std::string>& paths) {
  std::lock_guard lock(mu_);
  paths_.insert(paths_.end(), paths.begin(), paths.end());
}

std::vector<std::string> Opened::take_all() {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  // Swapping under the lock empties the list in one step, so a path appended meanwhile lands in
  // the next take and is neither lost nor returned twice.
  out.swap(paths_);
  return out;
}

nlohmann::ordered_json to_json(const OpenedFile& f) {
  nlohmann::ordered_json j;
  j["name"] = f.name;
  j["text"] = f.text;
  j["readable"] = f.readable;
  return j;
}

namespace {

// The last component of a path: what follows the last "/" once trailing
// slashes are ignored; "" when there is none (the root, or an empty path).
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // "." counts as no name, but ".." is handed back for the callers to turn down themselves.
  if (name == "." || name == "..") return name == ".." ? name : std::string_view();
  return name;
}

}  // namespace

bool is_openable(const std::string& path) {
  const std::string_view name = last_component(path);
  if (name.empty() || name == "..") return false;
  const auto dot = name.rfind('.');
  // A dot in first place marks a hidden file, not an extension: ".srt" is refused, while
  // "talk.en.SRT" splits at its last dot and passes.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() != 3 || !text::valid_utf8(ext)) return false;
  const std::string lower = text::ascii_lower(ext);
  return lower == "srt" || lower == "txt" || lower == "vtt";
}

std::vector<std::string> paths_from_args(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& a : args)
    if (is_openable(a)) out.push_back(a);
  return out;
}

void deliver(shell::Shell& shell, Opened& opened, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // Queued before the event goes out, so a page that answers at once finds the paths.
  opened.append(paths);
  shell.show_window();
  shell.emit("files-opened");
}

std::vector<OpenedFile> take_opened_files(Opened& opened) {
  std::vector<OpenedFile> out;
  for (const auto& p : opened.take_all()) out.push_back(read_one(p));
  return out;
}

OpenedFile read_one(const std::string& path) {
  OpenedFile f;
  f.name = name_of(path);
  auto text = read_text(path, kMaxBytes);
  // A failed read still yields an entry, with the name, empty text and readable left false.
  if (!text.ok()) return f;
  f.text = std::move(*text);
  f.readable = true;
  return f;
}

std::string name_of(const std::string& path) {
  const std::string_view name = last_component(path);
  return text::lossy_utf8(name.empty() || name == ".." ? std::string_view(path) : name);
}

Result<std::string> read_text(const std::string& path, std::uint64_t max_bytes) {
  auto bytes = files::read_file(path, max_bytes);
  if (!bytes.ok()) return err(bytes.error().text);
  return text::lossy_utf8(*bytes);
}

}  // namespace korvanel::opened
