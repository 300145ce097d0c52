// File streams: whole-file reads into memory (game files are small), buffered
// writes. Handles are never reused within a run, and every call on an unknown
// or closed handle does nothing.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/system.h"
#include "engine/media/file_write.h"
#include "engine/media/prefetch.h"

namespace eng {

namespace {

struct OpenFile {
  bool writing = false;
  std::vector<unsigned char> data;  // reading: the whole file
  size_t pos = 0;
  std::unique_ptr<FileReplacer> out;  // writing: the file replaces the old one at CloseFile
};

struct FileTable {
  std::unordered_map<FileHandle, OpenFile> files;
  FileHandle next = 0;
  std::string last_error;
  // A write stream still open when the program ends is completed, as closing it would.
  ~FileTable() {
    std::string error;
    for (auto& [h, f] : files) {
      if (f.out) f.out->commit(error);
    }
  }
};

FileTable& table() {
  static FileTable t;
  return t;
}

OpenFile* find(FileHandle h) {
  if (h == 0) return nullptr;
  auto it = table().files.find(h);
  return it == table().files.end() ? nullptr : &it->second;
}

OpenFile* reader(FileHandle h) {
  OpenFile* f = find(h);
  return f && !f->writing ? f : nullptr;
}

OpenFile* writer(FileHandle h) {
  OpenFile* f = find(h);
  return f && f->writing ? f : nullptr;
}

bool is_regular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::size_t max_bytes(FileKind kind) {
  switch (kind) {
    case FileKind::Image: return kMaxImageFileBytes;
    case FileKind::Model: return kMaxModelFileBytes;
    case FileKind::Sound: return kMaxSoundFileBytes;
    case FileKind::Data: break;
  }
  return kMaxDataFileBytes;
}

FileHandle add(OpenFile&& f) {
  FileTable& t = table();
  const FileHandle h = ++t.next;
  t.files.emplace(h, std::move(f));
  return h;
}

// Reads 4 bytes little-endian; a short read consumes the rest and gives zeros.
bool read4(FileHandle h, unsigned char b[4]) {
  OpenFile* f = reader(h);
  if (!f) return false;
  if (f->data.size() - f->pos < 4) {
    f->pos = f->data.size();
    return false;
  }
  std::memcpy(b, f->data.data() + f->pos, 4);
  f->pos += 4;
  return true;
}

void write_bytes(FileHandle h, const void* p, size_t n) {
  OpenFile* f = writer(h);
  if (f && n > 0) f->out->write(p, n);
}

}  // namespace

std::string NativePath(const std::string& path) {
  std::string p = path;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

bool FileExists(const std::string& path) { return is_regular(NativePath(path)); }

bool MakeFolder(const std::string& path, std::string& error) {
  const std::string native = NativePath(path);
  struct stat st {};
  if (::mkdir(native.c_str(), 0777) != 0) {
    const int e = errno;
    if (e == EEXIST && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    error = "cannot make the folder \"" + native + "\": " +
            (e == EEXIST ? std::string("a file of that name is in the way") : std::string(std::strerror(e)));
    return false;
  }
  return true;
}

std::size_t MaxFileBytes(FileKind kind) { return max_bytes(kind); }

bool ReadFileBytes(const std::string& path, FileKind kind, std::vector<std::uint8_t>& bytes, std::string& error,
                   bool* missing) {
  ReadFailure why = ReadFailure::none;
  const bool ok = read_file(NativePath(path), bytes, error, max_bytes(kind), &why);
  if (missing) *missing = why == ReadFailure::missing;
  return ok;
}

void PrefetchFiles(const std::vector<std::string>& files) {
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const std::string& f : files) paths.push_back(NativePath(f));
  prefetch::start(paths);
}

std::string FileProblem(const std::string& path, FileKind kind) {
  return file_problem(NativePath(path), max_bytes(kind));
}

// A stream holds the whole file in memory; the files the game reads this way
// (the settings) are data files.
FileHandle ReadFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadFileBytes(path, FileKind::Data, bytes, error)) return 0;
  OpenFile f;
  f.data = std::move(bytes);
  return add(std::move(f));
}

// The written bytes go to a temporary file beside the target and replace it
// only at CloseFile, so a failed or interrupted write leaves the old file whole.
FileHandle WriteFile(const std::string& path) {
  OpenFile f;
  f.writing = true;
  f.out = std::make_unique<FileReplacer>();
  if (!f.out->open(NativePath(path), table().last_error)) return 0;
  return add(std::move(f));
}

bool CloseFile(FileHandle h) {
  OpenFile* f = find(h);
  if (!f) return false;
  bool ok = true;
  if (f->out) ok = f->out->commit(table().last_error);
  table().files.erase(h);
  return ok;
}

std::string FileError() { return table().last_error; }

int RemoveStaleTemporaries(const std::string& path) { return remove_stale_temporaries(NativePath(path)); }

bool Eof(FileHandle h) {
  OpenFile* f = reader(h);
  // Nothing more can be read from a closed, unknown or write-only handle, so
  // a reading loop on it ends at once.
  return !f || f->pos >= f->data.size();
}

std::string ReadLine(FileHandle h) {
  OpenFile* f = reader(h);
  std::string line;
  if (!f) return line;
  while (f->pos < f->data.size()) {
    const unsigned char c = f->data[f->pos++];
    if (c == '\n' || c == 0) break;
    if (c == '\r') continue;
    line.push_back(static_cast<char>(c));
  }
  return line;
}

void WriteLine(FileHandle h, const std::string& s) {
  write_bytes(h, s.data(), s.size());
  write_bytes(h, "\r\n", 2);
}

std::int32_t ReadInt(FileHandle h) {
  unsigned char b[4];
  if (!read4(h, b)) return 0;
  const std::uint32_t u = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                          (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  return static_cast<std::int32_t>(u);
}

float ReadFloat(FileHandle h) {
  unsigned char b[4];
  if (!read4(h, b)) return 0.0f;
  const std::uint32_t u = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                          (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}

void WriteInt(FileHandle h, std::int32_t v) {
  const std::uint32_t u = static_cast<std::uint32_t>(v);
  const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                              static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
  write_bytes(h, b, 4);
}

void WriteFloat(FileHandle h, float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  WriteInt(h, static_cast<std::int32_t>(u));
}

}  // namespace eng
