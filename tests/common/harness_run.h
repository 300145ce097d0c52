// Runs the headless harness as its own process and returns what it printed
// (its JSON summary), for tests that play whole levels through the real loop.
#pragma once

#include <cstdio>
#include <string>

namespace test_common {

inline std::string harness_output(const std::string& args) {
  const std::string cmd = std::string(IFOLD_BIN_DIR) + "/ironfold-harness --no-render " + args;
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

}  // namespace test_common
