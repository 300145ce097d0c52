// Two links over 127.0.0.1 in one process, polled in turn: the handshake, a
// game's keys and hashes, a refusal naming both versions, a third caller kept
// out, garbage datagrams ignored, a divergence ending both sides.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include <enet/enet.h>

#include "net/link.h"

namespace ifold::net {
namespace {

constexpr std::uint32_t kKeys = 0xff;

// Both sides get the same version "1.10" and data 42 unless a test passes others; a mismatch on
// either is refused. The first test expects the joiner's game() to show the three start values
// given here.
LinkConfig config(const std::string& version = "1.10", std::uint64_t data = 42) {
  LinkConfig c;
  c.version = version;
  c.data_id = data;
  c.valid_keys = kKeys;
  c.start = {9876, 2, 7};
  c.bind_address = "127.0.0.1";
  return c;
}

// Polls every link until `done` or `limit_ms` of real time.
bool poll_until(std::vector<Link*> links, const std::function<bool()>& done, int limit_ms = 5000) {
  // Checks done() before each polling round, so a condition already true returns at once without
  // polling. Because done() runs between rounds, callers also use it to drive work, as run_ticks
  // does.
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limit_ms)) return false;
    // Polls every link in turn each round, so two links in one process both move forward.
    for (Link* l : links) l->poll(1);
  }
  return true;
}

// The host takes port 0 and the joiner dials whatever port() reports. If hosting fails, join stays
// null. The single error string keeps the message of the last step that failed.
struct Pair {
  std::unique_ptr<Link> host, join;
  std::string error;
  explicit Pair(LinkConfig hc = config(), LinkConfig jc = config()) {
    host = Link::host(0, hc, error);
    if (!host) return;
    join = Link::join("127.0.0.1", host->port(), jc, error);
  }
};

// Runs both sides' lockstep for `ticks` ticks; hashes from `hash(side, tick)`.
void run_ticks(Pair& p, std::uint32_t ticks, const std::function<std::uint64_t(int, std::uint32_t)>& hash,
               std::vector<std::pair<std::uint32_t, std::uint32_t>> ran[2]) {
  std::uint32_t tick[2] = {0, 0};
  Link* links[2] = {p.host.get(), p.join.get()};
  poll_until({links[0], links[1]}, [&] {
    for (int s = 0; s < 2; ++s) {
      Lockstep* ls = links[s]->lockstep();
      // A side is skipped while its lockstep does not exist yet (handshake unfinished), once it
      // has reached `ticks`, or after its link ended.
      if (!ls || tick[s] >= ticks || links[s]->state() == LinkState::kEnded) continue;
      // The sample is repeated every round until the tick is ready, with keys fixed by tick and
      // side. For side 1 at tick 100 that is (300+1)&0xff = 45.
      ls->sample(tick[s], (tick[s] * 3 + std::uint32_t(s)) & kKeys);
      links[s]->keys_changed();
      // A tick is taken only when ready. Its hash is reported just after it runs, and only then
      // does the side move on.
      if (ls->ready(tick[s])) {
        ran[s].push_back(ls->take(tick[s]));
        ls->local_hash(tick[s], hash(s, tick[s]));
        ++tick[s];
      }
    }
    // Either side ending stops the run early, so a divergence leaves ran shorter than `ticks`. The
    // 10000 ms result is ignored: callers check ran's sizes instead.
    return (tick[0] >= ticks && tick[1] >= ticks) || links[0]->state() == LinkState::kEnded ||
           links[1]->state() == LinkState::kEnded;
  }, 10000);
}

TEST(Link, TwoSidesAgreeOnTheGameAndPlayTheSameKeys) {
  Pair p;
  ASSERT_TRUE(p.host && p.join) << p.error;
  ASSERT_TRUE(poll_until({p.host.get(), p.join.get()}, [&] {
    return p.host->state() == LinkState::kPlaying && p.join->state() == LinkState::kPlaying;
  })) << p.join->end_message();
  EXPECT_EQ(p.join->game().seed, 9876u);
  EXPECT_EQ(p.join->game().level_set, 2);
  EXPECT_EQ(p.join->game().level, 7);
  EXPECT_EQ(p.host->me(), 0);
  EXPECT_EQ(p.join->me(), 1);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ran[2];
  // Both sides hash alike here, so no divergence should be found.
  run_ticks(p, 300, [](int, std::uint32_t t) { return t * 31u; }, ran);
  ASSERT_EQ(ran[0].size(), 300u);
  EXPECT_EQ(ran[0], ran[1]);
  // Player 2's keys are the joiner's: from the first tick past its delay on.
  const std::uint32_t t = 100;
  // The joiner samples tick t's keys at tick t minus its delay. With a delay of 2 this is
  // (98*3+1)&0xff = 39.
  EXPECT_EQ(ran[0][t].second, ((t - std::uint32_t(p.join->lockstep()->delay())) * 3 + 1) & kKeys);
  EXPECT_FALSE(p.host->lockstep()->divergence());

  p.join->close(ByeReason::kFinished, 300);  // the host is not polled meanwhile: a short wait
  EXPECT_EQ(p.join->state(), LinkState::kEnded);
  ASSERT_TRUE(poll_until({p.host.get()}, [&] { return p.host->state() == LinkState::kEnded; }));
  // The host learns the joiner's reason was kFinished.
  EXPECT_TRUE(p.host->partner_finished());
}

