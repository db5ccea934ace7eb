/*
 * Holds dropped files in two stages. A drop first waits in a pending list beside its paths; taking
 * it moves the paths into a lookup by number, while the caller gets numbers and names. Reading
 * goes through that lookup, so a number works only after its drop was taken and until the next
 * take.
 */
#include "app/dropped.hpp"

#include <algorithm>

#include "app/file_urls.hpp"
#include "app/opened.hpp"
#include "base/text.hpp"

namespace korvanel::dropped {

std::vector<std::string> local_paths(std::string_view uri_list) {
  std::vector<std::string> out;
  while (!uri_list.empty()) {
    const auto end = std::min(uri_list.find('\n'), uri_list.size());
    const std::string_view line = text::trim(uri_list.substr(0, end));
    uri_list.remove_prefix(std::min(end + 1, uri_list.size()));
    if (line.empty() || line.front() == '#' || text::ascii_lower(line.substr(0, 5)) != "file:") continue;
    if (auto path = opened::path_from_file_url(line)) out.push_back(std::move(*path));
  }
  return out;
}

nlohmann::ordered_json to_json(const Drop& drop) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& f : drop.files) files.push_back({{"id", f.id}, {"name", f.name}});
  return {{"files", std::move(files)}, {"uri_list", drop.uri_list}, {"text", drop.text}};
}

void Drops::add(const std::string& uri_list, const std::string& text) {
  Drop drop{{}, text::lossy_utf8(uri_list), text::lossy_utf8(text)};
  std::vector<std::string> paths = local_paths(uri_list);
  // The order matters: files[i] and paths[i] must stay the same file for take. Numbering runs on
  // across drops, so two files and then one get 1, 2 and 3, and an old number never reaches a
  // newer file.
  for (const auto& p : paths) drop.files.push_back({next_id_++, opened::name_of(p)});
  pending_.emplace_back(std::move(drop), std::move(paths));
}

std::vector<Drop> Drops::take() {
  // Happens even with nothing pending, so an empty take also ends reading of the previous files.
  readable_.clear();
  std::vector<Drop> out;
  for (auto& [drop, paths] : pending_) {
    for (std::size_t i = 0; i < paths.size(); ++i) readable_[drop.files[i].id] = std::move(paths[i]);
    out.push_back(std::move(drop));
  }
  pending_.clear();
  return out;
}

Result<std::string> Drops::read(std::uint64_t id, std::uint64_t max_bytes) const {
  const auto it = readable_.find(id);
  if (it == readable_.end()) return err("no dropped file has the number " + std::to_string(id));
  return opened::read_text(it->second, std::min(max_bytes, opened::kMaxBytes));
}

void files_dropped(shell::Shell& shell, Drops& drops, const std::string& uri_list, const std::string& text) {
  drops.add(uri_list, text);
  shell.emit("files-dropped");
}

}  // namespace korvanel::dropped
