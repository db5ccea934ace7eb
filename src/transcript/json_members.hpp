// Reading members of outside JSON where a missing member and one of another
// type mean the same: absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace korvanel::transcript {

// The member of an object; null when v is no object or lacks it.
inline const nlohmann::json* member(const nlohmann::json& v, const char* name) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

// A non-negative JSON integer (fractions and negatives are absent).
inline std::optional<uint64_t> non_negative(const nlohmann::json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  return std::nullopt;
}

inline std::optional<std::string> text_at(const nlohmann::json* v) {
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

}  // namespace korvanel::transcript
