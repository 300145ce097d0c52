// Whole files in and out. Replacing a file safely: the bytes go to a temporary file beside the target
// (unique to this process, so two writers never share it) and are renamed over
// it, so a failed write never leaves half a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace eng {

// False with a message naming the file when it cannot be written.
bool replace_file(const std::string& path, const void* data, std::size_t size, std::string& error);

// Upper bounds for the files read whole into memory. Anything larger is
// refused before a byte is read: the game's own files are far smaller, and a
// bound keeps a damaged or hostile data tree from eating the machine's memory.
constexpr std::size_t kMaxDataFileBytes = std::size_t{1} << 20;    // level maps, rosters, settings: 1 MiB
constexpr std::size_t kMaxImageFileBytes = std::size_t{80} << 20;  // a 4096x4096 RGBA TGA or BMP is 64 MiB
constexpr std::size_t kMaxModelFileBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxSoundFileBytes = std::size_t{64} << 20;  // over an hour of Ogg Vorbis music

enum class ReadFailure { none, missing, not_a_file, too_large, io_error };

// The one reader of outside bytes. Reads a whole regular file of at most
// max_bytes. A folder, a pipe, a device, a socket (or a link to one of them)
// is refused without blocking and without reading from it. On failure
// `error` names the file and says why, and `why` (when given) tells a missing
// file apart from an unusable one.
bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
               std::size_t max_bytes, ReadFailure* why = nullptr);

// What read_file would refuse the path for, without reading it: "" for a
// regular file within the bound, else the reason ("no such file", ...).
std::string file_problem(const std::string& path, std::size_t max_bytes, ReadFailure* why = nullptr);

}  // namespace eng
