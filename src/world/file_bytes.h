// Whole-file reads for the small binary and text files of a level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ifold {

struct FileBytes {
  bool ok = false;
  bool missing = false;  // not there at all (as opposed to unusable)
  std::string problem;   // when not ok: why ("a folder, not a file", ...)
  std::vector<std::uint8_t> bytes;
};

// The bytes of a game path ('\' separators allowed), through the engine's one
// reader: a folder, pipe, device or a file over 1 MiB is refused, never waited on.
FileBytes read_file_bytes(const std::string& game_path);

}  // namespace ifold
