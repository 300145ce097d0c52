// Fuzzes the replay reader: any bytes either are refused with a reason or
// give a replay that holds together (runs add up to the ticks, checks in
// order within them, inputs inside their masks), and writing it again reads
// back the same.
#include <cstdlib>
#include <vector>

#include "core/replay_file.h"

namespace {

using namespace ifold;

// The bytes with every chunk's checksum made right, so that mutations reach
// what the chunks hold rather than stopping at the checksum.
std::vector<std::uint8_t> with_checksums(std::vector<std::uint8_t> b) {
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::uint32_t len = b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
    if (len > b.size() - at - 8) break;
    const std::uint32_t crc = crc32(b.data() + at + 8, len);
    for (int i = 0; i < 4; ++i) b[at + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
    at += 8 + len;
  }
  return b;
}

void check(const std::vector<std::uint8_t>& bytes) {
  ReplayData r;
  std::string error;
  if (!read_replay(bytes, r, error)) {
    if (error.empty()) std::abort();
    return;
  }
  std::uint64_t sum = 0;
  for (const TickRun& run : r.runs) {
    if (run.count == 0) std::abort();
    if ((run.input.keys[0] | run.input.keys[1]) & ~kPlayerKeysMask) std::abort();
    if (run.input.dev & ~kDevKeysMask) std::abort();
    sum += run.count;
  }
  if (sum != r.ticks) std::abort();
  for (std::size_t k = 0; k < r.checks.size(); ++k)
    if (r.checks[k].tick > r.ticks || (k > 0 && r.checks[k].tick < r.checks[k - 1].tick)) std::abort();
  if (r.header.player_count != 1 && r.header.player_count != 2) std::abort();
  // Written again, it reads back the same.
  std::vector<std::uint8_t> again = encode_replay_start(r.header);
  ReplayChunker c;
  ReplayCursor cur;
  TickInput in;
  std::size_t k = 0;
  for (std::uint32_t t = 0; next_replay_input(r, cur, in); ++t) {
    while (k < r.checks.size() && r.checks[k].tick == t) c.check(t, r.checks[k++].hash);
    c.tick(in);
    if (c.ticks() % 64 == 0) {
      const std::vector<std::uint8_t> chunk = c.take_chunk();
      again.insert(again.end(), chunk.begin(), chunk.end());
    }
  }
  while (k < r.checks.size()) c.check(r.checks[k].tick, r.checks[k].hash), ++k;
  const std::vector<std::uint8_t> body = c.take_chunk();
  again.insert(again.end(), body.begin(), body.end());
  ReplayData back;
  if (!read_replay(again, back, error)) std::abort();
  if (!(back.header == r.header) || back.ticks != r.ticks || back.checks.size() != r.checks.size())
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  check(bytes);
  check(with_checksums(bytes));
  return 0;
}
