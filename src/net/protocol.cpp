/*
 * Encodes and decodes the game's packets as little-endian bytes: an eight-byte header (two magic
 * bytes, the protocol version, the type, the session), then the type's own fields. write_packet
 * checks each packet against the same field bounds read_packet applies and returns an empty vector
 * for any that break them. Writer only appends. Reader keeps a position and a sticky failure flag,
 * so read_packet can read all of a type's fields first and then tell a truncated packet ("cut
 * short") apart from one whose fields are out of bounds.
 */
#include "net/protocol.h"

namespace ifold::net {

namespace {

// The first two bytes of every packet; read_packet refuses anything else as not a game packet.
constexpr std::uint8_t kMagic0 = 'I', kMagic1 = 'F';

// Appends fields to a growing byte vector and never fails, so write_packet must check every bound
// before writing.
class Writer {
 public:
  void u8(std::uint8_t v) { b_.push_back(v); }
  void u32(std::uint32_t v) {
    // Lowest byte first: 0x12345678 goes out as 78 56 34 12.
    for (int i = 0; i < 4; ++i) b_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void text(const std::string& s) {
    // A one-byte length, then the raw characters; callers pass only texts valid_version_text
    // accepted, so the length is at most kMaxVersionChars.
    u8(static_cast<std::uint8_t>(s.size()));
    b_.insert(b_.end(), s.begin(), s.end());
  }
  std::vector<std::uint8_t>& bytes() { return b_; }

 private:
  std::vector<std::uint8_t> b_;
};

// Reads little-endian fields; the first read past the end sets failed and
// every later read gives 0.
class Reader {
 public:
  Reader(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  bool failed() const { return failed_; }
  bool at_end() const { return pos_ == n_; }
  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t u64() { return take(8); }
  std::string text() {
    const std::size_t len = u8();
    // Testing against the remaining count n_ - pos_ cannot wrap, because no read ever moves pos_
    // past n_.
    if (failed_ || len > n_ - pos_) {
      failed_ = true;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(d_ + pos_), len);
    pos_ += len;
    return s;
  }

 private:
  // A failed read consumes nothing, which keeps pos_ within n_ and at_end() meaningful.
  std::uint64_t take(std::size_t bytes) {
    if (failed_ || bytes > n_ - pos_) {
      failed_ = true;
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) v |= std::uint64_t{d_[pos_ + i]} << (8 * i);
    pos_ += bytes;
    return v;
  }
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// Both sides hold a welcome to these bounds: level set 1 or 2, level 1..99.
bool valid_welcome(const Welcome& w) {
  return (w.level_set == 1 || w.level_set == 2) && w.level >= 1 && w.level <= 99;
}

// Accepted reasons are exactly the enumerators 1..3, so casting a read byte to RefuseReason or
// ByeReason never yields an unnamed value.
bool valid_refuse_reason(std::uint8_t r) { return r >= 1 && r <= 3; }
bool valid_bye_reason(std::uint8_t r) { return r >= 1 && r <= 3; }

}  // namespace

// Whether char is signed or not, any byte above 0x7e fails one of the two tests.
bool valid_version_text(const std::string& s) {
  if (s.empty() || s.size() > kMaxVersionChars) return false;
  for (char c : s)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// Writes the header, then the type's fields; any check that fails returns an empty vector, never
// partial bytes.
std::vector<std::uint8_t> write_packet(const Packet& p) {
  Writer w;
  w.u8(kMagic0);
  w.u8(kMagic1);
  w.u8(kProtocolVersion);
  w.u8(static_cast<std::uint8_t>(p.type));
  w.u32(p.session);
  switch (p.type) {
    case PacketType::kHello:
      // Only a hello is sent with session 0, before the connection has one.
      if (!valid_version_text(p.hello.version) || p.session != 0) return {};
      w.text(p.hello.version);
      w.u64(p.hello.data_id);
      break;
    case PacketType::kWelcome:
      if (!valid_welcome(p.welcome) || p.session == 0) return {};
      w.u32(p.welcome.seed);
      w.u8(p.welcome.level_set);
      w.u8(p.welcome.level);
      break;
    case PacketType::kRefuse:
      if (!valid_version_text(p.refuse.version) ||
          !valid_refuse_reason(static_cast<std::uint8_t>(p.refuse.reason)))
        return {};
      w.u8(static_cast<std::uint8_t>(p.refuse.reason));
      w.text(p.refuse.version);
      w.u64(p.refuse.data_id);
      break;
    case PacketType::kInput: {
      const Input& in = p.input;
      // The bounds read_packet applies: 1..kMaxInputsPerPacket keys, a hash tick that fits in 32
      // bits or is -1, paused 0 or 1, and first_tick plus the key count no greater than
      // 0xffffffff.
      if (p.session == 0 || in.keys.empty() || in.keys.size() > std::size_t(kMaxInputsPerPacket) ||
          in.hash_tick < -1 || in.hash_tick > std::int64_t{0xffffffff} || in.paused > 1 ||
          std::uint64_t{in.first_tick} + in.keys.size() > 0xffffffffu)
        return {};
      w.u32(in.first_tick);
      w.u8(static_cast<std::uint8_t>(in.keys.size()));
      for (std::uint32_t k : in.keys) w.u32(k);
      w.u32(in.ack);
      // Bit 0 says a hash follows, bit 1 carries paused; with hash_tick -1 the hash fields are
      // left out. Three keys with a hash make 8 + 4 + 1 + 12 + 4 + 1 + 12 = 42 bytes.
      w.u8(static_cast<std::uint8_t>((in.hash_tick >= 0 ? 1 : 0) | (in.paused << 1)));
      if (in.hash_tick >= 0) {
        w.u32(static_cast<std::uint32_t>(in.hash_tick));
        w.u64(in.hash);
      }
      break;
    }
    case PacketType::kPing:
    case PacketType::kPong:
      if (p.session == 0) return {};
      w.u32(p.ping.stamp);
      break;
    case PacketType::kBye:
      if (p.session == 0 || !valid_bye_reason(static_cast<std::uint8_t>(p.bye.reason))) return {};
      w.u8(static_cast<std::uint8_t>(p.bye.reason));
      break;
    default:
      return {};
  }
  // A last guard on length; the largest input, 32 keys with a hash, is 158 bytes.
  if (w.bytes().size() > kMaxPacketBytes) return {};
  return std::move(w.bytes());
}

bool read_packet(const std::uint8_t* data, std::size_t size, std::uint32_t valid_keys, Packet& out,
                 std::string& error) {
  // Cleared first, so that no field of an earlier packet survives in `out`, even when reading
  // fails.
  out = Packet{};
  // Eight bytes is the header alone: magic, version, type and session.
  if (!data || size < 8) {
    error = "too short";
    return false;
  }
  if (size > kMaxPacketBytes) {
    error = "too long";
    return false;
  }
  Reader r(data, size);
  if (r.u8() != kMagic0 || r.u8() != kMagic1) {
    error = "not a game packet";
    return false;
  }
  const std::uint8_t version = r.u8();
  if (version != kProtocolVersion) {
    error = "protocol version " + std::to_string(version) + ", expected " + std::to_string(kProtocolVersion);
    return false;
  }
  // The type stays a raw byte until the end, so out.type is set only for a packet that passed
  // every check.
  const std::uint8_t type = r.u8();
  out.session = r.u32();
  switch (type) {
    case std::uint8_t(PacketType::kHello):
      out.hello.version = r.text();
      out.hello.data_id = r.u64();
      // Each field test waits for !r.failed(): a truncated packet falls through to the single
      // cut-short error below instead of being judged on zeroed fields.
      if (!r.failed() && (out.session != 0 || !valid_version_text(out.hello.version))) {
        error = "bad hello";
        return false;
      }
      break;
    case std::uint8_t(PacketType::kWelcome):
      out.welcome.seed = r.u32();
      out.welcome.level_set = r.u8();
      out.welcome.level = r.u8();
      if (!r.failed() && (out.session == 0 || !valid_welcome(out.welcome))) {
        error = "bad welcome";
        return false;
      }
      break;
    case std::uint8_t(PacketType::kRefuse): {
      const std::uint8_t reason = r.u8();
      out.refuse.version = r.text();
      out.refuse.data_id = r.u64();
      if (!r.failed() && (!valid_refuse_reason(reason) || !valid_version_text(out.refuse.version))) {
        error = "bad refusal";
        return false;
      }
      out.refuse.reason = static_cast<RefuseReason>(reason);
      break;
    }
    case std::uint8_t(PacketType::kInput): {
      Input& in = out.input;
      in.first_tick = r.u32();
      const int count = r.u8();
      // A count lost to truncation reads as 0; breaking here reports it as cut short, not as a bad
      // count.
      if (r.failed()) break;
      if (count < 1 || count > kMaxInputsPerPacket) {
        error = "bad key count " + std::to_string(count);
        return false;
      }
      // The last tick, first_tick + count - 1, must fit in 32 bits: first_tick 0xffffffe0 with 32
      // keys sums to 2^32 and is refused, while 31 keys sum to 0xffffffff and pass.
      if (std::uint64_t{in.first_tick} + std::uint64_t(count) > 0xffffffffu) {
        error = "ticks past the end of the clock";
        return false;
      }
      in.keys.resize(std::size_t(count));
      for (std::uint32_t& k : in.keys) {
        k = r.u32();
        // A key may set only bits in valid_keys; with valid_keys 0x0f, a key of 0x10 refuses the
        // packet.
        if (!r.failed() && (k & ~valid_keys) != 0) {
          error = "unknown key bits";
          return false;
        }
      }
      in.ack = r.u32();
      const std::uint8_t flags = r.u8();
      // Only bits 0 and 1 are defined; any higher bit refuses the packet.
      if (!r.failed() && (flags & ~3u) != 0) {
        error = "unknown input flags";
        return false;
      }
      in.paused = (flags >> 1) & 1;
      // Without bit 0, hash_tick keeps the -1 it got when `out` was cleared.
      if (flags & 1) {
        in.hash_tick = r.u32();
        in.hash = r.u64();
      }
      // The session is tested last, so this error is reported only for an otherwise whole packet.
      if (!r.failed() && out.session == 0) {
        error = "input outside a session";
        return false;
      }
      break;
    }
    case std::uint8_t(PacketType::kPing):
    case std::uint8_t(PacketType::kPong):
      out.ping.stamp = r.u32();
      if (!r.failed() && out.session == 0) {
        error = "ping outside a session";
        return false;
      }
      break;
    case std::uint8_t(PacketType::kBye): {
      const std::uint8_t reason = r.u8();
      if (!r.failed() && (out.session == 0 || !valid_bye_reason(reason))) {
        error = "bad goodbye";
        return false;
      }
      out.bye.reason = static_cast<ByeReason>(reason);
      break;
    }
    default:
      error = "unknown packet type " + std::to_string(type);
      return false;
  }
  // Every case that met the end early arrives here; after that, at_end insists that no byte is
  // left over.
  if (r.failed()) {
    error = "cut short";
    return false;
  }
  if (!r.at_end()) {
    error = "trailing bytes";
    return false;
  }
  out.type = static_cast<PacketType>(type);
  return true;
}

}  // namespace ifold::net
