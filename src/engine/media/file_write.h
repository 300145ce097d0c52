// Whole files in and out. Replacing a file safely: the bytes go to a temporary file beside the target
// (unique to this process, so two writers never share it) and are renamed over
// it, so a failed write never leaves half a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace eng {

// False with a message naming the file when it cannot be written; the file
// then keeps its former contents.
bool replace_file(const std::string& path, const void* data, std::size_t size, std::string& error);

// A file written whole and then put in place of the old one: the bytes go to
// a temporary file in the same folder, which is flushed to the disk (fsync)
// and renamed over the target. Until commit succeeds the target is untouched;
// on any failure the temporary file is removed. A target that is a link is
// replaced where the link leads, so the link stays; a link that leads nowhere
// yet creates the file it names.
//
// Where the rename cannot be had (the target's folder takes no new files, or
// the target is mounted on its own) but the file itself can be written, it is
// written in place instead: the bytes are kept in memory until commit, which
// overwrites the file and cuts it to the new length. That file is then whole
// unless the disk fails in the middle of the write.
class FileReplacer {
 public:
  // A folder (absolute) whose files are thrown away with it: commit writes
  // and renames them as ever but does not force them to the disk. "" (the
  // default): every file is flushed.
  static void set_scratch_folder(const std::string& folder);

  FileReplacer() = default;
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;
  ~FileReplacer() { discard(); }

  // Creates the temporary file; false with `error` when it cannot.
  bool open(const std::string& path, std::string& error);
  bool is_open() const { return fd_ >= 0; }
  // Appends to the temporary file; the first failure is kept for commit.
  void write(const void* data, std::size_t size);
  // Flushes, closes and renames; false with `error` (the target unchanged).
  bool commit(std::string& error);
  // Drops the temporary file; the target is untouched.
  void discard();
  // The file the bytes go to: the path given, or where its links lead (an
  // absolute path then). Set by open.
  const std::string& target() const { return target_; }
  // True when open found no way to rename and writes the target in place.
  bool in_place() const { return in_place_; }

 private:
  std::string where() const;
  bool write_in_place(std::string& error);

  std::string path_, target_, tmp_;
  int fd_ = -1;
  int errno_ = 0;  // first write failure
  bool flush_ = true;
  bool in_place_ = false;
  std::string held_;  // in place: the new contents, written at commit
};

// Removes what interrupted saves of `path` left behind: the files
// "<name>.<pid>.<n>.tmp" beside it, and beside the file its link leads to,
// whose process has ended (or that are an hour old: process numbers come
// round again). A save under way in another process keeps its file. Returns
// how many were removed; nothing is said on failure.
int remove_stale_temporaries(const std::string& path);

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
// `stamp` (when given) is set from the file that was read.
struct FileStamp;
bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
               std::size_t max_bytes, ReadFailure* why = nullptr, FileStamp* stamp = nullptr);

// What tells one state of a file from another: which file the path led to,
// its size, and when its contents and its inode last changed (to the
// nanosecond). Equal stamps: the bytes read under the first are still there.
struct FileStamp {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = -1;
  std::int64_t modified_s = 0, modified_ns = 0, changed_s = 0, changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the file the path leads to now; false when there is none.
bool file_stamp(const std::string& path, FileStamp& stamp);

// What read_file would refuse the path for, without reading it: "" for a
// regular file within the bound, else the reason ("no such file", ...).
std::string file_problem(const std::string& path, std::size_t max_bytes, ReadFailure* why = nullptr);

}  // namespace eng
