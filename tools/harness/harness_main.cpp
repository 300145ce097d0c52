#include <cstdio>
#include <fstream>

#include "harness.h"

int main(int argc, char** argv) {
  ifold::harness::Options opt;
  std::string error;
  if (!ifold::harness::parse_args(argc, argv, opt, error)) {
    if (error == "help") {
      std::printf("%s", ifold::harness::usage().c_str());
      return 0;
    }
    std::fprintf(stderr, "ironfold-harness: %s\n\n%s", error.c_str(), ifold::harness::usage().c_str());
    return 2;
  }
  ifold::harness::Result r = ifold::harness::run(opt);
  std::string json = r.json();
  std::printf("%s\n", json.c_str());
  if (!opt.summary_file.empty()) std::ofstream(opt.summary_file) << json << "\n";
  // A crash, or a trace cut short at its bound: the run did not do what was asked.
  if (r.exit_reason == "crash" || r.exit_reason == "trace-limit" || r.exit_reason == "net-error") {
    if (!r.message.empty()) std::fprintf(stderr, "ironfold-harness: %s\n", r.message.c_str());
    return 1;
  }
  // A replay: whether every state digest matched, in words; the status says it too.
  if (r.replaying) {
    std::fprintf(stderr, "ironfold-harness: replay %s: %s\n", opt.replay_file.c_str(),
                 r.replay.verdict.c_str());
    if (!r.replay.played || r.replay.mismatches > 0) return 1;
  }
  return 0;
}
