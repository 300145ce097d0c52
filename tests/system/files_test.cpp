// File streams: line and binary rules, and harmless handles.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include "common/as_player.h"
#include "engine/media/file_write.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/system.h"

namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ifold_files_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST_F(Files, ReadLineEndsAtLineFeedZeroOrEndAndDropsCarriageReturns) {
  static const char kText[] = "one\r\ntw\ro\nthree\0four\n\nlast";
  put("lines.txt", std::string(kText, sizeof kText - 1));
  const eng::FileHandle f = eng::ReadFile(path("lines.txt"));
  ASSERT_NE(f, 0);
  const char* expected[] = {"one", "two", "three", "four", "", "last"};
  for (const char* e : expected) {
    EXPECT_FALSE(eng::Eof(f)) << "before " << e;
    EXPECT_EQ(eng::ReadLine(f), e);
  }
  EXPECT_TRUE(eng::Eof(f));
  EXPECT_EQ(eng::ReadLine(f), "");  // past the end: empty, no crash
  eng::CloseFile(f);
}

TEST_F(Files, ReadLineKeepsEveryByteAsOneCharacter) {
  put("bytes.txt", "\xC3\xA9\xFF\x01x\n");
  const eng::FileHandle f = eng::ReadFile(path("bytes.txt"));
  EXPECT_EQ(eng::ReadLine(f), "\xC3\xA9\xFF\x01x");
  eng::CloseFile(f);
}

TEST_F(Files, WriteLineEndsWithCarriageReturnLineFeed) {
  const eng::FileHandle f = eng::WriteFile(path("out.cfg"));
  ASSERT_NE(f, 0);
  eng::WriteLine(f, "Width=800");
  eng::WriteLine(f, "");
  eng::CloseFile(f);
  EXPECT_EQ(get("out.cfg"), "Width=800\r\n\r\n");

  // Read back through the same layer.
  const eng::FileHandle r = eng::ReadFile(path("out.cfg"));
  EXPECT_EQ(eng::ReadLine(r), "Width=800");
  EXPECT_EQ(eng::ReadLine(r), "");
  EXPECT_TRUE(eng::Eof(r));
  eng::CloseFile(r);
}

TEST_F(Files, WriteTruncatesAnExistingFile) {
  put("old.txt", "a long old content");
  const eng::FileHandle f = eng::WriteFile(path("old.txt"));
  eng::WriteLine(f, "new");
  eng::CloseFile(f);
  EXPECT_EQ(get("old.txt"), "new\r\n");
}

TEST_F(Files, WriteStreamReplacesTheFileWholeWhenClosed) {
  put("set.cfg", "old\r\n");
  fs::permissions(path("set.cfg"), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  const eng::FileHandle f = eng::WriteFile(path("set.cfg"));
  ASSERT_NE(f, 0);
  eng::WriteLine(f, "new");
  EXPECT_EQ(get("set.cfg"), "old\r\n") << "the old file stays whole until the stream is closed";
  EXPECT_TRUE(eng::CloseFile(f));
  EXPECT_EQ(get("set.cfg"), "new\r\n");
  EXPECT_EQ(fs::status(path("set.cfg")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Only the file itself is left in the folder.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) entries += e.path().filename() == "set.cfg" ? 1 : 100;
  EXPECT_EQ(entries, 1);

  // Through a link: the file it leads to is replaced, the link stays.
  fs::create_symlink(path("set.cfg"), path("link.cfg"));
  const eng::FileHandle g = eng::WriteFile(path("link.cfg"));
  eng::WriteLine(g, "via link");
  EXPECT_TRUE(eng::CloseFile(g));
  EXPECT_TRUE(fs::is_symlink(path("link.cfg")));
  EXPECT_EQ(get("set.cfg"), "via link\r\n");
  EXPECT_FALSE(eng::CloseFile(g)) << "a closed handle";
}

TEST_F(Files, FilesInAScratchFolderAreReplacedJustTheSame) {
  // Not forced to the disk, but written, renamed in place and tidied up as
  // ever, by absolute and by relative path; a folder beside it is not scratch.
  put("a.cfg", "old");
  fs::create_directories(dir_ / "scratch");
  eng::FileReplacer::set_scratch_folder((dir_ / "scratch").string());
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_ / "scratch");
  std::string error;
  const std::string text = "new";
  EXPECT_TRUE(eng::replace_file("b.cfg", text.data(), text.size(), error)) << error;
  EXPECT_TRUE(eng::replace_file(path("a.cfg"), text.data(), text.size(), error)) << error;
  EXPECT_TRUE(eng::replace_file((dir_ / "scratch" / "c.cfg").string(), text.data(), text.size(), error)) << error;
  fs::current_path(cwd);
  eng::FileReplacer::set_scratch_folder("");
  EXPECT_EQ(get("a.cfg"), "new");
  EXPECT_EQ(get("scratch/b.cfg"), "new");
  EXPECT_EQ(get("scratch/c.cfg"), "new");
  int entries = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir_)) entries += e.path().extension() == ".tmp" ? 100 : 1;
  EXPECT_EQ(entries, 4);
}

