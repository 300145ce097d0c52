// Files read ahead on the second thread: a load that takes a result made there
// gets exactly what it would have made itself, good file or broken, and a file
// changed since it was read is read again. A scope of read-ahead ends it,
// also when a failed load leaves the scope.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/media/file_write.h"
#include "engine/media/prefetch.h"
#include "engine/system.h"

namespace fs = std::filesystem;

namespace {

const std::string kShared = IFOLD_SHARED_TESTDATA_DIR;
const std::string kGame = IFOLD_DATA_DIR;

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// One load's outcome, whichever kind of file it was.
struct Outcome {
  bool ok = false;
  std::string error;
  int width = 0, height = 0;
  bool alpha = false;
  std::vector<std::uint8_t> rgba;
  std::int64_t frames = -1;  // sounds: frames ready after the first 4096 are asked for
  std::vector<float> first;  // and those frames
  std::size_t textures = 0, root_children = 0;  // models
  bool operator==(const Outcome&) const = default;
};

Outcome load(const std::string& path, bool pixels) {
  Outcome o;
  const std::string ext = path.substr(path.rfind('.'));
  if (ext == ".ogg") {
    auto s = eng::open_ogg_stream_file(path, o.error);
    o.ok = s != nullptr;
    if (s) {
      std::int64_t n = 0;
      const float* f = s->frames_at(0, 4096, n);
      o.frames = n;
      if (f) o.first.assign(f, f + 2 * n);
    }
  } else if (ext == ".b3d") {
    eng::Model m;
    o.ok = eng::load_b3d_file(path, m, o.error);
    o.textures = m.textures.size();
    o.root_children = m.root.children.size();
  } else {
    eng::Image img;
    o.ok = eng::load_image_file(path, img, o.error, pixels);
    o.width = img.width, o.height = img.height, o.alpha = img.has_alpha, o.rgba = img.rgba;
  }
  return o;
}

class Prefetch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ifold_prefetch_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    eng::prefetch::start({});
    eng::prefetch::set_image_pixels(true);
    fs::remove_all(dir_);
  }
  std::string put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string p = (dir_ / name).string();
    write_bytes(p, bytes);
    return p;
  }
  fs::path dir_;
};

TEST_F(Prefetch, ResultsAndMessagesAreThoseOfTheLoadItself) {
  const std::vector<std::uint8_t> png = read_bytes(kShared + "/png/basn6a08.png");
  const std::vector<std::uint8_t> ogg = read_bytes(kShared + "/ogg/armor_wood_walk.ogg");
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(ogg.empty());
  std::vector<std::uint8_t> bad_crc = png, bad_ogg = ogg;
  bad_crc[png.size() - 14] ^= 0x10;  // the last IDAT's CRC
  for (std::size_t i = 200; i < bad_ogg.size(); i += 97) bad_ogg[i] ^= 0x5a;
  std::vector<std::string> files = {
      put("good.png", png),
      put("cut.png", {png.begin(), png.begin() + png.size() / 2}),
      put("crc.png", bad_crc),
      put("photo.jpg", read_bytes(kGame + "/tex/tmost.jpg")),
      put("wall.tga", read_bytes(kGame + "/tex/wall64.tga")),
      put("empty.png", {}),
      (dir_ / "missing.png").string(),
      put("good.ogg", ogg),
      put("cut.ogg", {ogg.begin(), ogg.begin() + 100}),
      put("damaged.ogg", bad_ogg),
      put("text.ogg", {'n', 'o', 't', ' ', 'o', 'g', 'g'}),
      put("ograda3.b3d", read_bytes(kGame + "/models/ograda3.b3d")),
      put("cut.b3d", {'B', 'B', '3', 'D', 9, 9, 9, 9}),
  };
  // Not listed: queued by the model, found beside it.
  const std::string texture = put("ograda3.png", read_bytes(kGame + "/models/ograda3.png"));
  std::vector<std::string> loads = files;
  loads.push_back(texture);
  for (bool pixels : {true, false}) {
    SCOPED_TRACE(pixels ? "with pixels" : "without pixels");
    std::vector<Outcome> direct;
    for (const std::string& f : loads) direct.push_back(load(f, pixels));
    EXPECT_TRUE(direct[0].ok && direct[3].ok && direct[4].ok && direct[7].ok && direct[11].ok && direct[13].ok);
    EXPECT_FALSE(direct[1].ok || direct[2].ok || direct[5].ok || direct[6].ok || direct[8].ok || direct[10].ok ||
                 direct[12].ok);

    eng::prefetch::set_image_pixels(pixels);
    eng::prefetch::start(files);
    eng::prefetch::wait_all();
    for (std::size_t i = 0; i < loads.size(); ++i) {
      SCOPED_TRACE(loads[i]);
      EXPECT_EQ(load(loads[i], pixels), direct[i]) << direct[i].error;
    }
    // Every file that could be read was taken from the thread, the model's
    // texture included; the missing one was loaded here.
    EXPECT_EQ(eng::prefetch::counts().taken, int(loads.size()) - 1);
    EXPECT_EQ(eng::prefetch::counts().stale, 0);
  }
}

