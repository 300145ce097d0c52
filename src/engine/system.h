// Ironfold media, input and system facilities: clock, presentation, keys,
// files, random numbers, text conversion, sounds and channels, process end.
//
// Everything time-, input- or chance-dependent goes through here so that the
// virtual backend can replay a game tick for tick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace eng {

class Platform;

// ---- start-up and backend ------------------------------------------------
// Installs the backend every facility talks to (SDL for the game, virtual for
// the harness and tests). Replacing it closes the old one's display first.
void UsePlatform(std::unique_ptr<Platform> platform);
Platform& CurrentPlatform();
bool HasPlatform();
// Goes up each time another backend is installed (state kept for one backend
// knows by it when to start over).
std::uint64_t PlatformGeneration();

// Thrown by End(); main() and the harness catch it to unwind cleanly.
struct ProgramEnd {
  int status = 0;
};
[[noreturn]] void End();

void AppTitle(const std::string& title);
void HidePointer();
void ShowPointer();

// ---- frames and time -----------------------------------------------------
// sync 1: wait for the vertical refresh; 0: no wait; -1: paced to the rate the
// display was opened with (60 Hz).
void Flip(int sync = 1);
void Cls();
void Delay(int ms);
std::int32_t MilliSecs();
void EndGraphics();
bool GraphicsOpen();
// Switches the open display between a window and full screen at the same
// size, keeping everything loaded. False when it cannot (it stays as it was).
bool SetFullScreen(bool on);

// ---- keys (virtual-key codes) ----------------------------------------------
enum Key : int {
  KEY_ENTER = 13,
  KEY_ESC = 27,
  KEY_SPACE = 32,
  KEY_LEFT = 37,
  KEY_UP = 38,
  KEY_RIGHT = 39,
  KEY_DOWN = 40,
  KEY_NUM0 = 96,
  KEY_NUM_PLUS = 107,
  KEY_NUM_MINUS = 109,
  KEY_F1 = 112,
  KEY_F2 = 113,
  KEY_F5 = 116,
  KEY_F6 = 117,
  KEY_F7 = 118,
  KEY_F12 = 123,
  KEY_LCTRL = 162,
  KEY_RCTRL = 163,
  KEY_LALT = 164,
  KEY_RALT = 165,
  KEY_PLUS = 187,
  KEY_MINUS = 189,
};
int KeyHit(int vk);   // presses since the last query; the query resets it
bool KeyDown(int vk);
int GetKey();          // next typed character, 0 when none
void FlushKeys();
bool CloseRequested(); // true once after the user asked to close the window
bool Suspended();      // true while the window has lost the focus
// True while nobody sees new frames: the window is hidden or minimised, or has
// lost the focus (and was not uncovered since). A screen may then skip its
// drawing; Flip leaves the last picture on screen and waits for an event (up
// to a tenth of a second) instead of presenting. Always false in the harness.
bool FramesUnseen();
// Sixtieths of a second the frame just presented stood for: 1, or 2 or 3 when
// an untouched menu is drawn at 30 or 20 frames a second to spare a software
// renderer's CPU. Motion counted in frames takes that many steps a frame.
// Always 1 in the harness.
int PacedSteps();

// ---- mouse -------------------------------------------------------------------
// The pointer in window pixels from the top left; buttons 1 left, 2 right,
// 3 middle. MouseZ is the wheel's position in notches (away from the player
// counts up). FlushKeys clears the button hits too.
enum MouseButton : int { MOUSE_LEFT = 1, MOUSE_RIGHT = 2, MOUSE_MIDDLE = 3 };
int MouseX();
int MouseY();
int MouseZ();
bool MouseDown(int button);
int MouseHit(int button);  // presses since the last query; the query resets it
// Where the pointer was at the last press of any button (it may have moved
// on before the frame that reads the press).
int MousePressX();
int MousePressY();