TEST_F(Files, IntsAndFloatsAreLittleEndian) {
  const eng::FileHandle w = eng::WriteFile(path("bin.dat"));
  eng::WriteInt(w, 0x01020304);
  eng::WriteInt(w, -2);
  eng::WriteFloat(w, 1.5f);
  eng::WriteInt(w, std::numeric_limits<std::int32_t>::min());
  eng::CloseFile(w);
  const std::string bytes = get("bin.dat");
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x04\x03\x02\x01\xFE\xFF\xFF\xFF", 8));
  EXPECT_EQ(bytes.substr(8, 4), std::string("\x00\x00\xC0\x3F", 4));  // 1.5f
  EXPECT_EQ(bytes.substr(12, 4), std::string("\x00\x00\x00\x80", 4));

  const eng::FileHandle r = eng::ReadFile(path("bin.dat"));
  EXPECT_EQ(eng::ReadInt(r), 0x01020304);
  EXPECT_EQ(eng::ReadInt(r), -2);
  EXPECT_EQ(eng::ReadFloat(r), 1.5f);
  EXPECT_EQ(eng::ReadInt(r), std::numeric_limits<std::int32_t>::min());
  EXPECT_TRUE(eng::Eof(r));
  eng::CloseFile(r);
}

TEST_F(Files, ShortReadAtTheEndGivesZeroAndEof) {
  put("short.dat", std::string("\x05\x00\x00\x00\x07\x08", 6));
  const eng::FileHandle r = eng::ReadFile(path("short.dat"));
  EXPECT_EQ(eng::ReadInt(r), 5);
  EXPECT_FALSE(eng::Eof(r));
  EXPECT_EQ(eng::ReadInt(r), 0);  // only two bytes left
  EXPECT_TRUE(eng::Eof(r));
  EXPECT_EQ(eng::ReadFloat(r), 0.0f);
  EXPECT_EQ(eng::ReadLine(r), "");
  eng::CloseFile(r);
}

TEST_F(Files, BackslashesBecomeSlashes) {
  fs::create_directories(dir_ / "level" / "classic");
  std::ofstream(dir_ / "level" / "classic" / "level1.map") << "x";
  EXPECT_EQ(eng::NativePath("level\\classic\\level1.map"), "level/classic/level1.map");
  const std::string win = path("level") + "\\classic\\level1.map";
  EXPECT_TRUE(eng::FileExists(win));
  const eng::FileHandle f = eng::ReadFile(win);
  EXPECT_NE(f, 0);
  EXPECT_EQ(eng::ReadLine(f), "x");
  eng::CloseFile(f);
}

TEST_F(Files, MissingFilesAndDeadHandlesAreHarmless) {
  EXPECT_EQ(eng::ReadFile(path("nope.txt")), 0);
  EXPECT_EQ(eng::ReadFile(dir_.string()), 0);  // a directory is no file
  EXPECT_FALSE(eng::FileExists(path("nope.txt")));
  EXPECT_FALSE(eng::FileExists(dir_.string()));
  EXPECT_EQ(eng::WriteFile(path("no/such/dir/x.cfg")), 0);

  put("a.txt", "line\n");
  const eng::FileHandle closed = eng::ReadFile(path("a.txt"));
  eng::CloseFile(closed);
  for (eng::FileHandle h : {eng::FileHandle{0}, closed, eng::FileHandle{987654}}) {
    EXPECT_TRUE(eng::Eof(h)) << h;  // a reading loop on it ends at once
    EXPECT_EQ(eng::ReadLine(h), "");
    EXPECT_EQ(eng::ReadInt(h), 0);
    EXPECT_EQ(eng::ReadFloat(h), 0.0f);
    eng::WriteLine(h, "x");
    eng::WriteInt(h, 1);
    eng::WriteFloat(h, 1.0f);
    eng::CloseFile(h);
  }
  // A new handle never repeats a closed one.
  const eng::FileHandle again = eng::ReadFile(path("a.txt"));
  EXPECT_NE(again, closed);
  eng::CloseFile(again);
}

