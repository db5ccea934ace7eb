// Files notes into the folder given as its argument until it is killed: the
// sample note once, then distilled notes, captions notes of a video and
// notes of a caption file in turn, each 1 to 4 MB and ending in the line
// "END OF NOTE". The crash test kills it at random moments and checks that
// every note it left is whole.
#include <cstdio>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "notes/writers.hpp"

int main(int argc, char** argv) {
  using namespace korvanel;
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvanel-note-writer FOLDER\n");
    return 2;
  }
  auto dir = files::Dir::open(argv[1]);
  if (!dir) {
    std::fprintf(stderr, "%s: %s\n", argv[1], files::io_error_text(dir.error()).c_str());
    return 1;
  }
  const vault::Folder folder{argv[1], std::move(*dir)};
  if (!notes::write_sample_note(folder)) return 1;
  transcript::Transcript t;
  t.video_id = "dQw4w9WgXcQ";
  t.title = "A long talk";
  t.channel = "Channel";
  t.language = "en";
  // Made once, so the writer spends its time writing when it is killed.
  std::vector<std::string> fillers(4);
  const std::string words = "Some words of the talk, said at length and written out whole. ";
  for (std::size_t i = 0; i < fillers.size(); ++i)
    while (fillers[i].size() < ((i + 1) << 20)) fillers[i] += words;
  for (unsigned round = 0;; ++round) {
    const std::string& filler = fillers[round % 4];
    t.segments = {{0, filler}, {3'600'000, "END OF NOTE"}};
    Result<std::filesystem::path> written = [&]() -> Result<std::filesystem::path> {
      switch (round % 3) {
        case 0: return notes::write_note(folder, t, filler + "\n\nEND OF NOTE", "openai", "model", "en", {{1, 1}});
        case 1: return notes::write_captions_note(folder, t);
        default: return notes::write_file_note(folder, t, "talk.txt", false);
      }
    }();
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().c_str());
      return 1;
    }
  }
}
