/*
 * Runs one online game's connection over ENet through a small state machine driven by poll(). A
 * new Link starts in kWaiting; a connect event moves it to kHandshake, and the joiner then sends a
 * hello. The host answers with a welcome and a fresh session, and both sides go to kMeasuring.
 * Once enough pong samples have come back, start_playing builds the Lockstep and moves to
 * kPlaying, where input packets flow until something moves the link to kEnded. handle() checks and
 * dispatches every packet, close() says goodbye, and every Link in the process shares one
 * reference-counted ENet library initialisation.
 */
#include "net/link.h"

#include <enet/enet.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

namespace ifold::net {

namespace {

// A raw datagram longer than this is dropped unread: a packet of ours with
// ENet's headers and a few commands bundled stays well below it.
constexpr std::size_t kMaxDatagramBytes = 1400;
// Measuring ends after eight pong samples or after 3000 ms, whichever comes first.
constexpr int kPingsToMeasure = 8;
constexpr std::uint32_t kMeasureLimitMs = 3000;
// Pings go out every 25 ms while measuring, and every 250 ms while playing to keep the smoothed
// round trip and the spread current.
constexpr std::uint32_t kPingEveryMs = 25, kPlayPingEveryMs = 250;
// An input packet goes out at least every 8 ms even without new keys, so unreliable packets that
// were lost are repeated and the ack and the hash keep travelling.
constexpr std::uint32_t kInputEveryMs = 8;
constexpr std::uint32_t kAdaptEveryMs = 1000;
// A caller connected to the host for this long without a hello is reset.
constexpr std::uint32_t kHandshakeLimitMs = 5000;

// Counts the Links that hold an ENet initialisation, guarded by enet_mutex: the first one
// initialises the library and the last one deinitialises it.
int enet_users = 0;
std::mutex enet_mutex;

bool enet_up() {
  std::lock_guard<std::mutex> lock(enet_mutex);
  // A failed initialisation leaves the count unchanged, so the next caller tries again.
  if (enet_users == 0 && enet_initialize() != 0) return false;
  ++enet_users;
  return true;
}
void enet_down() {
  std::lock_guard<std::mutex> lock(enet_mutex);
  if (--enet_users == 0) enet_deinitialize();
}

// ENet intercept hook: returning 1 marks the datagram as handled, so ENet discards it; returning 0
// lets ENet process it normally.
int ENET_CALLBACK drop_oversized(ENetHost* host, ENetEvent*) {
  return host->receivedDataLength > kMaxDatagramBytes ? 1 : 0;
}

// Never returns 0, because a session of 0 means "no session yet" in handle() and poll().
std::uint32_t random_session() {
  std::random_device rd;
  std::uint32_t s = 0;
  while (s == 0) s = rd();
  return s;
}

// Sixteen zero-padded lowercase hex digits, so 255 gives "00000000000000ff".
std::string hex_id(std::uint64_t id) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(id));
  return buf;
}

}  // namespace

// The destructor destroys the host and releases the library only if enet_up succeeded, so each
// early return in host() or join() cleans up by simply dropping the Link.
struct Link::Enet {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  bool initialised = false;
  ~Enet() {
    if (host) enet_host_destroy(host);
    if (initialised) enet_down();
  }
};

// The final return covers a reason value that none of the three cases matches.
std::string refusal_message(const Refuse& r, const std::string& my_version, std::uint64_t my_data_id) {
  switch (r.reason) {
    case RefuseReason::kVersion:
      return "The host plays Ironfold " + r.version + "; this is Ironfold " + my_version +
             ". Both players need the same version.";
    case RefuseReason::kData:
      return "The host's game data differ from these (Ironfold " + r.version + ", data " + hex_id(r.data_id) +
             "; here Ironfold " + my_version + ", data " + hex_id(my_data_id) +
             "). Both players need the same installation.";
    case RefuseReason::kBusy:
      return "The host is already playing with someone else.";
  }
  return "The host refused the game.";
}

// Milliseconds since epoch_, truncated to 32 bits; every elapsed time is an unsigned difference,
// which stays correct across the wrap.
std::uint32_t Link::now_ms() const {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch_).count());
}

int Link::silent_ms() const { return static_cast<int>(now_ms() - last_heard_); }

