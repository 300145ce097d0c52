// Level compiler: the design format and checks (world/map_design.h) and the
// file helpers of the command-line program and the asset generator.
#pragma once

#include <cstddef>
#include <string>

#include "world/map_design.h"

namespace mapc {

// File helpers. `name` in messages is the path given.
bool read_file(const std::string& path, std::string& out, std::string& error);
bool write_file(const std::string& path, const void* data, std::size_t size, std::string& error);
// Parses, validates and writes `out_path`; the level name in messages is `name`.
bool compile_file(const std::string& in_path, const std::string& out_path, const std::string& name,
                  std::string& error);

}  // namespace mapc