// ---- files -----------------------------------------------------------------
// Paths are relative to the working directory; each '\' becomes '/'.
using FileHandle = std::int32_t;
// 0 when it cannot be opened, is not a regular file or is larger than 1 MiB.
FileHandle ReadFile(const std::string& path);
// A write stream replaces the file whole when it is closed: until then, and
// whenever writing fails, the old file keeps its contents. A link is written
// through. Where the folder takes no new file but the file itself is
// writable, the file is overwritten in place at CloseFile. 0 on failure.
FileHandle WriteFile(const std::string& path);
// False when a write stream could not be completed (the old file stays as it
// was) or the handle is not open; FileError() then says why.
bool CloseFile(FileHandle f);
std::string FileError();  // the last WriteFile or CloseFile failure, naming the file
// Removes the temporary files that write streams to `path` interrupted by a
// crash or a signal left beside it (or beside the file its link leads to);
// another process's save under way keeps its own. Returns how many went.
int RemoveStaleTemporaries(const std::string& path);
bool Eof(FileHandle f);
std::string ReadLine(FileHandle f);
void WriteLine(FileHandle f, const std::string& s);
std::int32_t ReadInt(FileHandle f);
float ReadFloat(FileHandle f);
void WriteInt(FileHandle f, std::int32_t v);
void WriteFloat(FileHandle f, float v);
bool FileExists(const std::string& path);
// Makes the folder `path` (its parent must exist). True when it is a folder
// afterwards, also when it was one already; else false with `error` naming it
// and the reason.
bool MakeFolder(const std::string& path, std::string& error);
std::string NativePath(const std::string& path);  // '\' -> '/'

// Whole-file reads of outside bytes. Only a regular file no larger than the
// bound for its kind is read; a folder, pipe, device or a link to one is
// refused without blocking. Bounds: data (maps, rosters, settings, file
// streams) 1 MiB, images 80 MiB, models 64 MiB, sounds 64 MiB.
enum class FileKind { Data, Image, Model, Sound };
std::size_t MaxFileBytes(FileKind kind);
// False with `error` naming the file and the reason; `missing` (when given)
// is set when the file simply is not there.
bool ReadFileBytes(const std::string& path, FileKind kind, std::vector<std::uint8_t>& bytes,
                   std::string& error, bool* missing = nullptr);
// Why a path could not be read as that kind of file: "" when it could, else
// "no such file", "a folder, not a file", "not a regular file ...", "too large ...".
std::string FileProblem(const std::string& path, FileKind kind);
// Media files (images, sounds, models) that loads are about to ask for, read
// and checked ahead on a second thread; a load of one of them then takes that
// work's result, which is exactly what the load would have found itself
// (file, verdict, message). The list replaces any earlier one; list the files
// in the order they are loaded. An empty list stops the look-ahead and frees
// what nothing took.
void PrefetchFiles(const std::vector<std::string>& files);
// PrefetchFiles for the length of a scope: starts on `files`, and stops when
// the scope ends, also when a failed load leaves it early.
class PrefetchScope {
 public:
  explicit PrefetchScope(const std::vector<std::string>& files) { PrefetchFiles(files); }
  ~PrefetchScope() { PrefetchFiles({}); }
  PrefetchScope(const PrefetchScope&) = delete;
  PrefetchScope& operator=(const PrefetchScope&) = delete;
};

// ---- random ----------------------------------------------------------------
void SeedRnd(std::uint32_t seed);
// The generator's whole state: saved before a stretch of play and set again,
// the same draws follow (a replay starts a level from it).
struct RndState {
  std::uint64_t state = 0;
  std::uint64_t inc = 0;  // odd once seeded; an even value is made odd when set
  bool operator==(const RndState&) const = default;
};
RndState GetRndState();
void SetRndState(const RndState& s);
int Rand(int a, int b);          // uniform integer in [a, b]
float Rnd(float a, float b);     // uniform real in [a, b)

// ---- text ------------------------------------------------------------------
int ToInt(const std::string& s);
std::string Str(int v);
std::string Left(const std::string& s, int n);
std::string Right(const std::string& s, int n);

// ---- sounds and channels ---------------------------------------------------
using SoundHandle = std::int32_t;
using ChannelHandle = std::int32_t;
SoundHandle LoadSound(const std::string& file, int flags = 0);  // flag 1: loop; 0 on failure
void FreeSound(SoundHandle s);
ChannelHandle AllocChannel();
// Plays on the given channel (stopping what it played) or, with 0, on a new one.
ChannelHandle PlaySound(SoundHandle s, ChannelHandle ch = 0);
ChannelHandle CueSound(SoundHandle s, ChannelHandle ch = 0);  // starts paused
void PauseChannel(ChannelHandle ch);
void ResumeChannel(ChannelHandle ch);
void StopChannel(ChannelHandle ch);
// Stops the channel (its sound fades out) and releases the handle: later
// requests on it do nothing.
void FreeChannel(ChannelHandle ch);
void ChannelVolume(ChannelHandle ch, float volume);  // 0..1
bool ChannelPlaying(ChannelHandle ch);
int LiveSoundCount();
int LiveChannelCount();

}  // namespace eng