// On failure it returns nullptr with error set, and the Enet destructor undoes whatever was
// already set up.
std::unique_ptr<Link> Link::host(std::uint16_t port, const LinkConfig& cfg, std::string& error) {
  std::unique_ptr<Link> l(new Link());
  l->is_host_ = true;
  l->cfg_ = cfg;
  l->start_ = cfg.start;
  l->enet_ = std::make_unique<Enet>();
  if (!enet_up()) {
    error = "the network could not be started";
    return nullptr;
  }
  l->enet_->initialised = true;
  ENetAddress addr{};
  addr.host = ENET_HOST_ANY;
  addr.port = port;
  // The bind address must be a numeric IP, because set_host_ip does not resolve names; an empty
  // one keeps ENET_HOST_ANY.
  if (!cfg.bind_address.empty() && enet_address_set_host_ip(&addr, cfg.bind_address.c_str()) != 0) {
    error = "not an address: " + cfg.bind_address;
    return nullptr;
  }
  // One peer: a third party finds no room once the partner is in.
  l->enet_->host = enet_host_create(&addr, 1, 1, 0, 0);
  if (!l->enet_->host) {
    error = "cannot listen on port " + std::to_string(port) + " (is it in use?)";
    return nullptr;
  }
  l->guard_host();
  // Reads the port back from the host, so asking for port 0 reports the port actually bound.
  l->port_ = l->enet_->host->address.port;
  return l;
}

std::unique_ptr<Link> Link::join(const std::string& address, std::uint16_t port, const LinkConfig& cfg,
                                 std::string& error) {
  std::unique_ptr<Link> l(new Link());
  l->is_host_ = false;
  l->cfg_ = cfg;
  l->enet_ = std::make_unique<Enet>();
  if (!enet_up()) {
    error = "the network could not be started";
    return nullptr;
  }
  l->enet_->initialised = true;
  ENetAddress addr{};
  // Unlike the host's bind address, this accepts a name and resolves it.
  if (enet_address_set_host(&addr, address.c_str()) != 0) {
    error = "unknown host: " + address;
    return nullptr;
  }
  addr.port = port;
  // A client host that does not listen: one peer and one channel.
  l->enet_->host = enet_host_create(nullptr, 1, 1, 0, 0);
  if (!l->enet_->host) {
    error = "the network could not be started";
    return nullptr;
  }
  l->guard_host();
  l->port_ = port;
  // ENet retries the connection until it is answered or times out.
  l->enet_->peer = enet_host_connect(l->enet_->host, &addr, 1, 0);
  if (!l->enet_->peer) {
    error = "cannot connect to " + address;
    return nullptr;
  }
  // The limit is at least 100 ms. With the default of 10000, ENet's minimum timeout is 5000 and
  // its maximum is 10000, so an unanswered connect disconnects after about that long.
  const std::uint32_t limit = std::uint32_t(std::max(cfg.connect_timeout_ms, 100));
  enet_peer_timeout(l->enet_->peer, 0, std::min<std::uint32_t>(limit, 5000), limit);
  // The silence clock starts with the connection attempt.
  l->last_heard_ = l->now_ms();
  return l;
}

Link::~Link() {
  // Says goodbye as a quit with no linger, so at most the roughly 300 ms wait for the disconnect.
  if (enet_ && enet_->peer && state_ != LinkState::kEnded) close(ByeReason::kQuit, 0);
}

// Both ends run this: the CRC changes the datagram header, so both sides must agree on it.
// duplicatePeers 1 allows one connection per address.
void Link::guard_host() {
  ENetHost* h = enet_->host;
  h->checksum = enet_crc32;     // a damaged datagram is dropped by ENet
  h->intercept = drop_oversized;
  h->maximumPacketSize = kMaxPacketBytes;
  h->duplicatePeers = 1;
}

// Unreliable packets are unsequenced, so they may arrive late, twice or out of order. If ENet
// refuses a packet, this side still owns it and destroys it.
void Link::send(const Packet& p, bool reliable) {
  if (!enet_->peer) return;
  const std::vector<std::uint8_t> bytes = write_packet(p);
  if (bytes.empty()) return;
  ENetPacket* packet =
      enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
  if (!packet) return;
  if (enet_peer_send(enet_->peer, 0, packet) != 0) {
    enet_packet_destroy(packet);
    return;
  }
  ++stats_.packets_out;
}

// Sends nothing. The first message stays, so an earlier fail() keeps its text.
void Link::end(const std::string& message) {
  if (state_ == LinkState::kEnded) return;
  state_ = LinkState::kEnded;
  if (end_message_.empty()) end_message_ = message;
}

// Overwrites any message; close() then keeps it because it is no longer empty.
void Link::fail(const std::string& message, ByeReason reason) {
  if (state_ == LinkState::kEnded) return;
  end_message_ = message;
  close(reason, 0);
}

