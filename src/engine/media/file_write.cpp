/*
 * Replaces files through a temporary file beside the link-resolved target that is renamed over it.
 * When the folder refuses that file or the rename, it falls back to holding the bytes in memory
 * and overwriting the target in place. It also reads whole files under a size bound and reports
 * the file's stamp. FileReplacer::open resolves links, decides whether to fsync and creates the
 * temporary; write streams into it, commit flushes, closes and renames it, and discard undoes an
 * unfinished save. Live temporaries are registered by device and inode so remove_stale_temporaries
 * can tell them from leftovers.
 */
#include "engine/media/file_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace eng {

namespace {

// Guards g_scratch, which set_scratch_folder writes and in_scratch reads, possibly from different
// threads.
std::mutex g_scratch_mutex;
std::string g_scratch;  // with a trailing '/', or empty

// The temporary files this process is writing now (device, inode): another
// process's leftovers are told from them by their number, but a process
// started again under the same number (a container's) must not take its own
// save under way for one.
std::mutex g_open_mutex;
// Entries are added by open right after the temporary is created and erased by forget_open_tmp
// before its descriptor is closed, so the set holds only files still being written.
std::set<std::pair<dev_t, ino_t>> g_open_tmps;

// getcwd with a null buffer allocates one of the needed size, freed here; "." is the fallback when
// the working folder cannot be found.
std::string cwd_path() {
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return ".";
  std::string s = cwd;
  std::free(cwd);
  return s;
}

// Whether `path` (relative to the working folder, or absolute) lies in the
// scratch folder.
bool in_scratch(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_scratch_mutex);
  if (g_scratch.empty()) return false;
  std::string full = path;
  // A relative path gets the working folder in front, unnormalised: "a/b" becomes "/home/g/a/b".
  if (full.empty() || full[0] != '/') full = cwd_path() + "/" + full;
  // The prefix test relies on g_scratch ending in '/', so "/tmp/s/" matches "/tmp/s/x" but not
  // "/tmp/sx"; any "/../" is refused because it could climb back out past the prefix.
  return full.compare(0, g_scratch.size(), g_scratch) == 0 && full.find("/../") == std::string::npos;
}

// "a/b/c" gives "a/b", "/c" gives "/", and "c" gives ".".
std::string folder_of(const std::string& p) {
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}

// The text after the last slash; "dir/" gives "".
std::string name_of(const std::string& p) {
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// "./x" becomes the working folder plus "/x"; "../x" is joined as it stands, not normalised.
std::string absolute(const std::string& p) {
  if (!p.empty() && p[0] == '/') return p;
  if (p == ".") return cwd_path();
  return cwd_path() + "/" + (p.compare(0, 2, "./") == 0 ? p.substr(2) : p);
}

// Where `path` leads through links, whether or not that file exists yet: the
// path itself when it is no link, else an absolute path (its folder resolved
// when it exists). False with `err` for a loop of links.
bool follow_links(const std::string& path, std::string& out, int& err) {
  std::string p = path;
  bool linked = false;
  // At most 40 links are followed before giving up with ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // Stops when lstat fails (the file does not exist yet) or finds something other than a link,
    // so an unlinked path is returned unchanged.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      // Only a path reached through a link is made absolute: from /home/g/run, link "save" to
      // "../data/save" becomes "./../data/save", whose folder realpath turns into
      // "/home/g/data/save".
      if (linked) {
        char* real = ::realpath(folder_of(p).c_str(), nullptr);
        if (real) {
          const std::string dir = real;
          std::free(real);
          // For the root folder the empty prefix avoids "//name".
          p = (dir == "/" ? "" : dir) + "/" + name_of(p);
        } else {
          // The folder does not exist either: the path is made absolute without resolving it.
          p = absolute(p);
        }
      }
      out = p;
      return true;
    }
    char buf[PATH_MAX + 1];
    // readlink does not add a terminating zero, so only the returned length n is used.
    const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
    // An empty link target counts as ENOENT.
    if (n <= 0) {
      err = n < 0 ? errno : ENOENT;
      return false;
    }
    const std::string to(buf, static_cast<std::size_t>(n));
    // A relative link target is taken from the folder the link sits in, not the working folder.
    p = to[0] == '/' ? to : folder_of(p) + "/" + to;
    linked = true;
  }
  err = ELOOP;
  return false;
}

// Opens an existing regular file for writing without truncating it (a pipe
// or device is refused without blocking); -1 with errno.
int open_for_overwrite(const std::string& path) {
  // No O_TRUNC: the old contents stay until write_in_place truncates; O_NONBLOCK keeps a FIFO
  // without a reader from blocking the open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  // Anything but a regular file fails with EINVAL, which open recognises so it can report the
  // folder's error instead.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// The folder refuses a new file or the rename (no write permission, a sticky
// folder, a file mounted on its own): the file itself may still take the bytes.
bool rename_refused(int e) { return e == EACCES || e == EPERM || e == EROFS || e == EBUSY || e == EXDEV; }

// The file is identified through fstat of the still-open descriptor, so this must run before
// close; on any failure nothing is erased.
void forget_open_tmp(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return;
  std::lock_guard<std::mutex> lock(g_open_mutex);
  g_open_tmps.erase({st.st_dev, st.st_ino});
}

}  // namespace

