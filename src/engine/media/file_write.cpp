#include "engine/media/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace eng {

namespace {

std::mutex g_scratch_mutex;
std::string g_scratch;  // with a trailing '/', or empty

// Whether `path` (relative to the working folder, or absolute) lies in the
// scratch folder.
bool in_scratch(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_scratch_mutex);
  if (g_scratch.empty()) return false;
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return false;
    full = std::string(cwd) + "/" + full;
    std::free(cwd);
  }
  return full.compare(0, g_scratch.size(), g_scratch) == 0 && full.find("/../") == std::string::npos;
}

}  // namespace

void FileReplacer::set_scratch_folder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_scratch_mutex);
  g_scratch = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

bool FileReplacer::open(const std::string& path, std::string& error) {
  static std::atomic<unsigned> counter{0};
  discard();
  target_ = path;
  // A link is followed, so that the file it leads to is the one replaced.
  char* real = ::realpath(path.c_str(), nullptr);
  struct stat st {};
  if (real && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) target_ = real;
  std::free(real);
  // Unique to this process and call, so two writers never share it.
  flush_ = !in_scratch(target_);
  tmp_ = target_ + "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + ".tmp";
  fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd_ < 0) {
    error = path + ": cannot open for writing: " + std::strerror(errno);
    tmp_.clear();
    return false;
  }
  errno_ = 0;
  // The new file keeps the permissions of the one it replaces.
  if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd_, st.st_mode & 07777);
  return true;
}

void FileReplacer::write(const void* data, std::size_t size) {
  if (fd_ < 0 || errno_ != 0) return;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      errno_ = errno;
      return;
    }
    if (n == 0) {  // nothing written and no reason given: treat as a full disk
      errno_ = ENOSPC;
      return;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

bool FileReplacer::commit(std::string& error) {
  if (fd_ < 0) {
    error = target_ + ": not open for writing";
    return false;
  }
  int e = errno_;
  if (e == 0 && flush_ && ::fsync(fd_) != 0) e = errno;
  if (::close(fd_) != 0 && e == 0) e = errno;
  fd_ = -1;
  if (e == 0 && std::rename(tmp_.c_str(), target_.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(tmp_.c_str());
    tmp_.clear();
    error = target_ + ": cannot be written (" + std::strerror(e) + "); it keeps its former contents";
    return false;
  }
  tmp_.clear();
  if (!flush_) return true;
  // The rename itself reaches the disk with the folder (best effort).
  const auto slash = target_.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void FileReplacer::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
}

bool replace_file(const std::string& path, const void* data, std::size_t size, std::string& error) {
  FileReplacer out;
  if (!out.open(path, error)) return false;
  out.write(data, size);
  return out.commit(error);
}

namespace {

std::string mib(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Checks a stat result against what read_file accepts; "" when usable.
std::string judge(const struct stat& st, std::size_t max_bytes, ReadFailure& why) {
  if (S_ISDIR(st.st_mode)) {
    why = ReadFailure::not_a_file;
    return "a folder, not a file";
  }
  if (!S_ISREG(st.st_mode)) {
    why = ReadFailure::not_a_file;
    return "not a regular file (a pipe, device or socket)";
  }
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    why = ReadFailure::too_large;
    return "too large: " + std::to_string(static_cast<long long>(st.st_size)) + " bytes, more than the " +
           mib(max_bytes) + " allowed for it";
  }
  why = ReadFailure::none;
  return "";
}

std::string stat_problem(const std::string& path, std::size_t max_bytes, ReadFailure& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    why = e == ENOENT || e == ENOTDIR ? ReadFailure::missing : ReadFailure::io_error;
    return why == ReadFailure::missing ? "no such file" : std::string("cannot be read (") + std::strerror(e) + ")";
  }
  return judge(st, max_bytes, why);
}

}  // namespace

std::string file_problem(const std::string& path, std::size_t max_bytes, ReadFailure* why) {
  ReadFailure w = ReadFailure::none;
  std::string problem = stat_problem(path, max_bytes, w);
  if (why) *why = w;
  return problem;
}

namespace {

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::int64_t>(st.st_size);
  s.modified_s = st.st_mtim.tv_sec;
  s.modified_ns = st.st_mtim.tv_nsec;
  s.changed_s = st.st_ctim.tv_sec;
  s.changed_ns = st.st_ctim.tv_nsec;
  return s;
}

}  // namespace

bool file_stamp(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  stamp = stamp_of(st);
  return true;
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
               std::size_t max_bytes, ReadFailure* why, FileStamp* stamp) {
  bytes.clear();
  ReadFailure w = ReadFailure::none;
  auto fail = [&](const std::string& reason) {
    bytes.clear();
    bytes.shrink_to_fit();
    error = path + ": " + reason;
    if (why) *why = w;
    return false;
  };
  // A look before opening: a device is never opened, a FIFO never waited on.
  std::string problem = stat_problem(path, max_bytes, w);
  if (!problem.empty()) return fail(problem);
  // O_NONBLOCK: should the path have become a FIFO since, open returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int e = errno;
    w = e == ENOENT ? ReadFailure::missing : ReadFailure::io_error;
    return fail(w == ReadFailure::missing ? "no such file" : std::string("cannot be read (") + std::strerror(e) + ")");
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    w = ReadFailure::io_error;
    return fail(std::string("cannot be read (") + std::strerror(e) + ")");
  }
  problem = judge(st, max_bytes, w);  // what was opened is what counts
  if (!problem.empty()) {
    ::close(fd);
    return fail(problem);
  }
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      w = ReadFailure::io_error;
      return fail(std::string("cannot be read (") + std::strerror(e) + ")");
    }
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {  // it grew while being read
      ::close(fd);
      w = ReadFailure::too_large;
      return fail("too large: more than the " + mib(max_bytes) + " allowed for it");
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  if (why) *why = ReadFailure::none;
  if (stamp) *stamp = stamp_of(st);
  return true;
}

}  // namespace eng
