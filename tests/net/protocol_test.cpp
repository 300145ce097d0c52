// The packet codec: what is written reads back the same; what is malformed,
// cut, padded or out of bounds is refused, and write_packet never produces a
// packet read_packet would refuse.
#include <gtest/gtest.h>

#include "net/protocol.h"

namespace ifold::net {
namespace {

// Mask of the key bits a reader accepts, passed to every read_packet below; 0x3ff is the low ten
// bits, and the key 0x3ff in input_packet sets all of them.
constexpr std::uint32_t kKeys = 0x3ff;

// Four keys fill 16 bytes after the count at 12, so ack starts at 29 and the flags byte at 33 (13
// + 16 + 4), as the out-of-bounds cases assume.
Packet input_packet() {
  Packet p;
  p.type = PacketType::kInput;
  p.session = 0xdeadbeef;
  p.input.first_tick = 1000;
  p.input.keys = {1, 2, 0x3ff, 0};
  p.input.ack = 998;
  p.input.hash_tick = 1007;
  p.input.hash = 0x0123456789abcdefull;
  p.input.paused = 1;
  return p;
}

// One packet per type. Each is reset with p = {} first, so no field of the previous type carries
// over; fields a type does not use must come back as their defaults.
std::vector<Packet> one_of_each() {
  std::vector<Packet> v;
  Packet p;
  p.type = PacketType::kHello;
  p.hello = {"1.10", 0xfeedfacecafebeefull};
  v.push_back(p);
  p = {};
  p.type = PacketType::kWelcome;
  p.session = 7;
  p.welcome = {123456789u, 2, 35};
  v.push_back(p);
  p = {};
  p.type = PacketType::kRefuse;
  p.refuse = {RefuseReason::kData, "1.9", 42};
  v.push_back(p);
  v.push_back(input_packet());
  p = {};
  p.type = PacketType::kPong;
  p.session = 9;
  p.ping.stamp = 0xffffffffu;
  v.push_back(p);
  p = {};
  p.type = PacketType::kBye;
  p.session = 9;
  p.bye.reason = ByeReason::kDivergence;
  v.push_back(p);
  return v;
}

// Every field is compared whatever the type, so the reader must leave the fields of other types at
// their defaults in the fresh q.
TEST(Protocol, EveryTypeReadsBackAsWritten) {
  for (const Packet& p : one_of_each()) {
    const auto bytes = write_packet(p);
    ASSERT_FALSE(bytes.empty()) << int(p.type);
    Packet q;
    std::string err;
    ASSERT_TRUE(read_packet(bytes.data(), bytes.size(), kKeys, q, err)) << int(p.type) << ": " << err;
    EXPECT_EQ(q.type, p.type);
    EXPECT_EQ(q.session, p.session);
    EXPECT_EQ(q.hello.version, p.hello.version);
    EXPECT_EQ(q.hello.data_id, p.hello.data_id);
    EXPECT_EQ(q.welcome.seed, p.welcome.seed);
    EXPECT_EQ(q.welcome.level, p.welcome.level);
    EXPECT_EQ(q.welcome.level_set, p.welcome.level_set);
    EXPECT_EQ(q.refuse.reason, p.refuse.reason);
    EXPECT_EQ(q.refuse.version, p.refuse.version);
    EXPECT_EQ(q.input.first_tick, p.input.first_tick);
    EXPECT_EQ(q.input.keys, p.input.keys);
    EXPECT_EQ(q.input.ack, p.input.ack);
    EXPECT_EQ(q.input.hash_tick, p.input.hash_tick);
    EXPECT_EQ(q.input.hash, p.input.hash);
    EXPECT_EQ(q.input.paused, p.input.paused);
    EXPECT_EQ(q.ping.stamp, p.ping.stamp);
    EXPECT_EQ(q.bye.reason, p.bye.reason);
  }
}

// Each prefix from 0 to size - 1 bytes must fail. One extra zero byte must fail with "trailing
// bytes", so the reader checks that it used the whole buffer.
TEST(Protocol, EveryCutAndEveryPaddingIsRefused) {
  for (const Packet& p : one_of_each()) {
    const auto bytes = write_packet(p);
    Packet q;
    std::string err;
    for (std::size_t n = 0; n < bytes.size(); ++n)
      EXPECT_FALSE(read_packet(bytes.data(), n, kKeys, q, err)) << int(p.type) << " cut to " << n;
    auto padded = bytes;
    padded.push_back(0);
    EXPECT_FALSE(read_packet(padded.data(), padded.size(), kKeys, q, err)) << int(p.type);
    EXPECT_EQ(err, "trailing bytes");
  }
}

// A field changed in the bytes of a good input packet, and the reason it is refused.
TEST(Protocol, OutOfBoundsFieldsAreRefused) {
  const auto good = write_packet(input_packet());
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  // Layout: magic 0-1, version 2, type 3, session 4-7, first tick 8-11,
  // count 12, keys from 13 (4 each), then ack, flags, hash tick, hash.
  const Case cases[] = {
      {"magic", 0, 'X'},
      {"protocol version", 2, kProtocolVersion + 1},
      {"packet type 0", 3, 0},
      {"packet type 99", 3, 99},
      {"zero keys", 12, 0},
      {"more keys than allowed", 12, kMaxInputsPerPacket + 1},
      {"a key bit the game does not use", 13 + 1, 0x04},
      {"unknown flags", 13 + 16 + 4, 0x04},
  };
  // Each case changes one byte of a copy of the good packet, so that byte alone is why it is
  // refused.
  for (const Case& c : cases) {
    auto bytes = good;
    bytes[c.offset] = c.value;
    Packet q;
    std::string err;
    EXPECT_FALSE(read_packet(bytes.data(), bytes.size(), kKeys, q, err)) << c.what;
  }
  // Session 0 outside a hello.
  auto bytes = good;
  // Zeroes session bytes 4 to 7 and leaves the type as input, so the refusal comes from session 0
  // outside a hello.
  for (int i = 4; i < 8; ++i) bytes[std::size_t(i)] = 0;
  Packet q;
  std::string err;
  EXPECT_FALSE(read_packet(bytes.data(), bytes.size(), kKeys, q, err));
}

TEST(Protocol, OversizedDatagramsAreRefusedUnread) {
  // A valid packet followed by zeros, one byte over kMaxPacketBytes. The error "too long" rather
  // than "trailing bytes" shows the length check comes before any parsing.
  std::vector<std::uint8_t> big(kMaxPacketBytes + 1, 0);
  const auto good = write_packet(input_packet());
  std::copy(good.begin(), good.end(), big.begin());
  Packet q;
  std::string err;
  EXPECT_FALSE(read_packet(big.data(), big.size(), kKeys, q, err));
  EXPECT_EQ(err, "too long");
}

// Fields write_packet must not send (read_packet would refuse them).
TEST(Protocol, WriterSendsNothingMalformed) {
  // A refusal from write_packet is an empty byte vector. p is reused, so the later hello cases
  // keep the hello type.
  std::vector<Packet> bad;
  Packet p;
  p.type = PacketType::kHello;
  p.hello.version = "";
  bad.push_back(p);
  p.hello.version = std::string(kMaxVersionChars + 1, 'x');
  bad.push_back(p);
  p.hello.version = "1.10\n";
  bad.push_back(p);
  p = {};
  p.type = PacketType::kWelcome;
  p.session = 1;
  p.welcome.level_set = 3;
  bad.push_back(p);
  p.welcome.level_set = 1;
  p.welcome.level = 0;
  bad.push_back(p);
  p = input_packet();
  p.input.keys.clear();
  bad.push_back(p);
  p = input_packet();
  p.input.keys.assign(kMaxInputsPerPacket + 1, 0);
  bad.push_back(p);
  p = input_packet();
  // Four keys from tick 0xfffffffe cover ticks up to 0x100000001, which no longer fits in 32 bits.
  p.input.first_tick = 0xfffffffeu;  // runs past the clock's end
  bad.push_back(p);
  p = input_packet();
  p.session = 0;
  bad.push_back(p);
  // The index in the message names which entry of bad the writer accepted.
  for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_TRUE(write_packet(bad[i]).empty()) << "case " << i;
}

}  // namespace
}  // namespace ifold::net