TEST(Link, AMismatchIsRefusedNamingBothVersionsAndTheHostWaitsOn) {
  struct Case {
    const char* version;
    std::uint64_t data;
    std::string expect_a, expect_b;
  };
  // A version mismatch names both versions with the "Ironfold " prefix. A data mismatch prints
  // each data_id as 16 hex digits: 42 is ...2a and 43 is ...2b.
  const Case cases[] = {{"1.9", 42, "Ironfold 1.10", "Ironfold 1.9"},
                        {"1.10", 43, "data 000000000000002a", "data 000000000000002b"}};
  std::string err;
  auto host = Link::host(0, config(), err);
  ASSERT_TRUE(host) << err;
  for (const Case& c : cases) {
    auto j = Link::join("127.0.0.1", host->port(), config(c.version, c.data), err);
    ASSERT_TRUE(j) << err;
    ASSERT_TRUE(poll_until({host.get(), j.get()}, [&] { return j->state() == LinkState::kEnded; }));
    EXPECT_NE(j->end_message().find(c.expect_a), std::string::npos) << j->end_message();
    EXPECT_NE(j->end_message().find(c.expect_b), std::string::npos) << j->end_message();
    // The host must fall back to kWaiting after each refusal, or the next case's join would find
    // it busy.
    ASSERT_TRUE(poll_until({host.get()}, [&] { return host->state() == LinkState::kWaiting; }));
  }
  // The right partner still gets in.
  auto j = Link::join("127.0.0.1", host->port(), config(), err);
  ASSERT_TRUE(poll_until({host.get(), j.get()}, [&] { return j->state() == LinkState::kPlaying; }))
      << j->end_message();
}

