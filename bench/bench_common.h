// Helpers the benchmarks share: where the data tree is, and this thread's CPU time.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace bench {

// IFOLD_DATA, else the data tree beside the binary's folder (build/bin -> build/data).
inline std::filesystem::path data_dir() {
  if (const char* env = std::getenv("IFOLD_DATA")) return env;
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "data";
  buf[n] = 0;
  return std::filesystem::path(buf).parent_path().parent_path() / "data";
}

// CPU seconds this thread has used: steadier than wall time on a shared machine.
inline double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace bench
