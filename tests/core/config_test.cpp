// The settings file: exact bytes written, the last-N-characters reads, and
// what happens with damaged, short, missing and unusable files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/as_player.h"
#include "core/config.h"
#include "core/display_mode.h"

namespace fs = std::filesystem;
using ifold::Game;

namespace {

// Runs each test in a fresh empty working directory.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("ifold_config_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  static std::string slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void spit(const char* path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  fs::path old_, dir_;
};

TEST_F(ConfigTest, FirstStartWritesDefaultsAndReadsThemBack) {
  Game g;
  ifold::read_config(g);
  EXPECT_EQ(slurp("config.cfg"),
            "WightScr=0800\r\nHighScr=0600\r\nColorbits=32\r\nFullScr=2\r\nVmode=2\r\n"
            "Antialias=0\r\nDot3=1\r\nSvol=20\r\nMvol=20\r\nShowhelp=1\r\nShowFPS=0\r\n");
  EXPECT_EQ(g.screen_width, 800);
  EXPECT_EQ(g.screen_height, 600);
  EXPECT_EQ(g.color_depth, 32);
  EXPECT_EQ(g.fullscreen_mode, 2);
  EXPECT_EQ(g.view_mode, ifold::kDefaultViewMode);
  EXPECT_EQ(g.antialias, 0);
  EXPECT_EQ(g.dot3_enabled, 1);
  EXPECT_EQ(g.sound_volume, 20);
  EXPECT_EQ(g.music_volume, 20);
  EXPECT_EQ(g.show_help, 1);
  EXPECT_EQ(g.show_fps, 0);
}

TEST_F(ConfigTest, SaveThenReadRoundTrips) {
  struct Case {
    int width, height, svol, mvol;
    const char* first_line;
    int width_read;
  };
  const Case cases[] = {
      {800, 600, 100, 0, "WightScr=0800\r\n", 800},
      {1024, 768, 20, 100, "WightScr=1024\r\n", 1024},
      {1920, 1440, 0, 20, "WightScr=1920\r\n", 1920},
      // One "0" in front, not padded to four: the last four characters are "=064".
      {64, 48, 50, 50, "WightScr=064\r\n", 0},
  };
  for (const Case& c : cases) {
    Game g;
    ifold::read_config(g);
    g.screen_width = c.width;
    g.screen_height = c.height;
    g.sound_volume = c.svol;
    g.music_volume = c.mvol;
    ASSERT_TRUE(ifold::save_config(g));
    EXPECT_EQ(slurp("config.cfg").substr(0, std::string(c.first_line).size()), c.first_line);
    Game r;
    ifold::read_config(r);
    EXPECT_EQ(r.screen_width, c.width_read);
    EXPECT_EQ(r.sound_volume, c.svol);
    EXPECT_EQ(r.music_volume, c.mvol);
  }
}

TEST_F(ConfigTest, LinesAreReadByPositionAndByTheirLastCharacters) {
  // Other key texts, a two-digit window mode, a one-digit colour depth.
  spit("config.cfg",
       "Height=0768\r\nWidth=1024\nColorbits=8\r\nFullScr=12\r\nV=3\r\nA=1\r\nD=0\r\n"
       "Svol=  70 dB\r\nMvol=$1F\r\nShowhelp=0\r\nShowFPS=1");
  Game g;
  ifold::read_config(g);
  EXPECT_EQ(g.screen_width, 768);   // line 1 is always the width
  EXPECT_EQ(g.screen_height, 1024);
  EXPECT_EQ(g.color_depth, 0);      // "=8": the last two characters start with '='
  EXPECT_EQ(g.fullscreen_mode, 2);  // last character only
  EXPECT_EQ(g.view_mode, 3);
  EXPECT_EQ(g.antialias, 1);
  EXPECT_EQ(g.dot3_enabled, 0);
  EXPECT_EQ(g.sound_volume, 70);    // blanks skipped, trailing text ignored
  EXPECT_EQ(g.music_volume, 31);    // "$" reads hexadecimal
  EXPECT_EQ(g.show_help, 0);
  EXPECT_EQ(g.show_fps, 1);         // last line without a line end
}

