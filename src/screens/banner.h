// The banner screen shared by every menu: a board of flat labels 20 units
// below the origin, rendered by its own camera into the top-left corner of the
// back buffer, copied into a texture and shown on a rippling strip of cloth.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/frame.h"
#include "core/game.h"

namespace ifold {

// Side of the board texture and of the board camera's viewport.
inline constexpr int kBoardSize = 512;
// Banner grid: 33 columns of two vertices, two triangles per gap.
inline constexpr int kBannerColumns = 33;

// The board's elements and images: planes cut from "models\plane.b3d" (the
// first one loaded, the rest copied) and the images they show.
class Board {
 public:
  // Loads an image (texture flag 1); frames > 0 cuts it into frames of w x h.
  Handle image(const std::string& file, int frame_w = 0, int frame_h = 0, int frames = 0);
  // A plane scaled (sx, 0.0001, sz) at (x, y, z), showing `frame` of `tex`.
  Handle plane(Handle tex, int frame, float sx, float sz, float x, float z, float y = -20.0f);
  // Whether a plane is drawn in the board pass (value displays hide digits).
  void set_shown(Handle plane, bool shown);
  // Shows the planes meant to be seen, for the board camera only; conceal()
  // hides them all again.
  void reveal() const;
  void conceal() const;
  // Frees the planes and the images.
  void free_all();
  const std::vector<Handle>& planes() const { return planes_; }

 private:
  Handle model_ = 0;  // the loaded plane (also the first element)
  std::vector<Handle> planes_;
  std::vector<bool> shown_;
  std::vector<Handle> images_;
};

// The main menu's board: labels, emblem, captions, logo, cursor, and the
// poster plane that faces the view camera in place of the banner.
struct MainBoard {
  Board board;
  Handle cursor = 0;
  Handle picture = 0;
};
void build_main_board(MainBoard& m);

struct Banner {
  Handle mesh = 0, surface = 0;
  Handle board_texture = 0;
  Handle board_camera = 0;
  Handle light = 0;
  Handle view_camera = 0;  // 0 in the in-game variant (the play camera is used)
  // In-game only: the banner's own light, turned with the banner as the menus'
  // light stands to theirs, so that the banner is shaded as in the menus.
  Handle ingame_light = 0;
  int board_size = kBoardSize;
};

// The board's side on a display of w x h: 512, or the display's shorter side
// when it is smaller, so that a small window still shows the whole board.
int board_size_for(int width, int height);

// Banner build: mesh, board texture, board camera, light, and (outside play)
// the view camera in front of the banner.
Banner build_banner(bool with_view_camera);
// In-game variant: the board camera hidden, the banner placed in front of the
// play camera by view mode and display shape.
Banner build_ingame_banner(const Game& g);

struct BannerPlacement {
  float y, z, pitch;
};
// Banner placement in front of the play camera ({0, 0, 0} when the view mode
// is outside 1..3: the banner then stays where it was built).
BannerPlacement ingame_banner_placement(int widescreen, int view_mode);

// Board pass with the view camera: the board into the back buffer's corner,
// then into the board texture.
void board_pass(const Banner& b, const Board& board);
// Board pass over play: the play camera, the play light and the banner are
// hidden while the board is rendered.
void ingame_board_pass(const Game& g, const Banner& b, const Board& board);
// The frame's render over play: the banner lit as in the menus (its own light,
// the menus' ambient, the play light off), then the play's light again.
void render_ingame_banner_frame(const Game& g, const Banner& b);
class BoardStamp;
// The start of a menu's frame: the menu music follows the focus, the board
// pass when the stamp says it is due (state: the screen's cursor, or a digest
// of everything its board shows), the ripple at the clock's time and the
// banner shown. False, with none of that drawn, while nobody sees the window:
// the frame should then render nothing either.
bool menu_banner_step(const Game& g, const Banner& b, const Board& board, BoardStamp& stamp,
                      std::uint64_t state);
// The same for a banner over play (the pause menu, the in-game options): the
// in-game board pass when due and the ripple; false, with nothing drawn, while
// nobody sees the window.
bool ingame_banner_step(const Game& g, const Banner& b, const Board& board, BoardStamp& stamp,
                        std::uint64_t state);
// Ripples the banner: z = 0.05 sin((clock/8 + 300 x) degrees), normals updated.
void wave_step(const Banner& b, int millisecs);
// Frees what build_banner made.
void free_banner(Banner& b);

// Whether a board pass is due: the board texture keeps its picture while the
// board's state (one number from the screen: its cursor, or a digest of the
// cursor and the values shown) and the display size stay as they were, so
// that an idle menu does not draw the same board again.
class BoardStamp {
 public:
  // True on the first call and whenever the state or the display size changed
  // since the last true; remembers them.
  bool changed(std::uint64_t state);

 private:
  bool drawn_ = false;
  std::uint64_t state_ = 0;
  int width_ = 0, height_ = 0;
};

// The play scene behind the in-game banner stands still while a menu is open:
// it is rendered once into a texture of the display's size, and each frame a
// camera that sees no further than the banner clears to that picture and draws
// the banner over it. The frame is the one render_ingame_banner_frame gives.
class IngameBackdrop {
 public:
  // The frame's render over play (in place of render_ingame_banner_frame).
  void render(const Game& g, const Banner& b);
  // Frees the texture and the camera.
  void free();
  // True while a picture of the scene is kept (false before the first render,
  // and where the display cannot clear to a picture).
  bool keeps_picture() const { return picture_ != 0; }

 private:
  bool keep(const Game& g, const Banner& b);

  Handle picture_ = 0, camera_ = 0;
  int width_ = 0, height_ = 0;
  bool unavailable_ = false;  // the display cannot clear to a picture
};

// Menu music: "music\track0.ogg" cued on its own channel, played while the
// window has the focus, stopped and released on the way to play or restart.
void start_menu_music(Game& g);
void follow_focus_with_music(const Game& g);
void stop_menu_music(Game& g);

// Hides the in-game help plates (the play loop shows them again).
void hide_help_plates(const Game& g);
// Sets the play loop's clock so that it resumes with one tick due.
void retime_play_clock(Game& g);

// Cursor wrap within 1..count.
int wrap_cursor(int cursor, int count);
// Down and Up move the cursor one item each (keys flushed after each), wrapped.
int cursor_keys(int cursor, int count);

}  // namespace ifold
