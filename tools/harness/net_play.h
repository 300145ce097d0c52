// The harness as one side of an online game: --host PORT or --join
// 127.0.0.1:PORT. Both sides start the host's level with two players; each
// side's keys (its bot's, with --bot) drive its own tank, the other tank's
// keys come from the network.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/game.h"

namespace ifold {
struct OnlineGame;
}

namespace ifold::harness {

struct NetOptions {
  int host_port = -1;        // --host PORT (0: any free port, printed on stderr)
  std::string join_address;  // --join ADDRESS:PORT
  std::uint16_t join_port = 0;
  double pace_ms = 13;       // --net-pace MS: a tick per MS of wall time (0: flat out)
  int delay = 0;             // --net-delay N: this input delay, not measured
  std::string stats_file;    // --net-stats FILE: every tick's wall time and wait for keys
  bool on() const { return host_port >= 0 || !join_address.empty(); }
};

// Parses ADDRESS:PORT (the address only 127.0.0.1 or localhost here).
bool parse_join(const std::string& s, NetOptions& o, std::string& error);

// The online game of one harness run.
class NetPlay {
 public:
  explicit NetPlay(const NetOptions& opt);
  ~NetPlay();
  // Where both sides start: the host's seed, set and level.
  struct Start {
    std::uint32_t seed = 1;
    int level_set = 1, level = 1;
  };
  // Connects and waits (up to 30 s) for the partner and the game; the host
  // offers `offer`, the joiner gets the host's. The data identity is that of
  // the working folder (the run's, which shows the data tree). False with `error`.
  bool connect(const Start& offer, Start& out, std::string& error);
  // Makes g's ticks take their input from the network; this side's keys are
  // its own player's (the bot's for that tank).
  void attach(Game& g);
  // Ends the online game: `finished` waits for the partner to have every key.
  void finish(bool finished);
  // {"ticks": .., "delay": [min, max], "rtt_ms": .., "rejected": ..}
  std::string json() const;
  // Writes the stats file, if asked for: one line per tick, the ms from the
  // first tick and the ms it waited for the partner's keys.
  bool write_stats(std::string& error) const;

 private:
  NetOptions opt_;
  std::unique_ptr<OnlineGame> online_;
};

}  // namespace ifold::harness
