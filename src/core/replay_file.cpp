/*
 * Writes and reads replay files: a magic, a two-byte format and two reserved bytes, then chunks,
 * each framed by its payload's length and CRC-32, with the payload's first byte giving its kind.
 * encode_replay_start writes the prefix and the header chunk, ReplayChunker folds each tick's
 * input into runs of equal inputs plus hash checks and hands them out as ticks chunks and one end
 * chunk. read_replay walks the chunks with the bounded reader In, needs the header first, and
 * keeps whatever was read before the first damaged or unknown chunk. next_replay_input then gives
 * the runs back one tick at a time through a cursor.
 */
#include "core/replay_file.h"

#include <array>
#include <cmath>
#include <cstring>

namespace ifold {

namespace {

// The kind is the first payload byte; the header chunk must come first in the file.
enum ChunkKind : std::uint8_t { kHeaderChunk = 1, kTicksChunk = 2, kEndChunk = 3 };
// Records inside a ticks chunk: a run of ticks with the same input, or a hash check.
enum RecordTag : std::uint8_t { kRunTag = 'R', kCheckTag = 'H' };
// The version is stored after a one-byte length, so it is cut to this on writing and refused above
// it on reading.
constexpr std::size_t kVersionMax = 64;
// About 36 hours of play: more than any level, small enough to keep in memory.
constexpr std::uint32_t kMaxTicks = 10'000'000;

// ---- little-endian writing -----------------------------------------------------

void put_u8(std::vector<std::uint8_t>& b, std::uint8_t v) { b.push_back(v); }
// Low `bytes` bytes, least significant first: 0x0102 with 2 bytes gives 02 01.
void put_le(std::vector<std::uint8_t>& b, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The float's bit pattern goes out unchanged, so the reader gets the exact value back.
void put_f32(std::vector<std::uint8_t>& b, float f) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  put_le(b, bits, 4);
}
// Seven bits per byte, high bit set while more follow: 300 gives 0xAC 0x02.
void put_varint(std::vector<std::uint8_t>& b, std::uint32_t v) {
  while (v >= 0x80) {
    b.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  b.push_back(static_cast<std::uint8_t>(v));
}

// The reader checks both the length and the CRC before it parses any payload byte.
std::vector<std::uint8_t> chunk(const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> out;
  out.reserve(payload.size() + 8);
  put_le(out, payload.size(), 4);
  put_le(out, crc32(payload.data(), payload.size()), 4);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// ---- reading, bounded ------------------------------------------------------------

class In {
 public:
  // A read past the end sets ok() false and returns zero, and every later read fails too, so a
  // caller reads a whole record and tests ok() once.
  In(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  bool done() const { return at_ == n_; }
  std::uint64_t le(int bytes) {
    if (!need(static_cast<std::size_t>(bytes))) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{p_[at_ + static_cast<std::size_t>(i)]} << (8 * i);
    at_ += static_cast<std::size_t>(bytes);
    return v;
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(le(1)); }
  std::int32_t i32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(le(4))); }
  float f32() {
    const auto bits = static_cast<std::uint32_t>(le(4));
    float f = 0;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  // At most five bytes; the fifth may carry only four bits (shift 28), so the value fits 32 bits
  // and longer or larger encodings fail.
  std::uint32_t varint() {
    std::uint32_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      const std::uint8_t b = u8();
      if (!ok_) return 0;
      if (shift == 28 && b > 0x0f) return fail();
      v |= std::uint32_t{b & 0x7fu} << shift;
      if (!(b & 0x80)) return v;
    }
    return fail();
  }
  std::string text(std::size_t len) {
    if (!need(len)) return {};
    std::string s(reinterpret_cast<const char*>(p_ + at_), len);
    at_ += len;
    return s;
  }
  std::uint32_t fail() {
    ok_ = false;
    return 0;
  }

 private:
  // Written as n_ - at_ < k so a huge k cannot overflow; at_ never passes n_.
  bool need(std::size_t k) {
    if (!ok_ || n_ - at_ < k) {
      ok_ = false;
      return false;
    }
    return true;
  }
  const std::uint8_t* p_;
  std::size_t n_, at_ = 0;
  bool ok_ = true;
};

// Reads every field, then checks ok() once; done() makes any byte after recorded_at fail the
// header.
bool header_from(In& in, ReplayHeader& h) {
  const std::size_t len = in.u8();
  if (len > kVersionMax) return false;
  h.game_version = in.text(len);
  h.data_identity = in.le(8);
  h.rnd_state = in.le(8);
  h.rnd_inc = in.le(8);
  std::int32_t* ints[] = {&h.level_set, &h.level_number, &h.player_count, &h.p1_lives,
                          &h.p2_lives,  &h.p1_score,     &h.p2_score,     &h.p1_star_level,
                          &h.p2_star_level};
  for (std::int32_t* v : ints) *v = in.i32();
  float* floats[] = {&h.p1_coast, &h.p2_coast, &h.life_marker_timer, &h.star_marker_timer};
  for (float* f : floats) {
    *f = in.f32();
    if (!std::isfinite(*f)) return false;
  }
  h.hash_every = static_cast<std::uint32_t>(in.le(4));
  h.recorded_at = static_cast<std::int64_t>(in.le(8));
  if (!in.ok() || !in.done()) return false;
  for (char c : h.game_version)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return h.level_set >= 1 && h.level_set <= 1000 && h.level_number >= 1 &&
         h.level_number <= 1000 && (h.player_count == 1 || h.player_count == 2) &&
         h.hash_every >= 1 && h.hash_every <= 65536;
}

// One ticks chunk onto `r`; false (and `r` as it was before the chunk's bad
// record) when its content does not hold together.
bool ticks_from(In& in, ReplayData& r) {
  // The chunk's first tick must equal the ticks read so far, so a lost or repeated chunk fails
  // here.
  if (static_cast<std::uint32_t>(in.le(4)) != r.ticks || !in.ok()) return false;
  while (!in.done()) {
    const std::uint8_t tag = in.u8();
    if (tag == kRunTag) {
      const std::uint32_t count = in.varint();
      const std::uint8_t a = in.u8(), b = in.u8(), dev = in.u8();
      // Written as a subtraction so the total stays within kMaxTicks without overflowing.
      if (!in.ok() || count == 0 || count > kMaxTicks - r.ticks) return false;
      // Only bit 0x80 of player 1's byte may lie outside the key masks (it carries suspended), the
      // same bits close_run writes.
      if ((a & ~(kPlayerKeysMask | 0x80)) || (b & ~kPlayerKeysMask) || (dev & ~kDevKeysMask))
        return false;
      TickRun run;
      run.count = count;
      run.input.keys[0] = a & kPlayerKeysMask;
      run.input.keys[1] = b;
      run.input.dev = dev;
      run.input.suspended = (a & 0x80) != 0;
      r.runs.push_back(run);
      r.ticks += count;
    } else if (tag == kCheckTag) {
      // A check stands only at the tick count reached so far, that is, between runs.
      const std::uint32_t tick = in.varint();
      const std::uint64_t hash = in.le(8);
      if (!in.ok() || tick != r.ticks) return false;
      r.checks.push_back({tick, hash});
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// The table is built once, on the first call; initial and final inversion as in the usual CRC-32.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xffu] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

std::vector<std::uint8_t> encode_replay_start(const ReplayHeader& h) {
  std::vector<std::uint8_t> out(std::begin(kReplayMagic), std::end(kReplayMagic));
  put_le(out, kReplayFormat, 2);
  // Reserved bytes, written as zero and not read back.
  put_le(out, 0, 2);
  std::vector<std::uint8_t> p;
  put_u8(p, kHeaderChunk);
  const std::string v = h.game_version.substr(0, kVersionMax);
  put_u8(p, static_cast<std::uint8_t>(v.size()));
  p.insert(p.end(), v.begin(), v.end());
  put_le(p, h.data_identity, 8);
  put_le(p, h.rnd_state, 8);
  put_le(p, h.rnd_inc, 8);
  for (std::int32_t x : {h.level_set, h.level_number, h.player_count, h.p1_lives, h.p2_lives,
                         h.p1_score, h.p2_score, h.p1_star_level, h.p2_star_level})
    put_le(p, static_cast<std::uint32_t>(x), 4);
  for (float f : {h.p1_coast, h.p2_coast, h.life_marker_timer, h.star_marker_timer}) put_f32(p, f);
  put_le(p, h.hash_every, 4);
  put_le(p, static_cast<std::uint64_t>(h.recorded_at), 8);
  const std::vector<std::uint8_t> c = chunk(p);
  out.insert(out.end(), c.begin(), c.end());
  return out;
}

// Writes the pending run, if any; with no run pending it writes nothing, so extra calls are
// harmless.
void ReplayChunker::close_run() {
  if (run_.count == 0) return;
  put_u8(body_, kRunTag);
  put_varint(body_, run_.count);
  put_u8(body_, static_cast<std::uint8_t>((run_.input.keys[0] & kPlayerKeysMask) |
                                          (run_.input.suspended ? 0x80 : 0)));
  put_u8(body_, run_.input.keys[1] & kPlayerKeysMask);
  put_u8(body_, run_.input.dev & kDevKeysMask);
  run_.count = 0;
}

void ReplayChunker::tick(const TickInput& in) {
  // An equal input lengthens the run: five ticks of A then B write run(5, A) when B arrives.
  if (run_.count > 0 && !(run_.input == in)) close_run();
  run_.input = in;
  run_.count += 1;
  ticks_ += 1;
}

void ReplayChunker::check(std::uint32_t tick, std::uint64_t hash) {
  // The run is closed first so the check follows every tick fed so far; the reader keeps it only
  // when `tick` equals that count.
  close_run();
  put_u8(body_, kCheckTag);
  put_varint(body_, tick);
  put_le(body_, hash, 8);
}

std::vector<std::uint8_t> ReplayChunker::take_chunk() {
  close_run();
  // Nothing fed since the last chunk: an empty vector, no chunk.
  if (body_.empty()) return {};
  std::vector<std::uint8_t> p;
  put_u8(p, kTicksChunk);
  put_le(p, first_tick_, 4);
  p.insert(p.end(), body_.begin(), body_.end());
  body_.clear();
  // The next chunk starts at the tick this one ended on, as ticks_from demands.
  first_tick_ = ticks_;
  return chunk(p);
}

// The reader accepts it only when its tick total matches the ticks read and `how` is 1..3.
std::vector<std::uint8_t> ReplayChunker::end_chunk(std::uint64_t final_hash, ReplayEnd how) const {
  std::vector<std::uint8_t> p;
  put_u8(p, kEndChunk);
  put_le(p, ticks_, 4);
  put_le(p, final_hash, 8);
  put_u8(p, static_cast<std::uint8_t>(how));
  return chunk(p);
}

bool read_replay(const std::vector<std::uint8_t>& bytes, ReplayData& out, std::string& error) {
  out = ReplayData{};
  if (bytes.size() > kReplayMaxBytes) {
    error = "it is larger than any replay (" + std::to_string(bytes.size() >> 20) + " MiB)";
    return false;
  }
  if (bytes.size() < 12 || std::memcmp(bytes.data(), kReplayMagic, 8) != 0) {
    error = "it is not a replay file";
    return false;
  }
  // The format sits little-endian in bytes 8 and 9.
  const unsigned format = bytes[8] | (bytes[9] << 8);
  if (format != kReplayFormat) {
    error = "it is a replay of format " + std::to_string(format) + "; this game reads format " +
            std::to_string(kReplayFormat) + " (a newer or older game wrote it)";
    return false;
  }
  std::size_t at = 12;
  bool have_header = false;
  while (at < bytes.size()) {
    In head(bytes.data() + at, bytes.size() - at);
    const auto len = static_cast<std::uint32_t>(head.le(4));
    const auto crc = static_cast<std::uint32_t>(head.le(4));
    const std::size_t left = bytes.size() - at;
    // left - 8 cannot wrap: head.ok() already proved eight bytes are there, and && stops before it
    // otherwise; len of at least one leaves room for the kind byte.
    const bool whole = head.ok() && len >= 1 && len <= kReplayMaxChunk && left - 8 >= len &&
                       crc32(bytes.data() + at + 8, len) == crc;
    if (!whole) break;
    const std::uint8_t* p = bytes.data() + at + 8;
    // The payload past its kind byte.
    In in(p + 1, len - 1);
    const std::uint8_t kind = p[0];
    if (!have_header) {
      if (kind != kHeaderChunk || !header_from(in, out.header)) break;
      have_header = true;
    } else if (kind == kTicksChunk) {
      // Kept so a chunk that fails part way leaves `out` as it was after the last whole chunk.
      const std::size_t runs = out.runs.size(), checks = out.checks.size();
      const std::uint32_t ticks = out.ticks;
      if (!ticks_from(in, out)) {
        out.runs.resize(runs);
        out.checks.resize(checks);
        out.ticks = ticks;
        break;
      }
    } else if (kind == kEndChunk) {
      const auto total = static_cast<std::uint32_t>(in.le(4));
      const std::uint64_t hash = in.le(8);
      const std::uint8_t how = in.u8();
      if (!in.ok() || !in.done() || total != out.ticks || how < 1 || how > 3) break;
      out.complete = true;
      out.final_hash = hash;
      out.end = static_cast<ReplayEnd>(how);
      // The end chunk counts as read, so only bytes after it make the data torn.
      at += 8 + len;
      break;
    } else {
      break;
    }
    at += 8 + len;
  }
  if (!have_header) {
    error = "its beginning is damaged (no readable header)";
    return false;
  }
  // Bytes left unread: a damaged or unknown chunk, or anything past the end chunk.
  out.torn = at < bytes.size();
  return true;
}

bool next_replay_input(const ReplayData& r, ReplayCursor& c, TickInput& in) {
  // Skips runs whose ticks are all given; `used` counts the ticks taken from the current run.
  while (c.run < r.runs.size() && c.used >= r.runs[c.run].count) {
    ++c.run;
    c.used = 0;
  }
  // False once every run's ticks are given.
  if (c.run >= r.runs.size()) return false;
  in = r.runs[c.run].input;
  ++c.used;
  return true;
}

}  // namespace ifold