TEST_F(ConfigTest, ShortFileSetsMissingSettingsToZero) {
  spit("config.cfg", "WightScr=1280\r\nHighScr=0800\r\nColorbits=32\r\n");
  Game g;
  g.show_help = 7;
  ifold::read_config(g);
  EXPECT_EQ(g.screen_width, 1280);
  EXPECT_EQ(g.screen_height, 800);
  EXPECT_EQ(g.color_depth, 32);
  EXPECT_EQ(g.fullscreen_mode, 0);
  EXPECT_EQ(g.sound_volume, 0);
  EXPECT_EQ(g.show_help, 0);
  EXPECT_EQ(g.show_fps, 0);
}

TEST_F(ConfigTest, UnusableFileRunsOnDefaultsInMemory) {
  // A directory where the file should be: nothing can be read or written.
  fs::create_directory("config.cfg");
  Game g;
  ifold::read_config(g);
  EXPECT_EQ(g.screen_width, 800);
  EXPECT_EQ(g.screen_height, 600);
  EXPECT_EQ(g.fullscreen_mode, 2);
  EXPECT_EQ(g.sound_volume, 20);
  EXPECT_FALSE(ifold::save_config(g));
  EXPECT_TRUE(fs::is_directory("config.cfg"));
}

TEST_F(ConfigTest, ReadOnlyFolderRunsOnDefaults) {
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  test_common::AsPlayer player;
  ASSERT_TRUE(player.ok());
  Game g;
  testing::internal::CaptureStderr();
  ifold::read_config(g);
  const std::string note = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g.screen_width, 800);
  EXPECT_EQ(g.dot3_enabled, 1);
  EXPECT_FALSE(fs::exists("config.cfg"));
  // The note names the folder that refused the file, as the player knows it.
  EXPECT_NE(note.find("no file can be made in the folder " + dir_.string() + " ("), std::string::npos) << note;
  EXPECT_FALSE(ifold::save_config(g));
}

TEST_F(ConfigTest, DamagedSizesOpenAs800x600WithoutRewritingTheFile) {
  const std::string damaged =
      "WightScr=0000\r\nHighScr=-600\r\nColorbits=32\r\nFullScr=2\r\nVmode=1\r\n"
      "Antialias=0\r\nDot3=1\r\nSvol=20\r\nMvol=20\r\nShowhelp=1\r\nShowFPS=0\r\n";
  spit("config.cfg", damaged);
  Game g;
  ifold::read_config(g);
  ifold::derive_display_mode(g);
  EXPECT_EQ(g.screen_width, 800);
  EXPECT_EQ(g.screen_height, 600);
  EXPECT_EQ(g.widescreen, 0);
  EXPECT_EQ(slurp("config.cfg"), damaged);
}

// A save that fails halfway (the file-size limit makes write() stop partway
// with EFBIG, as a full disk would) keeps the former file byte for byte,
// leaves no temporary file behind and tells the player why.
TEST_F(ConfigTest, SaveThatFailsHalfwayKeepsTheFormerFile) {
  Game g;
  ifold::read_config(g);
  g.screen_width = 1024;
  ASSERT_TRUE(ifold::save_config(g));
  const std::string before = slurp("config.cfg");
  ASSERT_GT(before.size(), 64u);

  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(err[0]);
    ::dup2(err[1], 2);  // a pipe: not bound by the file-size limit
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    g.screen_width = 1920;
    g.sound_volume = 100;
    ::_exit(ifold::save_config(g) ? 1 : 0);
  }
  ::close(err[1]);
  std::string message;
  char buf[512];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<size_t>(n));
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the save crashed the game";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "save_config reported success";

  EXPECT_EQ(slurp("config.cfg"), before);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"config.cfg"});
  EXPECT_NE(message.find("config.cfg"), std::string::npos) << message;
  EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
}

