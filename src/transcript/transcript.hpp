// The captions of one video and the few facts about it that notes need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvanel::transcript {

struct Segment {
  uint64_t start_ms = 0;
  std::string text;
  bool operator==(const Segment&) const = default;
};

struct Chapter {
  uint64_t start_ms = 0;
  std::string title;
  bool operator==(const Chapter&) const = default;
};

struct Transcript {
  std::string video_id;
  std::string title;
  std::string channel;
  uint64_t length_seconds = 0;
  std::string language;
  bool auto_generated = false;
  std::vector<Segment> segments;
  std::vector<Chapter> chapters;
  bool operator==(const Transcript&) const = default;
};

}  // namespace korvanel::transcript