// The one reader of outside bytes: only a regular file within its kind's bound.
// A FIFO would block an ordinary open forever and /dev/zero never ends, so an
// alarm turns a hang into a failure.
TEST_F(Files, OnlyRegularFilesWithinTheirBoundAreRead) {
  eng::UsePlatform(std::make_unique<eng::VirtualPlatform>());  // for LoadSound
  ::alarm(30);
  fs::create_directory(path("folder"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", path("zero"));
  fs::create_symlink(path("fifo"), path("link_to_fifo"));
  put("big", "x");
  fs::resize_file(path("big"), (std::uintmax_t{1} << 20) + 1);  // one byte over the data bound
  put("fits", "x");
  fs::resize_file(path("fits"), std::uintmax_t{1} << 20);
  const struct {
    const char* name;
    bool missing;
    const char* reason;  // "" when it reads
  } cases[] = {
      {"folder", false, "a folder, not a file"}, {"fifo", false, "not a regular file"},
      {"zero", false, "not a regular file"},     {"link_to_fifo", false, "not a regular file"},
      {"big", false, "too large"},               {"nope", true, "no such file"},
      {"fits", false, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    bool missing = !c.missing;
    const bool ok = eng::ReadFileBytes(path(c.name), eng::FileKind::Data, bytes, error, &missing);
    EXPECT_EQ(ok, *c.reason == 0) << c.name << ": " << error;
    EXPECT_EQ(missing, c.missing) << c.name;
    const std::string problem = eng::FileProblem(path(c.name), eng::FileKind::Data);
    EXPECT_EQ(problem.empty(), *c.reason == 0) << c.name;
    EXPECT_EQ(problem.rfind(c.reason, 0), 0u) << c.name << ": " << problem;
    if (ok) {
      EXPECT_EQ(bytes.size(), std::size_t{1} << 20);
      continue;
    }
    EXPECT_NE(error.find(path(c.name)), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_TRUE(bytes.empty());
    // The file streams and the sound loader go through the same reader.
    EXPECT_EQ(eng::ReadFile(path(c.name)), 0) << c.name;
    testing::internal::CaptureStderr();
    EXPECT_EQ(eng::LoadSound(path(c.name)), 0) << c.name;
    testing::internal::GetCapturedStderr();
  }
  // The bound depends on the kind: the 1 MiB + 1 file is a fine image size.
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(eng::ReadFileBytes(path("big"), eng::FileKind::Image, bytes, error)) << error;
  EXPECT_GT(eng::MaxFileBytes(eng::FileKind::Image), eng::MaxFileBytes(eng::FileKind::Data));
  ::alarm(0);
}

// A folder that takes no new file (a read-only folder holding a writable
// file) cannot have the file replaced by a rename: it is overwritten in place
// and cut to its new length, whether named directly or through a link. When
// the file cannot be written either, the error names it, not the link.
TEST_F(Files, AFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
  fs::create_directories(dir_ / "locked");
  put("locked/set.cfg", "a longer old content\r\n");
  fs::create_symlink(dir_ / "locked" / "set.cfg", path("link.cfg"));
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  {
    test_common::AsPlayer player;
    ASSERT_TRUE(player.ok());
    for (const std::string name : {"locked/set.cfg", "link.cfg"}) {
      const eng::FileHandle f = eng::WriteFile(path(name));
      ASSERT_NE(f, 0) << eng::FileError();
      eng::WriteLine(f, name);
      EXPECT_TRUE(eng::CloseFile(f)) << eng::FileError();
      EXPECT_EQ(get("locked/set.cfg"), name + "\r\n");
    }
    EXPECT_TRUE(fs::is_symlink(path("link.cfg")));

    fs::permissions(path("locked/set.cfg"), fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_EQ(eng::WriteFile(path("link.cfg")), 0);
    const std::string error = eng::FileError();
    EXPECT_NE(error.find(path("locked/set.cfg") + " (where " + path("link.cfg") + " leads)"), std::string::npos)
        << error;
    EXPECT_NE(error.find(std::strerror(EACCES)), std::string::npos) << error;
  }
  fs::permissions(dir_ / "locked", fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_EQ(get("locked/set.cfg"), "link.cfg\r\n");
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "locked")) entries += e.path().filename() == "set.cfg" ? 1 : 100;
  EXPECT_EQ(entries, 1);
}

// A link to a file not made yet makes that file and stays a link; a link into
// a folder that does not exist, or a loop of links, is refused with the reason.
TEST_F(Files, ALinkThatLeadsNowhereYetMakesTheFileItNames) {
  fs::create_directories(dir_ / "real");
  fs::create_symlink("real/new.cfg", path("link.cfg"));  // relative to the link's folder
  const eng::FileHandle f = eng::WriteFile(path("link.cfg"));
  ASSERT_NE(f, 0) << eng::FileError();
  eng::WriteLine(f, "made");
  EXPECT_TRUE(eng::CloseFile(f)) << eng::FileError();
  EXPECT_TRUE(fs::is_symlink(path("link.cfg")));
  EXPECT_EQ(get("real/new.cfg"), "made\r\n");

  fs::create_symlink("gone/x.cfg", path("lost.cfg"));
  fs::create_symlink("b.cfg", path("a.cfg"));
  fs::create_symlink("a.cfg", path("b.cfg"));
  const struct {
    const char* name;
    std::string reason;
  } refused[] = {{"lost.cfg", "the folder " + path("gone") + " does not exist"},
                 {"a.cfg", std::strerror(ELOOP)}};
  for (const auto& c : refused) {
    EXPECT_EQ(eng::WriteFile(path(c.name)), 0) << c.name;
    EXPECT_NE(eng::FileError().find(c.reason), std::string::npos) << eng::FileError();
    EXPECT_TRUE(fs::is_symlink(path(c.name))) << c.name;
  }
}

// What saves cut short left behind: the temporary files of processes that
// have ended go, beside the file and beside where its link leads; a save
// under way elsewhere keeps its file, and nothing else is touched.
TEST_F(Files, LeftoversOfInterruptedSavesGoButNotASaveUnderWay) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  // Process 1 always runs.
  const std::string dead = std::to_string(child), alive = "1", self = std::to_string(::getpid());
  fs::create_directories(dir_ / "real");
  fs::create_symlink("real/set.cfg", path("set.cfg"));
  const std::string gone[] = {"set.cfg." + dead + ".0.tmp", "set.cfg." + self + ".7.tmp",
                              "real/set.cfg." + dead + ".12.tmp"};
  const std::string kept[] = {"set.cfg." + alive + ".3.tmp", "set.cfg.x.0.tmp", "set.cfg." + dead + ".tmp",
                              "other.cfg." + dead + ".0.tmp", "set.cfg." + dead + ".0.tmp.bak"};
  for (const auto& name : gone) put(name, "x");
  for (const auto& name : kept) put(name, "x");
  // This process's own save under way.
  eng::FileReplacer open;
  std::string error;
  ASSERT_TRUE(open.open(path("set.cfg"), error)) << error;

  EXPECT_EQ(eng::RemoveStaleTemporaries(path("set.cfg")), 3);
  for (const auto& name : gone) EXPECT_FALSE(fs::exists(path(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(path(name))) << name;
  open.write("new", 3);
  EXPECT_TRUE(open.commit(error)) << error;
  EXPECT_EQ(get("real/set.cfg"), "new");
}

TEST_F(Files, ReadAndWriteHandlesDoNotCross) {
  put("r.txt", "abc\n");
  const eng::FileHandle r = eng::ReadFile(path("r.txt"));
  eng::WriteLine(r, "zzz");  // writing on a read handle does nothing
  EXPECT_EQ(eng::ReadLine(r), "abc");
  eng::CloseFile(r);
  EXPECT_EQ(get("r.txt"), "abc\n");

  const eng::FileHandle w = eng::WriteFile(path("w.txt"));
  EXPECT_EQ(eng::ReadLine(w), "");
  EXPECT_TRUE(eng::Eof(w));
  eng::CloseFile(w);
}

}  // namespace
