// ironfold-netrelay: forwards UDP datagrams between a joiner and a host on
// 127.0.0.1 and makes the way between them bad on purpose: a one-way delay
// with jitter, loss, duplicates and reordering. The joiner connects to the
// relay's port as if it were the host's; the first address that sends to it is
// the joiner, and everything from elsewhere is dropped.
//
//   ironfold-netrelay --listen PORT --to PORT [--delay MS] [--jitter MS]
//                     [--loss PCT] [--dup PCT] [--reorder PCT] [--seed N]
//
// It runs until SIGINT or SIGTERM and then prints what it did on stderr.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t stop_asked = 0;
void on_signal(int) { stop_asked = 1; }

struct Options {
  int listen = 0, to = 0;
  double delay = 0, jitter = 0, loss = 0, dup = 0, reorder = 0;
  unsigned seed = 1;
};

struct Pending {
  double due;          // ms since the start
  std::uint64_t order; // ties keep the order they were queued in
  bool to_host;
  std::vector<char> bytes;
  bool operator>(const Pending& o) const { return due != o.due ? due > o.due : order > o.order; }
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    char* end = nullptr;
    const double v = std::strtod(argv[++i], &end);
    if (!end || *end || v < 0) return false;
    if (a == "--listen") o.listen = int(v);
    else if (a == "--to") o.to = int(v);
    else if (a == "--delay") o.delay = v;
    else if (a == "--jitter") o.jitter = v;
    else if (a == "--loss") o.loss = v;
    else if (a == "--dup") o.dup = v;
    else if (a == "--reorder") o.reorder = v;
    else if (a == "--seed") o.seed = unsigned(v);
    else return false;
  }
  return o.listen > 0 && o.listen < 65536 && o.to > 0 && o.to < 65536 && o.loss <= 100 && o.dup <= 100 &&
         o.reorder <= 100;
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(std::uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: ironfold-netrelay --listen PORT --to PORT [--delay MS] [--jitter MS] [--loss PCT]\n"
                 "                         [--dup PCT] [--reorder PCT] [--seed N]\n");
    return 2;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  // The joiner's side: bound to the listening port. The host's side: a socket
  // of its own, so that the host sees one partner address.
  const int outer = ::socket(AF_INET, SOCK_DGRAM, 0), inner = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in listen_addr = loopback(o.listen), host_addr = loopback(o.to), any_local = loopback(0);
  if (outer < 0 || inner < 0 || ::bind(outer, reinterpret_cast<sockaddr*>(&listen_addr), sizeof listen_addr) != 0 ||
      ::bind(inner, reinterpret_cast<sockaddr*>(&any_local), sizeof any_local) != 0) {
    std::fprintf(stderr, "ironfold-netrelay: cannot listen on 127.0.0.1:%d: %s\n", o.listen, std::strerror(errno));
    return 1;
  }
  std::mt19937 rng(o.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto start = std::chrono::steady_clock::now();
  auto now_ms = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(); };
  std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> queue;
  std::uint64_t order = 0, forwarded = 0, lost = 0, duplicated = 0, reordered = 0, strangers = 0;
  sockaddr_in joiner{};
  bool have_joiner = false;

  auto schedule = [&](bool to_host, std::vector<char> bytes) {
    if (unit(rng) * 100 < o.loss) {
      ++lost;
      return;
    }
    const int copies = unit(rng) * 100 < o.dup ? 2 : 1;
    duplicated += std::uint64_t(copies - 1);
    for (int c = 0; c < copies; ++c) {
      double d = o.delay + (unit(rng) * 2 - 1) * o.jitter;
      // Held back long enough for later datagrams to overtake it.
      if (unit(rng) * 100 < o.reorder) {
        d += o.jitter + 15;
        ++reordered;
      }
      queue.push(Pending{now_ms() + std::max(d, 0.0) + c, order++, to_host, bytes});
    }
  };

  std::vector<char> buf(65536);
  while (!stop_asked) {
    int wait = 50;
    if (!queue.empty()) wait = std::max(0, int(queue.top().due - now_ms()));
    pollfd fds[2] = {{outer, POLLIN, 0}, {inner, POLLIN, 0}};
    ::poll(fds, 2, std::min(wait, 50));
    if (fds[0].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(outer, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n >= 0) {
        if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
          ++strangers;
        } else if (!have_joiner || (from.sin_port == joiner.sin_port)) {
          joiner = from;
          have_joiner = true;
          schedule(true, std::vector<char>(buf.begin(), buf.begin() + n));
        } else {
          ++strangers;
        }
      }
    }
    if (fds[1].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(inner, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n >= 0 && from.sin_port == host_addr.sin_port && from.sin_addr.s_addr == host_addr.sin_addr.s_addr)
        schedule(false, std::vector<char>(buf.begin(), buf.begin() + n));
      else if (n >= 0)
        ++strangers;
    }
    while (!queue.empty() && queue.top().due <= now_ms()) {
      const Pending& p = queue.top();
      if (p.to_host)
        ::sendto(inner, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&host_addr),
                 sizeof host_addr);
      else if (have_joiner)
        ::sendto(outer, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&joiner), sizeof joiner);
      ++forwarded;
      queue.pop();
    }
  }
  std::fprintf(stderr,
               "ironfold-netrelay: forwarded %llu, lost %llu, duplicated %llu, held back %llu, from strangers %llu\n",
               (unsigned long long)forwarded, (unsigned long long)lost, (unsigned long long)duplicated,
               (unsigned long long)reordered, (unsigned long long)strangers);
  return 0;
}
