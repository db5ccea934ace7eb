#include "notes/lookup.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "app/app.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "config/msg.hpp"
#include "config/settings.hpp"
#include "notes/note_file.hpp"
#include "notes/scan.hpp"
#include "transcript/video_id.hpp"
#include "vault/grant.hpp"

namespace korvanel::notes {

namespace fs = std::filesystem;

std::optional<std::vector<NoteFile>> list_notes(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<NoteFile> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p.extension() != ".md") continue;
    NoteFile f{p, 0};
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      f.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::optional<std::string> read_note(const fs::path& path) {
  auto content = files::read_file(path);
  if (!content || !text::valid_utf8(*content)) return std::nullopt;
  return std::move(content).value();
}

std::string frontmatter_value(std::string_view block, std::string_view key) {
  std::string value;
  any_line(block, [&](std::string_view line) {
    if (line.substr(0, key.size()) != key) return false;
    std::string_view v = text::trim(line.substr(key.size()));
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    value = std::string(v);
    return true;
  });
  return value;
}

std::string file_name_text(const fs::path& path) { return text::lossy_utf8(path.filename().string()); }

std::optional<std::string_view> frontmatter(std::string_view text) {
  if (text.substr(0, 3) != "---") return std::nullopt;
  std::size_t i = 3;
  while (i < text.size() && text[i] == '\r') ++i;
  if (i >= text.size() || text[i] != '\n') return std::nullopt;
  const std::string_view rest = text.substr(i + 1);
  const std::size_t end = rest.find("\n---");
  if (end == std::string_view::npos) return std::nullopt;
  return rest.substr(0, end);
}

bool is_own_note(std::string_view block) {
  return any_line(block, [](std::string_view line) { return text::trim(line) == "tool: Korvanel"; });
}

namespace {

bool is_captions_note(std::string_view block) {
  return any_line(block, [](std::string_view line) { return text::trim(line) == "mode: captions"; });
}

bool names_video(std::string_view block, std::string_view video_id) {
  return any_line(block, [&](std::string_view line) {
    if (line.substr(0, 7) != "source:") return false;
    const auto id = transcript::parse_video_id(text::trim(line.substr(7)));
    return id && *id == video_id;
  });
}

// The newest candidate for which matches(block) holds.
template <class Match>
std::optional<fs::path> newest_matching(std::string_view folder, Match&& matches) {
  auto dir = vault(folder);
  if (!dir) return std::nullopt;
  auto listed = list_notes(fs::path(*dir));
  if (!listed) return std::nullopt;
  std::optional<NoteFile> best;
  for (auto& f : *listed) {
    auto content = read_note(f.path);
    if (!content) continue;
    const auto block = frontmatter(*content);
    if (!block || !is_own_note(*block) || !matches(*block)) continue;
    if (!best || f.mtime_ns > best->mtime_ns) best = std::move(f);
  }
  if (!best) return std::nullopt;
  return best->path;
}

std::string no_note() { return i18n::msg("err.lib.row_has_no_note").text(); }

}  // namespace

std::optional<fs::path> find_filed(std::string_view folder, std::string_view video_id, bool captions) {
  return newest_matching(folder, [&](std::string_view block) {
    return is_captions_note(block) == captions && names_video(block, video_id);
  });
}

std::optional<fs::path> find_filed_file(std::string_view folder, std::string_view file_name) {
  const std::string wanted = "source_file: " + yaml_quote(file_name);
  return newest_matching(folder, [&](std::string_view block) {
    return any_line(block, [&](std::string_view line) { return text::trim_end(line) == wanted; });
  });
}

Result<std::optional<fs::path>> find_filed_for(app::App& app, std::string_view link, bool captions) {
  auto cfg = config::load(app);
  if (!cfg) return err(std::move(cfg).error());
  using Found = Result<std::optional<fs::path>>;
  if (link.substr(0, 5) == "file:") {
    const std::string name(link.substr(5));
    return vault::write_with_access(app, *cfg, [&](const std::string& folder) -> Found {
      return find_filed_file(folder, name);
    });
  }
  const auto id = transcript::parse_video_id(link);
  if (!id) return std::optional<fs::path>();
  return vault::write_with_access(app, *cfg, [&](const std::string& folder) -> Found {
    return find_filed(folder, *id, captions);
  });
}

std::optional<std::string> filed_note(app::App& app, std::string_view url, bool captions) {
  auto found = find_filed_for(app, url, captions);
  if (!found || !*found) return std::nullopt;
  std::string name = file_name_text(**found);
  if (name.empty()) return std::nullopt;
  return name;
}

Status open_filed_note(app::App& app, std::string_view url, bool captions) {
  auto found = find_filed_for(app, url, captions);
  if (!found) return err(std::move(found).error());
  if (!*found) return err(no_note());
  const fs::path& path = **found;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return err(files::io_error_text(errno));
  return app.open_path(path.string());
}

}  // namespace korvanel::notes