TEST_F(Prefetch, AChangedFileOrAnotherDecodeIsLoadedAfresh) {
  const std::vector<std::uint8_t> a = read_bytes(kShared + "/png/basn6a08.png");
  const std::vector<std::uint8_t> b = read_bytes(kShared + "/png/basn0g01.png");
  const std::string path = put("picture.png", a);
  eng::prefetch::set_image_pixels(true);
  eng::prefetch::start({path});
  eng::prefetch::wait_all();
  // Replaced under the same name (a new inode, another size).
  const std::string tmp = put("other.png", b);
  fs::rename(tmp, path);
  const Outcome now = load(path, true);
  EXPECT_TRUE(now.ok);
  EXPECT_EQ(now.width, 32);
  EXPECT_FALSE(now.alpha);  // the grey picture, not the one read ahead
  EXPECT_EQ(eng::prefetch::counts().stale, 1);
  EXPECT_EQ(eng::prefetch::counts().taken, 0);

  // Read ahead with pixels, asked for without: the load decodes it itself.
  eng::prefetch::start({path});
  eng::prefetch::wait_all();
  EXPECT_TRUE(load(path, false).rgba.empty());
  EXPECT_EQ(eng::prefetch::counts().taken, 0);
}

TEST_F(Prefetch, WithoutPixelsAFileLoadedTwiceIsTakenTwiceAndASoundOnce) {
  const std::string png = put("twice.png", read_bytes(kShared + "/png/basn6a08.png"));
  const std::string ogg = put("twice.ogg", read_bytes(kShared + "/ogg/armor_wood_walk.ogg"));
  eng::prefetch::set_image_pixels(false);
  eng::prefetch::start({png, ogg});
  eng::prefetch::wait_all();
  EXPECT_EQ(load(png, false), load(png, false));
  std::string e1, e2;
  auto s1 = eng::open_ogg_stream_file(ogg, e1);
  auto s2 = eng::open_ogg_stream_file(ogg, e2);
  ASSERT_TRUE(s1 && s2);
  EXPECT_NE(s1->stream, s2->stream);  // each load owns its stream
  EXPECT_EQ(eng::prefetch::counts().taken, 3);
}

TEST_F(Prefetch, LoadsRacingTheThreadGetTheSameResults) {
  // No waiting for the thread: each load meets its entry waiting, in the
  // making or done, whichever the timing gives.
  std::vector<std::string> files;
  for (const char* f : {"tex/tmost.jpg", "models/ograda3.png", "gui/megagui3.png", "sound/kaboom.ogg",
                        "sound/tmove01.ogg", "models/t-34c.b3d", "gui/animcu1.png"})
    files.push_back(kGame + "/" + f);
  std::vector<Outcome> direct;
  for (const std::string& f : files) direct.push_back(load(f, true));
  for (int round = 0; round < 5; ++round) {
    eng::prefetch::set_image_pixels(true);
    eng::prefetch::start(files);
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(load(files[i], true), direct[i]) << files[i];
    const eng::prefetch::Counts c = eng::prefetch::counts();
    EXPECT_EQ(c.taken + c.claimed, int(files.size()));
  }
}

TEST_F(Prefetch, AScopeEndsTheReadAheadAlsoWhenAFailedLoadLeavesIt) {
  const std::string path = put("scoped.png", read_bytes(kShared + "/png/basn6a08.png"));
  eng::prefetch::set_image_pixels(true);
  {
    const eng::PrefetchScope scope({path});
    eng::prefetch::wait_all();
    EXPECT_TRUE(load(path, true).ok);
    EXPECT_EQ(eng::prefetch::counts().taken, 1);
  }
  try {
    const eng::PrefetchScope scope({path});
    eng::prefetch::wait_all();
    throw std::runtime_error("a load failed");
  } catch (const std::runtime_error&) {
  }
  // What was read ahead went with the scope: the load reads the file itself.
  EXPECT_TRUE(load(path, true).ok);
  EXPECT_EQ(eng::prefetch::counts().taken, 0);
}

}  // namespace
