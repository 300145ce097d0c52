// The online game's words: one side's keys, developer keys and focus packed
// for the network and combined into a tick's input; the address a player
// types; the data tree's identity that a handshake compares.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

TEST(Online, DataTreeIdentityFollowsTheGameFilesOnly) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("ifold_online_id_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "level");
  fs::create_directories(root / "tex");
  auto write = [](const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; };
  write(root / "level" / "1.map", "map one");
  write(root / "tex" / "a.png", "pixels");
  const std::uint64_t base = data_tree_id(root.string());
  // What the player's own folder adds does not count.
  write(root / "config.cfg", "800\n600\n");
  fs::create_directories(root / "replays");
  write(root / "replays" / "x.rpl", "keys");
  fs::create_directories(root / "mine");
  write(root / "mine" / "my.map", "a level of my own");
  EXPECT_EQ(data_tree_id(root.string()), base);
  // A folder of links to the tree (the installed game's per-user folder) is the same tree.
  const fs::path links = root.string() + "_links";
  fs::remove_all(links);
  fs::create_directories(links);
  fs::create_directory_symlink(root / "level", links / "level");
  fs::create_directory_symlink(root / "tex", links / "tex");
  EXPECT_EQ(data_tree_id(links.string()), base);
  // A changed byte, a renamed file, one more file: another tree.
  write(root / "tex" / "a.png", "pixelz");
  const std::uint64_t changed = data_tree_id(root.string());
  EXPECT_NE(changed, base);
  write(root / "tex" / "a.png", "pixels");
  fs::rename(root / "tex" / "a.png", root / "tex" / "b.png");
  EXPECT_NE(data_tree_id(root.string()), base);
  fs::rename(root / "tex" / "b.png", root / "tex" / "a.png");
  EXPECT_EQ(data_tree_id(root.string()), base);
  write(root / "level" / "2.map", "");
  EXPECT_NE(data_tree_id(root.string()), base);
  fs::remove_all(root);
  fs::remove_all(links);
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