// A save the file cannot take (here config.cfg leads into a folder where
// neither the file nor the folder can be written): the note names that file
// and the link, the file keeps its contents, and the settings chosen are what
// every later read gives, a display restart included, until a save succeeds.
TEST_F(ConfigTest, SettingsAFailedSaveCouldNotWriteAreKeptForTheRun) {
  fs::create_directory("store");
  const std::string defaults =
      "WightScr=0800\r\nHighScr=0600\r\nColorbits=32\r\nFullScr=2\r\nVmode=2\r\n"
      "Antialias=0\r\nDot3=1\r\nSvol=20\r\nMvol=20\r\nShowhelp=1\r\nShowFPS=0\r\n";
  spit("store/settings.cfg", defaults);
  fs::create_symlink("store/settings.cfg", "config.cfg");
  Game g;
  ifold::read_config(g);
  ASSERT_EQ(g.sound_volume, 20);
  fs::permissions("store/settings.cfg", fs::perms::owner_read, fs::perm_options::replace);
  fs::permissions("store", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  {
    test_common::AsPlayer player;
    ASSERT_TRUE(player.ok());
    g.sound_volume = 50;
    g.view_mode = 3;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ifold::save_config(g));
    const std::string note = testing::internal::GetCapturedStderr();
    const std::string real = (dir_ / "store" / "settings.cfg").string();
    EXPECT_NE(note.find(real + " (where config.cfg leads)"), std::string::npos) << note;
    EXPECT_NE(note.find("playing with the settings in memory"), std::string::npos) << note;
    Game reopened;
    ifold::read_config(reopened);
    EXPECT_EQ(reopened.sound_volume, 50);
    EXPECT_EQ(reopened.view_mode, 3);
    EXPECT_EQ(slurp("store/settings.cfg"), defaults);
  }
  // Writable again: the next save puts them into the file, which counts again.
  fs::permissions("store", fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions("store/settings.cfg", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  ASSERT_TRUE(ifold::save_config(g));
  EXPECT_NE(slurp("config.cfg").find("Svol=50\r\n"), std::string::npos);
  spit("config.cfg", "WightScr=1024\r\nHighScr=0768\r\n");
  Game later;
  ifold::read_config(later);
  EXPECT_EQ(later.screen_width, 1024);
  EXPECT_EQ(later.sound_volume, 0);
}

// The first start through a link that leads nowhere yet writes the defaults
// where it leads, and the link stays. One into a folder that is gone leaves
// the link alone and says where it leads.
TEST_F(ConfigTest, FirstStartThroughALinkThatLeadsNowhereYet) {
  fs::create_directory("store");
  fs::create_symlink(dir_ / "store" / "config.cfg", "config.cfg");
  Game g;
  ifold::read_config(g);
  EXPECT_TRUE(fs::is_symlink("config.cfg"));
  EXPECT_EQ(slurp("store/config.cfg").substr(0, 15), "WightScr=0800\r\n");

  fs::remove("config.cfg");
  fs::create_symlink(dir_ / "gone" / "config.cfg", "config.cfg");
  testing::internal::CaptureStderr();
  Game d;
  ifold::read_config(d);
  const std::string note = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::is_symlink("config.cfg"));
  EXPECT_EQ(d.screen_width, 800);
  EXPECT_NE(note.find((dir_ / "gone").string() + " does not exist"), std::string::npos) << note;
}

// A save cut short (a signal while the disk was slow) left its temporary
// file; the next start removes it.
TEST_F(ConfigTest, AStartRemovesWhatAnInterruptedSaveLeft) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string leftover = "config.cfg." + std::to_string(child) + ".0.tmp";
  spit(leftover.c_str(), "WightScr=08");
  Game g;
  ifold::read_config(g);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists("config.cfg"));
}

}  // namespace
