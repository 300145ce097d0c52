// Fuzzes the online game's packet reader: any bytes either give a packet
// whose writing gives back exactly those bytes (one form per packet), or are
// refused; an accepted input packet fed to the lockstep never breaks it.
#include <cstdlib>
#include <string>

#include "net/lockstep.h"
#include "net/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint32_t kKeys = 0x3fff;
  ifold::net::Packet p;
  std::string error;
  if (!ifold::net::read_packet(data, size, kKeys, p, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (size > ifold::net::kMaxPacketBytes) std::abort();
  const std::vector<std::uint8_t> again = ifold::net::write_packet(p);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  if (p.type == ifold::net::PacketType::kInput) {
    ifold::net::Lockstep ls(0, 3);
    ls.receive(p.input, error);
    if (ls.remote_next() > ifold::net::Lockstep::kWindow) std::abort();
    ls.receive(p.input, error);  // the same again: never a change of mind
    for (std::uint32_t t = 0; t < 8 && ls.ready(t); ++t) ls.take(t);
  }
  return 0;
}