// Median and half the range of the sorted samples. For 40, 42, 50 and 60 ms: the median is s[2]=50
// and the jitter is 10, so the one-way time is 35, ceil(2.625)+1 gives 4 ticks.
void Link::start_playing() {
  int delay = cfg_.fixed_delay;
  if (delay <= 0) {
    std::vector<double> s = rtt_samples_;
    std::sort(s.begin(), s.end());
    const double median = s.empty() ? 100.0 : s[s.size() / 2];
    const double jitter = s.empty() ? 0.0 : (s.back() - s.front()) / 2;
    stats_.rtt_ms = median;
    delay = delay_for_round_trip(median, jitter);
  }
  lockstep_ = std::make_unique<Lockstep>(me(), delay);
  stats_.delay = stats_.delay_min = stats_.delay_max = lockstep_->delay();
  state_ = LinkState::kPlaying;
  last_adapt_ = now_ms();
  // Sends the first input packet on the next poll without waiting for the 8 ms interval.
  send_due_ = true;
}

void Link::handle(const std::uint8_t* data, std::size_t size) {
  Packet p;
  std::string error;
  if (!read_packet(data, size, cfg_.valid_keys, p, error)) {
    ++stats_.rejected;
    return;
  }
  // Tied to the connection: once there is a session, only its packets count.
  if (p.type != PacketType::kHello && p.type != PacketType::kRefuse && p.session != session_ &&
      !(p.type == PacketType::kWelcome && session_ == 0 && !is_host_)) {
    ++stats_.rejected;
    return;
  }
  ++stats_.packets_in;
  last_heard_ = now_ms();
  switch (p.type) {
    case PacketType::kHello: {
      if (!is_host_ || state_ != LinkState::kHandshake || session_ != 0) {
        ++stats_.rejected;
        return;
      }
      Packet r;
      r.type = PacketType::kRefuse;
      r.refuse.version = cfg_.version;
      r.refuse.data_id = cfg_.data_id;
      // When both the version and the data differ, the version is reported.
      if (p.hello.version != cfg_.version || p.hello.data_id != cfg_.data_id) {
        r.refuse.reason = p.hello.version != cfg_.version ? RefuseReason::kVersion : RefuseReason::kData;
        send(r, true);
        // Still waiting: the host goes on listening for a partner who fits
        // (one who does not hang up is cut off shortly).
        enet_peer_disconnect_later(enet_->peer, 0);
        refused_at_ = now_ms();
        return;
      }
      // From here on, offer() no longer changes start_, and packets from any other session are
      // rejected.
      session_ = random_session();
      Packet w;
      w.type = PacketType::kWelcome;
      w.session = session_;
      w.welcome = start_;
      send(w, true);
      state_ = LinkState::kMeasuring;
      measure_start_ = now_ms();
      return;
    }
    case PacketType::kWelcome:
      if (is_host_ || state_ != LinkState::kHandshake) {
        ++stats_.rejected;
        return;
      }
      session_ = p.session;
      start_ = p.welcome;
      state_ = LinkState::kMeasuring;
      measure_start_ = now_ms();
      return;
    case PacketType::kRefuse:
      if (is_host_ || state_ != LinkState::kHandshake) {
        ++stats_.rejected;
        return;
      }
      end(refusal_message(p.refuse, cfg_.version, cfg_.data_id));
      // The graceful disconnect lets ENet finish its goodbye while poll() only drains.
      enet_peer_disconnect(enet_->peer, 0);
      return;
    case PacketType::kPing: {
      Packet r;
      r.type = PacketType::kPong;
      r.session = session_;
      // The stamp comes back unchanged, so the sender measures against its own clock.
      r.ping = p.ping;
      send(r, false);
      return;
    }
    case PacketType::kPong: {
      // A stamp later than now wraps to a huge unsigned value and is discarded by the check below.
      const std::uint32_t rtt = now_ms() - p.ping.stamp;
      if (rtt > 60000) return;  // a stamp this side never sent
      if (state_ == LinkState::kMeasuring) rtt_samples_.push_back(rtt);
      rtt_min_ = std::min(rtt_min_, double(rtt));
      rtt_max_ = std::max(rtt_max_, double(rtt));
      // Smoothed with weight 1/8: a round trip of 80 and a sample of 120 give 85.
      stats_.rtt_ms = stats_.rtt_ms == 0 ? rtt : 0.875 * stats_.rtt_ms + 0.125 * rtt;
      return;
    }
    case PacketType::kInput:
      if (!lockstep_) return;  // still measuring: the partner sends it again
      if (!lockstep_->receive(p.input, error)) {
        ++stats_.rejected;
        return;
      }
      // Once a divergence is found it stays, and fail() tells the partner with a kDivergence bye.
      if (lockstep_->divergence())
        fail("The two games went apart at tick " + std::to_string(*lockstep_->divergence()) +
                 " (their states differ): the online game ends.",
             ByeReason::kDivergence);
      return;
    case PacketType::kBye:
      if (p.bye.reason == ByeReason::kDivergence)
        end("The partner's game went apart from this one: the online game ends.");
      else {
        // A partner whose game is over has sent every key this side needs;
        // if this side still waits for keys, the partner simply left.
        partner_finished_ = p.bye.reason == ByeReason::kFinished;
        end("The partner left the game.");
      }
      return;
  }
}