void FileReplacer::set_scratch_folder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_scratch_mutex);
  // A missing trailing '/' is added ("/tmp/s" becomes "/tmp/s/"); "" switches scratch handling
  // off.
  g_scratch = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string FileReplacer::where() const {
  const std::string full = absolute(target_);
  // With a followed link both are named, as "/home/g/data/save (where save leads)".
  return target_ == path_ ? full : full + " (where " + path_ + " leads)";
}

bool FileReplacer::open(const std::string& path, std::string& error) {
  // Shared by every FileReplacer of the process; the atomic increment gives concurrent opens
  // distinct numbers.
  static std::atomic<unsigned> counter{0};
  // A reused object first drops any temporary or in-place buffer from an earlier open.
  discard();
  path_ = target_ = path;
  errno_ = 0;
  int e = 0;
  if (!follow_links(path, target_, e)) {
    // On failure target() reports the path as given.
    target_ = path;
    error = "cannot write " + path + ": its link cannot be followed (" + std::strerror(e) + ")";
    return false;
  }
  // Decided from the resolved target, so a link from outside into the scratch folder is not
  // flushed.
  flush_ = !in_scratch(target_);
  // Unique to this process and call, so two writers never share it.
  tmp_ = target_ + "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + ".tmp";
  // O_EXCL fails rather than reuse an existing file of the same name; 0666 is further reduced by
  // the umask.
  fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd_ >= 0) {
    struct stat st {};
    // Registered only when fstat succeeds.
    if (::fstat(fd_, &st) == 0) {
      std::lock_guard<std::mutex> lock(g_open_mutex);
      g_open_tmps.insert({st.st_dev, st.st_ino});
    }
    // The new file keeps the permissions of the one it replaces.
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd_, st.st_mode & 07777);
    return true;
  }
  // errno is saved before the calls below can overwrite it.
  e = errno;
  tmp_.clear();
  const std::string dir = absolute(folder_of(target_));
  // Only a refusal by the folder tries the target itself; a missing folder or any other error goes
  // straight to the message below.
  if (rename_refused(e)) {
    fd_ = open_for_overwrite(target_);
    if (fd_ >= 0) {
      in_place_ = true;
      return true;
    }
    struct stat st {};
    // The target exists but cannot be opened; an EINVAL (not a regular file) reports the folder's
    // error instead.
    if (::stat(target_.c_str(), &st) == 0) {
      error = "cannot write " + where() + ": neither the file nor its folder " + dir + " can be written (" +
              std::strerror(errno == EINVAL ? e : errno) + ")";
      return false;
    }
  }
  // Also reached when the folder refused and the target does not exist.
  error = e == ENOENT ? "cannot write " + where() + ": the folder " + dir + " does not exist"
                      : "cannot write " + where() + ": no file can be made in the folder " + dir + " (" +
                            std::strerror(e) + ")";
  return false;
}

