// Note search: passages of the system's own notes holding every word of a query.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/settings.hpp"
#include "vault/grant.hpp"

namespace korvanel::notes {

// One search result. JSON keys in this order: note, title, text, url.
struct Hit {
  std::string note;   // the note's file name
  std::string title;  // the front matter's title value, quotes stripped
  std::string text;   // the passage as plain text
  std::string url;    // the address playing the video at that moment, or ""
  bool operator==(const Hit&) const = default;
};

void to_json(nlohmann::ordered_json& j, const Hit& hit);

inline constexpr std::size_t kMaxHits = 60;

// Hits in the open folder's notes, newest note first, document order within
// a note, at most kMaxHits. Never fails: anything unusable just gives fewer
// hits.
std::vector<Hit> search(const vault::Folder& folder, std::string_view query);

// A passage as plain text: links reduced to their labels, list and quote
// markers removed, lines joined with single spaces.
std::string plain(std::string_view passage);

// Command search_notes: search under the notes-folder grant; an empty list on
// any failure.
std::vector<Hit> search_notes(const config::SettingsFile& settings, vault::VaultGrant& grant,
                              std::string_view query);

}  // namespace korvanel::notes