void Link::send_input() {
  if (!lockstep_) return;
  Packet p;
  p.type = PacketType::kInput;
  p.session = session_;
  p.input = lockstep_->outgoing();
  // Only the pause flag is added here; the keys, the ack and the hash come from the Lockstep.
  p.input.paused = paused_ ? 1 : 0;
  send(p, false);
  last_input_sent_ = now_ms();
  send_due_ = false;
}

void Link::poll(int wait_ms) {
  if (!enet_ || !enet_->host) return;
  ENetHost* host = enet_->host;
  if (state_ == LinkState::kEnded) {
    // Over: only let ENet finish its goodbye, read nothing more.
    ENetEvent ev;
    while (enet_host_service(host, &ev, 0) > 0)
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    return;
  }
  ENetEvent ev;
  int waited = 0;
  while (true) {
    // Only the first service call waits; the later ones drain whatever is queued without blocking.
    const int r = enet_host_service(host, &ev, waited ? 0 : std::uint32_t(std::max(wait_ms, 0)));
    waited = 1;
    if (r <= 0) break;
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT:
        // Any connect from a peer other than the one already held is reset.
        if (enet_->peer && enet_->peer != ev.peer) {
          enet_peer_reset(ev.peer);  // a second caller: never part of this game
          ++stats_.rejected;
          break;
        }
        enet_->peer = ev.peer;
        // ENet's own timeout only backs up the game's, which says it better.
        enet_peer_timeout(ev.peer, 0, kSilenceLimitMs + 2000, kSilenceLimitMs + 2000);
        // No throttle: ENet would drop unreliable packets at the sender once
        // it sees loss, just when the repeated keys matter most (and they are
        // a few hundred bytes a second).
        enet_peer_throttle_configure(ev.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
        ev.peer->packetThrottle = ENET_PEER_PACKET_THROTTLE_SCALE;
        last_heard_ = now_ms();
        if (state_ == LinkState::kWaiting) state_ = LinkState::kHandshake;
        handshake_at_ = now_ms();
        if (!is_host_) {
          Packet h;
          h.type = PacketType::kHello;
          h.hello.version = cfg_.version;
          h.hello.data_id = cfg_.data_id;
          send(h, true);
        }
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        // Packets from any other peer are freed unread.
        if (ev.peer == enet_->peer) handle(ev.packet->data, ev.packet->dataLength);
        enet_packet_destroy(ev.packet);
        // Stops at once; any events still queued are drained by the ended branch on the next poll.
        if (state_ == LinkState::kEnded) return;
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        if (ev.peer != enet_->peer) break;
        enet_->peer = nullptr;
        // A host without a session goes back to waiting. Otherwise the link ends, and a joiner
        // that never got a session reports that nobody answered.
        if (is_host_ && session_ == 0) {
          state_ = LinkState::kWaiting;  // a refused or vanished caller: wait for another
          break;
        }
        end(is_host_ || session_ ? "The partner left the game." : "Nobody answered at that address.");
        return;
      default:
        break;
    }
  }
  const std::uint32_t now = now_ms();
  // A refused caller has 2000 ms to hang up before it is reset.
  if (refused_at_ && enet_->peer && session_ == 0 && now - refused_at_ > 2000) {
    enet_peer_reset(enet_->peer);
    enet_->peer = nullptr;
    state_ = LinkState::kWaiting;
  }
  // Clearing the mark once the peer is gone lets the next caller get the handshake limit.
  if (!enet_->peer) refused_at_ = 0;
  // A caller who never says hello (not this game) is cut off, so that the
  // one place at the host is free again for a partner.
  if (is_host_ && state_ == LinkState::kHandshake && session_ == 0 && enet_->peer && !refused_at_ &&
      now - handshake_at_ > kHandshakeLimitMs) {
    enet_peer_reset(enet_->peer);
    enet_->peer = nullptr;
    state_ = LinkState::kWaiting;
    ++stats_.rejected;
  }
  if ((state_ == LinkState::kMeasuring || state_ == LinkState::kPlaying) &&
      now - last_heard_ > std::uint32_t(kSilenceLimitMs)) {
    end("The partner has not been heard from for 10 seconds.");
    // end() has already set kEnded, so close() skips its key linger but still sends the bye and
    // disconnects.
    close(ByeReason::kQuit, 0);
    return;
  }
  if (state_ == LinkState::kMeasuring) {
    if (now - last_ping_ >= kPingEveryMs) {
      Packet p;
      p.type = PacketType::kPing;
      p.session = session_;
      p.ping.stamp = now;
      send(p, false);
      last_ping_ = now;
    }
    // A fixed delay ends measuring on the first poll.
    if (int(rtt_samples_.size()) >= kPingsToMeasure || now - measure_start_ > kMeasureLimitMs || cfg_.fixed_delay > 0)
      start_playing();
  }
  if (state_ == LinkState::kPlaying) {
    if (now - last_ping_ >= kPlayPingEveryMs) {
      Packet p;
      p.type = PacketType::kPing;
      p.session = session_;
      p.ping.stamp = now;
      send(p, false);
      last_ping_ = now;
    }
    // The delay follows the round trip and its spread, a tick at a time and
    // at most once a second. (A wait for the partner's keys is no reason by
    // itself: a partner still loading a level is not helped by a longer one.)
    if (cfg_.fixed_delay <= 0 && now - last_adapt_ >= kAdaptEveryMs) {
      // Half the range seen since the last step. If no pong arrived since then, the minimum (1e9)
      // exceeds the maximum and the spread is 0.
      const double spread = rtt_max_ >= rtt_min_ ? (rtt_max_ - rtt_min_) / 2 : 0;
      const int want = delay_for_round_trip(stats_.rtt_ms, spread);
      int d = lockstep_->delay();
      // One tick per step: a delay of 3 that wants 6 becomes 4 now and 5 a second later.
      if (want > d) d += 1;
      else if (want < d) d -= 1;
      lockstep_->set_delay(d);
      stats_.delay = lockstep_->delay();
      stats_.delay_min = std::min(stats_.delay_min, stats_.delay);
      stats_.delay_max = std::max(stats_.delay_max, stats_.delay);
      // The spread is measured afresh for each step.
      rtt_min_ = 1e9;
      rtt_max_ = 0;
      last_adapt_ = now;
    }
    if (send_due_ || now - last_input_sent_ >= kInputEveryMs) send_input();
  }
  // Sends the queued packets now instead of at the next service call.
  enet_host_flush(host);
}

