// The replay file: what is written reads back the same; a file cut anywhere
// after its header reads up to its last whole chunk; a damaged chunk ends the
// ticks there; what is not a replay, or another format, is refused with a
// sentence.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/replay_file.h"

namespace ifold {
namespace {

using Bytes = std::vector<std::uint8_t>;

ReplayHeader sample_header() {
  ReplayHeader h;
  h.game_version = "1.10";
  h.data_identity = 0x0123456789abcdefULL;
  h.rnd_state = 0xfedcba9876543210ULL;
  h.rnd_inc = 0x1b873593ULL | 1;
  h.level_set = 2;
  h.level_number = 17;
  h.player_count = 2;
  h.p1_lives = 4;
  h.p2_lives = 0;
  h.p1_score = 12300;
  h.p2_score = 700;
  h.p1_star_level = 2;
  h.p2_star_level = 1;
  h.p1_coast = 3.25f;
  h.p2_coast = -0.5f;
  h.life_marker_timer = 12.5f;
  h.star_marker_timer = 1.0f;
  h.hash_every = 16;
  h.recorded_at = 1'800'000'000;
  return h;
}

// A varied input for tick t: runs of different lengths, both players, a
// developer key now and then, a stretch without the focus.
TickInput input_at(std::uint32_t t) {
  TickInput in;
  in.keys[0] = static_cast<std::uint8_t>((t / 7) % 32);
  in.keys[1] = static_cast<std::uint8_t>((t / 40) % 3 == 0 ? kKeyFire | kKeyUp : 0);
  in.dev = t % 97 == 0 ? kDevBonus : 0;
  in.suspended = t >= 300 && t < 340;
  return in;
}

struct Written {
  Bytes bytes;
  std::vector<std::size_t> chunk_ends;  // where each whole chunk ends
};

// Writes `ticks` ticks as the recorder does: a check every 16, a chunk every 64.
Written write_replay(std::uint32_t ticks, bool with_end) {
  Written w;
  w.bytes = encode_replay_start(sample_header());
  w.chunk_ends.push_back(w.bytes.size());
  ReplayChunker c;
  auto add = [&w](const Bytes& b) {
    if (b.empty()) return;
    w.bytes.insert(w.bytes.end(), b.begin(), b.end());
    w.chunk_ends.push_back(w.bytes.size());
  };
  for (std::uint32_t t = 0; t < ticks; ++t) {
    if (t % 16 == 0) c.check(t, 0x9e3779b97f4a7c15ULL * (t + 1));
    c.tick(input_at(t));
    if (c.ticks() % 64 == 0) add(c.take_chunk());
  }
  add(c.take_chunk());
  if (with_end) add(c.end_chunk(0xabcdefULL, ReplayEnd::kLost));
  return w;
}

std::vector<TickInput> inputs_of(const ReplayData& r) {
  std::vector<TickInput> out;
  ReplayCursor cur;
  TickInput in;
  while (next_replay_input(r, cur, in)) out.push_back(in);
  return out;
}

TEST(ReplayFile, WhatIsWrittenReadsBackTheSame) {
  const Written w = write_replay(1000, true);
  ReplayData r;
  std::string error;
  ASSERT_TRUE(read_replay(w.bytes, r, error)) << error;
  EXPECT_EQ(r.header, sample_header());
  EXPECT_TRUE(r.complete);
  EXPECT_FALSE(r.torn);
  EXPECT_EQ(r.end, ReplayEnd::kLost);
  EXPECT_EQ(r.final_hash, 0xabcdefULL);
  ASSERT_EQ(r.ticks, 1000u);
  const std::vector<TickInput> got = inputs_of(r);
  ASSERT_EQ(got.size(), 1000u);
  for (std::uint32_t t = 0; t < 1000; ++t) ASSERT_EQ(got[t], input_at(t)) << "tick " << t;
  ASSERT_EQ(r.checks.size(), 63u);
  for (std::size_t k = 0; k < r.checks.size(); ++k) {
    EXPECT_EQ(r.checks[k].tick, 16 * k);
    EXPECT_EQ(r.checks[k].hash, 0x9e3779b97f4a7c15ULL * (16 * k + 1));
  }
  // Runs make a steady input cheap: a key held for a whole level is a few
  // bytes per check, not per tick.
  ReplayChunker steady;
  for (std::uint32_t t = 0; t < 6400; ++t) steady.tick(input_at(0));
  EXPECT_LT(steady.take_chunk().size(), 32u);
}

TEST(ReplayFile, CutAnywhereReadsUpToTheLastWholeChunk) {
  const Written w = write_replay(700, true);
  ReplayData full;
  std::string error;
  ASSERT_TRUE(read_replay(w.bytes, full, error));
  const std::vector<TickInput> all = inputs_of(full);
  for (std::size_t cut = 0; cut < w.bytes.size(); ++cut) {
    const Bytes part(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    ReplayData r;
    const bool ok = read_replay(part, r, error);
    if (cut < w.chunk_ends.front()) {
      EXPECT_FALSE(ok) << "cut at " << cut << " leaves no header";
      continue;
    }
    ASSERT_TRUE(ok) << "cut at " << cut << ": " << error;
    EXPECT_FALSE(r.complete) << cut;
    // Exactly the chunks that end at or before the cut.
    std::size_t whole = 0;
    while (whole + 1 < w.chunk_ends.size() && w.chunk_ends[whole + 1] <= cut) ++whole;
    EXPECT_EQ(r.torn, cut != w.chunk_ends[whole]) << cut;
    const std::uint32_t want = std::min<std::uint32_t>(64 * static_cast<std::uint32_t>(whole), 700);
    ASSERT_EQ(r.ticks, want) << "cut at " << cut;
    const std::vector<TickInput> got = inputs_of(r);
    ASSERT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << cut;
  }
}

TEST(ReplayFile, ADamagedChunkEndsTheTicksThere) {
  const Written w = write_replay(640, true);
  // One bit flipped inside the fourth ticks chunk: its checksum fails, so the
  // first three chunks (192 ticks) are what is left.
  const std::size_t at = w.chunk_ends[3] + 20;
  Bytes damaged = w.bytes;
  damaged[at] ^= 0x04;
  ReplayData r;
  std::string error;
  ASSERT_TRUE(read_replay(damaged, r, error)) << error;
  EXPECT_EQ(r.ticks, 192u);
  EXPECT_TRUE(r.torn);
  EXPECT_FALSE(r.complete);
}

TEST(ReplayFile, WhatCannotBePlayedIsRefusedWithAReason) {
  const Bytes good = write_replay(100, true).bytes;
  auto with = [&good](std::size_t at, std::uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  Bytes header_bad = good;
  header_bad[12 + 8 + 3] ^= 0x40;  // inside the header chunk: its checksum fails
  const struct {
    const char* what;
    Bytes bytes;
    const char* says;
  } cases[] = {
      {"empty", {}, "not a replay"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}, "not a replay"},
      {"another format", with(8, 2), "format 2"},
      {"damaged header", header_bad, "beginning is damaged"},
      {"magic only", Bytes(good.begin(), good.begin() + 12), "beginning is damaged"},
  };
  for (const auto& c : cases) {
    ReplayData r;
    std::string error;
    EXPECT_FALSE(read_replay(c.bytes, r, error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace ifold