TEST(Link, AThirdCallerAndGarbageDoNotDisturbAGame) {
  Pair p;
  ASSERT_TRUE(p.host && p.join) << p.error;
  ASSERT_TRUE(poll_until({p.host.get(), p.join.get()}, [&] {
    return p.host->state() == LinkState::kPlaying && p.join->state() == LinkState::kPlaying;
  }));
  LinkConfig third_cfg = config();
  // The short connect timeout lets the third caller end well within the 4000 ms allowed below.
  third_cfg.connect_timeout_ms = 1000;
  auto third = Link::join("127.0.0.1", p.host->port(), third_cfg, p.error);
  ASSERT_TRUE(third);
  // Datagrams of every size, oversized too, straight at the host's port.
  const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(p.host->port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<std::uint8_t> junk(4000);
  // A fixed byte pattern, truncated to 8 bits, so every run sends the same garbage.
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = std::uint8_t(i * 37 + 11);
  for (std::size_t n : {1, 4, 12, 40, 200, 600, 1500, 4000})
    ::sendto(sock, junk.data(), n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  // A flood: our packets with a made-up session, sent raw (not over ENet).
  Packet forged;
  // A well-formed input packet whose session was never agreed on.
  forged.type = PacketType::kInput;
  forged.session = 12345;
  forged.input.keys = {0xff};
  const auto forged_bytes = write_packet(forged);
  for (int i = 0; i < 5000; ++i)
    ::sendto(sock, forged_bytes.data(), forged_bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ran[2];
  // The game runs while the junk is still arriving at the host.
  run_ticks(p, 200, [](int, std::uint32_t t) { return t; }, ran);
  ::close(sock);
  EXPECT_EQ(ran[0].size(), 200u);
  EXPECT_EQ(ran[0], ran[1]);
  ASSERT_TRUE(poll_until({p.host.get(), p.join.get(), third.get()},
                         [&] { return third->state() == LinkState::kEnded; }, 4000));
  EXPECT_EQ(third->end_message(), "Nobody answered at that address.");
  EXPECT_EQ(p.host->state(), LinkState::kPlaying);
  EXPECT_EQ(p.join->state(), LinkState::kPlaying);
}

TEST(Link, ADivergenceEndsBothSidesWithAMessage) {
  Pair p;
  ASSERT_TRUE(p.host && p.join) << p.error;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ran[2];
  // The joiner's state goes its own way at tick 100.
  run_ticks(p, 400, [](int side, std::uint32_t t) { return t < 100 || side == 0 ? t : t + 1; }, ran);
  ASSERT_TRUE(poll_until({p.host.get(), p.join.get()}, [&] {
    return p.host->state() == LinkState::kEnded && p.join->state() == LinkState::kEnded;
  }));
  const std::string first = std::to_string(kHashEvery * 7 - 1);  // the first hash tick past 100
  // Only the side that found the divergence is expected to name a tick, so whichever message
  // contains "tick" is checked.
  const std::string& who = p.host->end_message().find("tick") != std::string::npos ? p.host->end_message()
                                                                                   : p.join->end_message();
  EXPECT_NE(who.find("went apart at tick " + first), std::string::npos) << who;
  EXPECT_LT(ran[0].size(), 400u);
}

TEST(Link, ACallerWhoNeverSaysHelloIsCutOffAndThePartnerGetsIn) {
  std::string err;
  auto host = Link::host(0, config(), err);
  ASSERT_TRUE(host) << err;
  // An ENet client that connects and then says nothing.
  ENetHost* mute = enet_host_create(nullptr, 1, 1, 0, 0);
  ASSERT_NE(mute, nullptr);
  // Both ENet ends must agree on the checksum for the connection to complete.
  mute->checksum = enet_crc32;
  ENetAddress addr{};
  enet_address_set_host_ip(&addr, "127.0.0.1");
  addr.port = host->port();
  ENetPeer* peer = enet_host_connect(mute, &addr, 1, 0);
  ASSERT_NE(peer, nullptr);
  bool dropped = false;
  ENetEvent ev;
  // Drains events without blocking. Received packets are destroyed because ENet leaves that to the
  // receiver.
  auto service_mute = [&] {
    while (enet_host_service(mute, &ev, 0) > 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
      if (ev.type == ENET_EVENT_TYPE_DISCONNECT) dropped = true;
    }
  };
  // The host reaches kHandshake once the mute client's ENet connection is up, before any hello.
  ASSERT_TRUE(poll_until({host.get()}, [&] {
    service_mute();
    return host->state() == LinkState::kHandshake;
  }));
  // Held for a while, then let go: the host waits for a partner again.
  ASSERT_TRUE(poll_until({host.get()}, [&] {
    service_mute();
    return host->state() == LinkState::kWaiting;
  }, 8000));
  EXPECT_GE(host->stats().rejected, 1u);
  auto j = Link::join("127.0.0.1", host->port(), config(), err);
  // The mute client keeps being serviced so it still answers ENet while the real partner joins.
  ASSERT_TRUE(poll_until({host.get(), j.get()}, [&] {
    service_mute();
    return j->state() == LinkState::kPlaying && host->state() == LinkState::kPlaying;
  })) << j->end_message();
  enet_host_destroy(mute);
}

// A free UDP port on 127.0.0.1 (free a moment ago).
int free_port() {
  // Binding port 0 lets the kernel pick a port, which is read back and released. Another process
  // may take it before the relay binds it.
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

TEST(Link, ABadWayThroughTheRelayCostsNoKeys) {
  std::string err;
  auto host = Link::host(0, config(), err);
  ASSERT_TRUE(host) << err;
  const int relay_port = free_port();
  const std::string relay = std::string(IFOLD_BIN_DIR) + "/ironfold-netrelay";
  const std::string listen = std::to_string(relay_port), to = std::to_string(host->port());
  const pid_t pid = ::fork();
  // In the child, execl replaces the process with the relay. _exit(127) runs only if execl fails,
  // and skips the parent's exit handlers.
  if (pid == 0) {
    ::execl(relay.c_str(), relay.c_str(), "--listen", listen.c_str(), "--to", to.c_str(), "--delay", "25",
            "--jitter", "8", "--loss", "10", "--dup", "5", "--reorder", "5", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  ::usleep(200 * 1000);  // the relay binds its port
  // The pair built by default is replaced: the host by the one the relay forwards to, the join by
  // one dialing the relay's port.
  Pair p;
  p.host = std::move(host);
  p.join = Link::join("127.0.0.1", std::uint16_t(relay_port), config(), err);
  ASSERT_TRUE(p.join) << err;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ran[2];
  run_ticks(p, 400, [](int, std::uint32_t t) { return t * 7u; }, ran);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(ran[0].size(), 400u) << p.join->end_message() << p.host->end_message();
  EXPECT_EQ(ran[0], ran[1]);
  // The delay was measured over the relay's 50 ms round trip: more than a tick.
  EXPECT_GE(p.join->stats().delay_min, 3);
  // The relay is expected to exit with status 0 on SIGTERM.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace ifold::net