void FileReplacer::write(const void* data, std::size_t size) {
  // After the first failure later writes are ignored, so errno_ keeps the first error for commit;
  // nothing happens when not open.
  if (fd_ < 0 || errno_ != 0) return;
  const char* p = static_cast<const char*>(data);
  // In place, the target is not touched until commit.
  if (in_place_) {
    held_.append(p, size);
    return;
  }
  // write may take fewer bytes than asked, so the rest is written in further rounds; EINTR is
  // retried.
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

// Overwrites from offset 0 with pwrite, then cuts off the old tail: an old file of 10 bytes
// replaced by 4 loses bytes 4 to 9.
bool FileReplacer::write_in_place(std::string& error) {
  std::size_t done = 0;
  int e = 0;
  while (done < held_.size()) {
    const ssize_t n = ::pwrite(fd_, held_.data() + done, held_.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      e = errno;
      break;
    }
    if (n == 0) {
      e = ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (e == 0 && ::ftruncate(fd_, static_cast<off_t>(held_.size())) != 0) e = errno;
  // fsync only outside the scratch folder, and only when writing and truncating succeeded.
  if (e == 0 && flush_ && ::fsync(fd_) != 0) e = errno;
  // The descriptor is closed even after a failure; a close error is reported only when nothing
  // failed before it.
  if (::close(fd_) != 0 && e == 0) e = errno;
  fd_ = -1;
  in_place_ = false;
  held_.clear();
  held_.shrink_to_fit();
  if (e == 0) return true;
  // done is zero only when no byte was written, so the old contents still stand.
  error = "cannot write " + where() + " (" + std::strerror(e) + ")" +
          (done > 0 ? "; it was being written in place and may be incomplete" : "; it keeps its former contents");
  return false;
}

bool FileReplacer::commit(std::string& error) {
  if (fd_ < 0) {
    error = "cannot write " + where() + ": not open for writing";
    return false;
  }
  if (in_place_) return write_in_place(error);
  // A write error from earlier skips fsync and rename and reaches the cleanup below.
  int e = errno_;
  if (e == 0 && flush_ && ::fsync(fd_) != 0) e = errno;
  // Before close, because the registration is found through the descriptor.
  forget_open_tmp(fd_);
  if (::close(fd_) != 0 && e == 0) e = errno;
  fd_ = -1;
  // A rename within the same folder replaces the target in one step.
  if (e == 0 && std::rename(tmp_.c_str(), target_.c_str()) != 0) {
    e = errno;
    // The bytes are whole in the temporary file: copied over the file itself
    // when only the rename is refused.
    std::vector<std::uint8_t> bytes;
    std::string ignored;
    // The temporary is read back with no size bound and copied over the target.
    if (rename_refused(e) && read_file(tmp_, bytes, ignored, SIZE_MAX)) {
      const int fd = open_for_overwrite(target_);
      if (fd >= 0) {
        ::unlink(tmp_.c_str());
        tmp_.clear();
        fd_ = fd;
        held_.assign(bytes.begin(), bytes.end());
        return write_in_place(error);
      }
    }
  }
  // Every failure removes the temporary; the target keeps its contents.
  if (e != 0) {
    ::unlink(tmp_.c_str());
    tmp_.clear();
    error = "cannot write " + where() + " (" + std::strerror(e) + "); it keeps its former contents";
    return false;
  }
  tmp_.clear();
  // Scratch files skip the folder fsync as well.
  if (!flush_) return true;
  // The rename itself reaches the disk with the folder (best effort).
  const int dfd = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void FileReplacer::discard() {
  if (fd_ >= 0) {
    // An in-place descriptor belongs to the target and was never registered.
    if (!in_place_) forget_open_tmp(fd_);
    ::close(fd_);
  }
  fd_ = -1;
  // In place tmp_ is empty, so the target itself is never unlinked here.
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
  in_place_ = false;
  held_.clear();
}

int remove_stale_temporaries(const std::string& path) {
  // The given path and, when a link leads elsewhere, the resolved file, since open puts its
  // temporaries beside the resolved one.
  std::vector<std::string> targets{path};
  std::string real;
  int e = 0;
  if (follow_links(path, real, e) && real != path) targets.push_back(real);
  const pid_t self = ::getpid();
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  for (const std::string& t : targets) {
    const std::string dir = folder_of(t), prefix = name_of(t) + ".";
    DIR* d = ::opendir(dir.c_str());
    if (!d) continue;
    while (const dirent* ent = ::readdir(d)) {
      // "<name>.<pid>.<n>.tmp", both numbers in decimal digits.
      const std::string name = ent->d_name;
      // The name must begin with "<name>." and end in ".tmp" with at least one character between.
      if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
          name.compare(name.size() - 4, 4, ".tmp") != 0)
        continue;
      const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
      const auto dot = middle.find('.');
      // Exactly one dot with digits on both sides and at most 9 digits for the process number:
      // "save.1234.7.tmp" gives middle "1234.7" and pid 1234.
      if (dot == 0 || dot == std::string::npos || dot + 1 == middle.size() || dot > 9 ||
          middle.find_first_not_of("0123456789.") != std::string::npos || middle.find('.', dot + 1) != std::string::npos)
        continue;
      const pid_t pid = static_cast<pid_t>(std::strtol(middle.substr(0, dot).c_str(), nullptr, 10));
      const std::string full = dir + "/" + name;
      struct stat st {};
      // lstat, so a link named like a temporary is neither followed nor removed.
      if (pid <= 0 || ::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      bool stale;
      // In this process a file is stale unless it is one of its own saves under way.
      if (pid == self) {
        std::lock_guard<std::mutex> lock(g_open_mutex);
        stale = g_open_tmps.count({st.st_dev, st.st_ino}) == 0;
      } else {
        // Signal 0 only tests for the process; EPERM means it exists under another user.
        const bool running = ::kill(pid, 0) == 0 || errno == EPERM;
        // After an hour the file goes even when a process with that number runs.
        stale = !running || now - st.st_mtime > 3600;
      }
      // Only successful removals are counted.
      if (stale && ::unlink(full.c_str()) == 0) ++removed;
    }
    ::closedir(d);
  }
  return removed;
}

bool replace_file(const std::string& path, const void* data, std::size_t size, std::string& error) {
  FileReplacer out;
  if (!out.open(path, error)) return false;
  // A write failure is kept and reported by commit.
  out.write(data, size);
  return out.commit(error);
}

namespace {

// Whole mebibytes rounded down: 80 << 20 gives "80 MiB", 1.5 MiB gives "1 MiB".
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
  // A negative size counts as too large; the comparison is made in 64 bits.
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
  // stat follows links, so a link to a folder is judged as a folder.
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    // ENOTDIR (a part of the path is a file) counts as missing.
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
  // Cleared first, so every failure leaves bytes empty.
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
  // The size was bounded by judge, so the reservation is at most max_bytes.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // Reads until end of file rather than st_size bytes, so growth during the read is caught
    // below.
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
  // The stamp comes from the fstat of the opened file, taken before reading.
  if (stamp) *stamp = stamp_of(st);
  return true;
}

}  // namespace eng
