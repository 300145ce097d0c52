// Lockstep between two sides over a simulated channel that loses, repeats
// and reorders packets: both run the same ticks with the same keys, and each
// tick's keys are those the owning side sampled for it.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>

#include "net/lockstep.h"

namespace ifold::net {
namespace {

// The keys a side samples before running `tick`: varied, side-specific.
std::uint32_t keys_of(int side, std::uint32_t tick) { return ((tick * 7 + 3) ^ (side ? 0x155u : 0x2aau)) & 0x3ffu; }

struct Channel {
  std::mt19937 rng;
  int loss_pct, dup_pct;
  std::deque<Input> queue;
  void send(const Input& in) {
    if (int(rng() % 100) < loss_pct) return;
    queue.push_back(in);
    if (int(rng() % 100) < dup_pct) queue.push_back(in);
    // Reorder: now and then the newest overtakes the one before it.
    if (queue.size() >= 2 && rng() % 4 == 0) std::swap(queue[queue.size() - 1], queue[queue.size() - 2]);
  }
};

struct Side {
  Lockstep ls;
  std::uint32_t tick = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ran;
  std::map<std::uint32_t, std::uint32_t> sampled;  // tick -> own keys scheduled for it
};

// Runs both sides for `ticks` ticks; each step a side samples, runs while it
// can, and sends; the channels deliver a few packets. Returns false on a stall
// longer than any loss pattern explains.
void play(Side& a, Side& b, Channel& ab, Channel& ba, std::uint32_t ticks, int change_delay_at = -1) {
  int idle = 0;
  while ((a.tick < ticks || b.tick < ticks) && idle < 10000) {
    bool moved = false;
    for (Side* s : {&a, &b}) {
      if (s->tick >= ticks) continue;
      if (int(s->tick) == change_delay_at) s->ls.set_delay(s == &a ? s->ls.delay() + 3 : s->ls.delay() - 2);
      const std::uint32_t before = s->ls.local_next();
      ASSERT_TRUE(s->ls.sample(s->tick, keys_of(s->ls.me(), s->tick)));
      for (std::uint32_t t = before; t < s->ls.local_next(); ++t) s->sampled[t] = keys_of(s->ls.me(), s->tick);
      if (s->ls.ready(s->tick)) {
        s->ran.push_back(s->ls.take(s->tick));
        ++s->tick;
        moved = true;
      }
    }
    ab.send(a.ls.outgoing());
    ba.send(b.ls.outgoing());
    std::string err;
    for (auto [ch, to] : {std::pair{&ab, &b}, std::pair{&ba, &a}}) {
      if (!ch->queue.empty()) {
        ASSERT_TRUE(to->ls.receive(ch->queue.front(), err)) << err;
        ch->queue.pop_front();
      }
    }
    idle = moved ? 0 : idle + 1;
  }
  ASSERT_EQ(a.tick, ticks) << "side A stalled";
  ASSERT_EQ(b.tick, ticks) << "side B stalled";
}

TEST(Lockstep, BothSidesRunTheSameKeysThroughABadChannel) {
  struct Case {
    int delay_a, delay_b, loss, dup;
    unsigned seed;
  };
  const Case cases[] = {{1, 1, 0, 0, 1}, {3, 7, 5, 5, 2}, {15, 2, 30, 10, 3}, {4, 4, 60, 0, 4}};
  for (const Case& c : cases) {
    Side a{Lockstep(0, c.delay_a)}, b{Lockstep(1, c.delay_b)};
    Channel ab{std::mt19937(c.seed), c.loss, c.dup}, ba{std::mt19937(c.seed + 100), c.loss, c.dup};
    play(a, b, ab, ba, 600);
    ASSERT_EQ(a.ran, b.ran) << "delays " << c.delay_a << "/" << c.delay_b << " loss " << c.loss;
    // Player 1's keys are the host's (A), player 2's the joiner's (B), as sampled.
    for (std::uint32_t t = 0; t < 600; ++t) {
      const std::uint32_t p1 = t < std::uint32_t(c.delay_a) ? 0 : a.sampled.at(t);
      const std::uint32_t p2 = t < std::uint32_t(c.delay_b) ? 0 : b.sampled.at(t);
      ASSERT_EQ(a.ran[t], std::make_pair(p1, p2)) << "tick " << t;
    }
  }
}

TEST(Lockstep, ADelayChangedMidGameKeepsEveryTickOnce) {
  Side a{Lockstep(0, 4)}, b{Lockstep(1, 6)};
  Channel ab{std::mt19937(5), 10, 5}, ba{std::mt19937(6), 10, 5};
  play(a, b, ab, ba, 400, 200);  // A's delay grows by 3, B's shrinks by 2 at tick 200
  ASSERT_EQ(a.ran, b.ran);
  EXPECT_EQ(a.ls.delay(), 7);
  EXPECT_EQ(b.ls.delay(), 4);
  // A longer delay repeats the keys of the tick it was sampled on over the gap.
  EXPECT_EQ(a.sampled.at(204), a.sampled.at(207));
  EXPECT_EQ(a.sampled.at(207), keys_of(0, 200));
}

TEST(Lockstep, RuleBreakingInputIsRefused) {
  Lockstep ls(0, 2);
  std::string err;
  Input in;
  in.first_tick = 0;
  in.keys = {1, 2, 3};
  in.ack = 0;
  ASSERT_TRUE(ls.receive(in, err)) << err;
  EXPECT_EQ(ls.remote_next(), 3u);
  EXPECT_TRUE(ls.receive(in, err)) << "a repeat is fine";

  struct Case {
    const char* what;
    Input in;
  };
  Input changed = in;
  changed.keys = {1, 9, 3};
  Input far = in;
  far.first_tick = Lockstep::kWindow + 5;
  Input ack = in;
  ack.ack = 3;  // only ticks 0 and 1 were scheduled on this side
  Input hash = in;
  hash.hash_tick = 5;
  const Case cases[] = {{"keys of a tick changed", changed},
                        {"keys far beyond the window", far},
                        {"an ack of keys never sent", ack},
                        {"a hash off the hash ticks", hash}};
  for (const Case& c : cases) EXPECT_FALSE(ls.receive(c.in, err)) << c.what;
  EXPECT_EQ(ls.remote_next(), 3u);
}

TEST(Lockstep, ADivergenceIsFoundWhicheverHashComesFirst) {
  const std::uint32_t t = kHashEvery * 3 - 1;
  for (bool local_first : {true, false}) {
    for (bool same : {true, false}) {
      Lockstep ls(1, 3);
      Input in;
      in.keys = {0};
      in.hash_tick = t;
      in.hash = 77;
      std::string err;
      if (local_first) ls.local_hash(t, same ? 77 : 78);
      ASSERT_TRUE(ls.receive(in, err)) << err;
      if (!local_first) ls.local_hash(t, same ? 77 : 78);
      EXPECT_EQ(ls.divergence().has_value(), !same) << local_first;
      if (!same) {
        EXPECT_EQ(*ls.divergence(), t);
      }
    }
  }
}

TEST(Lockstep, DelayFollowsTheRoundTripWithinBounds) {
  struct Case {
    double rtt, jitter;
    int delay;
  };
  // One way plus the spread, in ticks of 40/3 ms, rounded up, plus one:
  // 100 ms and 20 ms of spread is 70 ms, 5.25 ticks, so 6 + 1.
  const Case cases[] = {{0, 0, 1}, {2, 0, 2}, {100, 0, 5}, {100, 20, 7}, {2000, 0, kMaxDelay}, {-5, -1, 1}};
  for (const Case& c : cases) EXPECT_EQ(delay_for_round_trip(c.rtt, c.jitter), c.delay) << c.rtt;
}

}  // namespace
}  // namespace ifold::net
