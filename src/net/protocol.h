// The online game's packets: what two copies of the game say to each other.
// Every packet read from the network is untrusted: read_packet checks the
// size, the magic, the protocol version, the type and every field against
// its bounds, and takes nothing it cannot account for to the last byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ifold::net {

// The largest packet either side sends or accepts; anything longer is dropped
// before it is read.
constexpr std::size_t kMaxPacketBytes = 512;
// Raised whenever the layout of any packet changes.
constexpr std::uint8_t kProtocolVersion = 1;
// The most ticks of keys one input packet carries.
constexpr int kMaxInputsPerPacket = 32;
// The longest version text a hello or a refusal carries.
constexpr std::size_t kMaxVersionChars = 32;

enum class PacketType : std::uint8_t {
  kHello = 1,    // joiner -> host: who I am
  kWelcome = 2,  // host -> joiner: the session and the game to play
  kRefuse = 3,   // host -> joiner: not this game, and why
  kInput = 4,    // either way: keys of a run of ticks, the ack, a state hash
  kPing = 5,     // either way: a time stamp to be echoed
  kPong = 6,     // the echo
  kBye = 7,      // either way: the game ends, and why
};

enum class RefuseReason : std::uint8_t { kVersion = 1, kData = 2, kBusy = 3 };
enum class ByeReason : std::uint8_t { kQuit = 1, kDivergence = 2, kFinished = 3 };

struct Hello {
  std::string version;         // the game's version text
  std::uint64_t data_id = 0;   // identity of the data tree
};
// Where both games start: the same seed and the same first level.
struct Welcome {
  std::uint32_t seed = 0;
  std::uint8_t level_set = 1;  // 1 or 2
  std::uint8_t level = 1;      // 1..99
};
struct Refuse {
  RefuseReason reason = RefuseReason::kVersion;
  std::string version;  // the host's version text
  std::uint64_t data_id = 0;
};
// The sender's keys for ticks first_tick .. first_tick + keys.size() - 1, the
// first tick of the receiver's keys the sender still lacks (ack), and the
// sender's latest state hash (hash_tick < 0: none yet).
struct Input {
  std::uint32_t first_tick = 0;
  std::vector<std::uint32_t> keys;  // 1..kMaxInputsPerPacket entries
  std::uint32_t ack = 0;
  std::int64_t hash_tick = -1;  // 0..2^32-1, or -1
  std::uint64_t hash = 0;
  std::uint8_t paused = 0;      // bit 0: the sender holds the game in its pause menu
};
struct Ping {
  std::uint32_t stamp = 0;
};
struct Bye {
  ByeReason reason = ByeReason::kQuit;
};

// One packet, read or to be written. `session` ties it to the connection
// (0 only in a hello, before there is one).
struct Packet {
  PacketType type = PacketType::kHello;
  std::uint32_t session = 0;
  Hello hello;
  Welcome welcome;
  Refuse refuse;
  Input input;
  Ping ping;  // also the pong
  Bye bye;
};

// The bytes of a packet. A packet whose fields are out of bounds (which
// read_packet would refuse) gives an empty vector: nothing malformed is sent.
std::vector<std::uint8_t> write_packet(const Packet& p);

// Reads one packet; false (and `error` says why) for anything malformed.
// `valid_keys` is the mask of key bits the game uses: any other bit set in an
// input refuses the packet.
bool read_packet(const std::uint8_t* data, std::size_t size, std::uint32_t valid_keys, Packet& out,
                 std::string& error);

// A version text is 1..kMaxVersionChars printable ASCII characters.
bool valid_version_text(const std::string& s);

}  // namespace ifold::net
