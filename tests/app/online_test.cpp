// The online game's words: one side's keys, developer keys and focus packed
// for the network and combined into a tick's input; the address a player
// types and the command line's --host and --join.
#include <gtest/gtest.h>


#include "app/command_line.h"
#include "app/online.h"
#include "app/online_play.h"

namespace ifold {
namespace {

TEST(Online, BothSidesWordsMakeOneTickInput) {
  struct Side {
    std::uint8_t keys, dev;
    bool suspended;
  };
  struct Case {
    Side host, joiner;
    TickInput want;
  };
  const Case cases[] = {
      {{0, 0, false}, {0, 0, false}, {{0, 0}, 0, false}},
      {{kKeyLeft | kKeyFire, 0, false}, {kKeyDown, 0, false}, {{kKeyLeft | kKeyFire, kKeyDown}, 0, false}},
      // Developer keys of either side count; either window's focus holds both.
      {{0, kDevWin, false}, {kKeyUp, kDevBomb, true}, {{0, kKeyUp}, kDevWin | kDevBomb, true}},
      {{kPlayerKeysMask, kDevKeysMask, true}, {kPlayerKeysMask, 0, false},
       {{kPlayerKeysMask, kPlayerKeysMask}, kDevKeysMask, true}},
  };
  for (const Case& c : cases) {
    const std::uint32_t h = side_word(c.host.keys, c.host.dev, c.host.suspended);
    const std::uint32_t j = side_word(c.joiner.keys, c.joiner.dev, c.joiner.suspended);
    // What the link lets through.
    EXPECT_EQ(h & ~kSideWordMask, 0u);
    EXPECT_EQ(j & ~kSideWordMask, 0u);
    EXPECT_EQ(combine_words(h, j), c.want);
  }
  // Bits outside the fields never leak into the input.
  EXPECT_EQ(side_word(0xff, 0xff, false) & ~kSideWordMask, 0u);
}

TEST(Online, EitherSetOfKeysDrivesOnesOwnTank) {
  TickInput reading;
  reading.keys[0] = kKeyLeft;  // the arrows
  reading.keys[1] = kKeyFire;  // W A S D and Left Ctrl
  reading.dev = kDevStars;
  reading.suspended = true;  // another window has the focus: the game goes on
  const TickInput in = combine_words(0, own_word_from_keyboard(reading));
  EXPECT_EQ(in.keys[1], kKeyLeft | kKeyFire);
  EXPECT_EQ(in.keys[0], 0);
  EXPECT_EQ(in.dev, kDevStars);
  EXPECT_FALSE(in.suspended);
}

TEST(Online, JoinAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"192.168.1.20", true, "192.168.1.20", net::kDefaultPort},
      {"example.net:28000", true, "example.net", 28000},
      {"127.0.0.1:1", true, "127.0.0.1", 1},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:0", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {"127.0.0.1:12ab", false, "", 0},
      {":27027", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    OnlineRequest r;
    EXPECT_EQ(parse_join_address(c.text, r), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(r.join_address, c.host);
    EXPECT_EQ(r.join_port, c.port);
  }
}

}  // namespace
}  // namespace ifold

namespace ifold {
namespace {

TEST(Online, CommandLineHostAndJoin) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    int host_port;
    const char* join;
    int join_port;
  };
  const Case cases[] = {
      {{"--host"}, true, net::kDefaultPort, "", 0},
      {{"--host", "28000"}, true, 28000, "", 0},
      {{"--host=5"}, true, 5, "", 0},
      {{"--join", "10.0.0.2"}, true, -1, "10.0.0.2", net::kDefaultPort},
      {{"--join=example.net:99"}, true, -1, "example.net", 99},
      {{"--host", "0"}, false, -1, "", 0},
      {{"--host", "70000"}, false, -1, "", 0},
      {{"--join"}, false, -1, "", 0},
      {{"--join", "h:x"}, false, -1, "", 0},
      {{"--host", "--join", "h"}, false, -1, "", 0},
      {{"--join", "h", "--host"}, false, -1, "", 0},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine r = parse_command_line(c.args);
    EXPECT_EQ(r.action == LaunchAction::kRun, c.ok) << c.args[0] << " " << r.output;
    if (!c.ok) continue;
    EXPECT_EQ(r.options.online_host_port, c.host_port);
    EXPECT_EQ(r.options.online_join_address, c.join);
    EXPECT_EQ(r.options.online_join_port, c.join_port);
  }
}

}  // namespace
}  // namespace ifold
