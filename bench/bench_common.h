// Helpers the benchmarks share: where the data tree is, wall time, and the CPU
// time of this thread or of the whole process.
#pragma once

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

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

// Milliseconds on the steady clock.
inline double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU milliseconds of all the process's threads (a software renderer's raster
// threads included).
inline double process_cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// CPU time of the calling thread.
inline double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A --size argument, WxH with each side from min_side to 16384; says what it
// wants on stderr and returns false otherwise.
inline bool parse_size(const char* text, int min_side, int& width, int& height) {
  int w = 0, h = 0;
  if (std::sscanf(text, "%dx%d", &w, &h) != 2 || w < min_side || h < min_side || w > 16384 ||
      h > 16384) {
    std::fprintf(stderr, "--size wants WxH, e.g. 1920x1200\n");
    return false;
  }
  width = w;
  height = h;
  return true;
}

// A number of seconds for the option `name`, over 0 and under an hour; says
// what it wants on stderr and returns false otherwise.
inline bool parse_seconds(const char* name, const char* text, double& seconds) {
  const double v = std::atof(text);
  if (!(v > 0 && v < 3600)) {
    std::fprintf(stderr, "%s wants a number of seconds\n", name);
    return false;
  }
  seconds = v;
  return true;
}

// The sample at fraction p (0..1) of the sorted samples; 0 for none.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace bench