void Link::close(ByeReason reason, int linger_ms) {
  if (!enet_ || !enet_->host) return;
  const auto start = std::chrono::steady_clock::now();
  auto spent = [&] {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  // The partner still needs this side's last keys: keep sending them until
  // acknowledged.
  while (enet_->peer && lockstep_ && state_ == LinkState::kPlaying &&
         lockstep_->partner_ack() < lockstep_->local_next() && spent() < linger_ms) {
    send_due_ = true;
    poll(5);
  }
  if (enet_->peer) {
    Packet b;
    b.type = PacketType::kBye;
    b.session = session_;
    b.bye.reason = reason;
    // Before a session exists there is no bye, only the disconnect.
    if (session_ != 0) send(b, true);
    enet_peer_disconnect_later(enet_->peer, 0);
    ENetEvent ev;
    // Waits for the disconnect to be confirmed: 1000 ms when lingering, 300 ms otherwise.
    const auto until = spent() + std::max(linger_ms > 0 ? 1000 : 300, 0);
    while (enet_->peer && spent() < until) {
      if (enet_host_service(enet_->host, &ev, 10) > 0) {
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT && ev.peer == enet_->peer) enet_->peer = nullptr;
      }
    }
    // Cuts the peer off locally if the partner never confirmed the disconnect.
    if (enet_->peer) enet_peer_reset(enet_->peer);
    enet_->peer = nullptr;
  }
  if (state_ != LinkState::kEnded) {
    state_ = LinkState::kEnded;
    if (end_message_.empty())
      end_message_ = reason == ByeReason::kFinished ? "The online game is over." : "The online game ended.";
  }
}

}  // namespace ifold::net
