/*
 * Runs the level editor as a screen. Each frame it reads keys and the mouse according to the mode
 * (editing, typing a save name, or confirming a leave) and turns them into calls on an EditModel.
 * It then brings the 3D scene into line with the model and draws the texts over it. The field is
 * shown from above with the game's own camera and field-building code, and pixels convert to
 * ground points through the camera height read when the scene is built. Saving, and trying the map
 * out with the real level code through a temporary file, both require the model's check to pass
 * first.
 */
#include "editor/editor.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/level_load.h"
#include "app/level_play.h"
#include "app/state_machine.h"
#include "app/teardown.h"
#include "combat/effects.h"
#include "core/display_mode.h"
#include "core/frame.h"
#include "editor/edit_model.h"
#include "editor/map_file.h"
#include "engine/engine.h"
#include "engine/system.h"
#include "world/assets.h"
#include "world/collisions.h"
#include "world/level_map.h"

namespace ifold {

// Inverts the top-down projection at a pixel's centre. The max guards keep a zero-sized window
// from dividing by zero. Example: on a 1000 by 500 window with height 100, pixel (999, 0) gives nx
// 0.999 and ny 0.998, so x is 99.9 and z is 0.998 times 100 times 500/1000, which is 49.9.
GroundPoint ground_under_pixel(int px, int py, int width, int height_px, float height) {
  const float w = static_cast<float>(std::max(width, 1)), h = static_cast<float>(std::max(height_px, 1));
  // The camera's projection: x_ndc = x / height, y_ndc = (w / h) z / height.
  const float nx = 2.0f * (static_cast<float>(px) + 0.5f) / w - 1.0f;
  const float ny = 1.0f - 2.0f * (static_cast<float>(py) + 0.5f) / h;
  return {nx * height, ny * height * h / w};
}

void pixel_of_ground(float x, float z, int width, int height_px, float height, int& px, int& py) {
  const float w = static_cast<float>(std::max(width, 1)), h = static_cast<float>(std::max(height_px, 1));
  const float nx = x / height, ny = z * w / (h * height);
  // The reverse of ground_under_pixel, flooring to the pixel that holds the point. A point at x =
  // -height lands on pixel column 0.
  px = static_cast<int>(std::floor((nx + 1.0f) * 0.5f * w));
  py = static_cast<int>(std::floor((1.0f - ny) * 0.5f * h));
}

namespace {

constexpr int kPaletteSlots = kTileKinds + 1;  // the eraser, then types 1..12
constexpr float kPaletteX = -82.0f;            // the palette's column, left of the field
constexpr const char* kThemeNames[kEditThemes + 1] = {"", "STANDARD", "SAND", "SNOW"};

// The footprint of a tile at a spot: centre offset and half sizes (the eraser: the spot's cell).
struct Footprint {
  float dx, dz, hx, hz;
};
// Types 5 to 8 cover half the cell, shifted 2.5 toward that half. The default, also used for the
// eraser, covers the whole cell.
Footprint footprint_of(int type) {
  switch (type) {
    case 5: return {0, 2.5f, 5, 2.5f};
    case 6: return {0, -2.5f, 5, 2.5f};
    case 7: return {-2.5f, 0, 2.5f, 5};
    case 8: return {2.5f, 0, 2.5f, 5};
    default: return {0, 0, 5, 5};
  }
}

// Palette slot z (slot 0 at the top, in line with grid row 0).
float slot_z(int slot) { return 60.0f - 10.0f * static_cast<float>(slot); }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Lines of at most `width` pixels, broken at spaces.
std::vector<std::string> wrap(const std::string& text, int width) {
  // Characters per line are estimated from the width of one M. The minimum of 8 keeps a tiny width
  // from making lines of nothing.
  const int per_line = std::max(8, width / std::max(1, eng::TextWidth("M")));
  std::vector<std::string> lines;
  std::string rest = text;
  while (static_cast<int>(rest.size()) > per_line) {
    std::size_t cut = rest.rfind(' ', static_cast<std::size_t>(per_line));
    // With no space to break at, or only one at the very start, the line is cut hard at per_line
    // characters. This keeps an empty line from being cut forever.
    if (cut == std::string::npos || cut == 0) cut = static_cast<std::size_t>(per_line);
    lines.push_back(rest.substr(0, cut));
    rest.erase(0, cut);
    while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  }
  if (!rest.empty()) lines.push_back(rest);
  return lines;
}

class EditorScreen : public Screen {
 public:
  EditorScreen(const std::string& file) : file_(file) {}

  void enter(Game& g) override {
    // An empty file name starts a blank map. Otherwise load_edit_map says whether the file loaded,
    // is fresh or was refused, along with any note about it.
    const MapLoad load = file_.empty() ? MapLoad{} : load_edit_map(file_);
    model_ = EditModel(load.map);
    // A refused file leaves the map unnamed, so Ctrl+S asks for a name rather than writing over
    // that file.
    if (load.kind != MapLoad::refused) name_ = map_name_of(file_);
    if (!load.note.empty()) {
      std::fprintf(stderr, "Ironfold editor: %s\n", load.note.c_str());
      say(load.note, 600);
    } else if (load.kind == MapLoad::loaded) {
      say("opened " + eng::NativePath(file_), 180);
    }
    if (load.kind == MapLoad::fresh && !name_.empty()) say("a new map: " + name_, 180);
    eng::ShowPointer();
    // Keys pressed before the editor opened are dropped. The wheel and pointer baselines are taken
    // now, so the first frame sees no scroll or move.
    eng::FlushKeys();
    last_wheel_ = eng::MouseZ();
    mouse_x_ = eng::MouseX();
    mouse_y_ = eng::MouseY();
    build_scene(g);
  }

  bool done(const Game&) const override { return leave_; }
  int sync() const override { return 1; }

  void frame(Game& g) override {
    if (eng::CloseRequested()) quit_asked();
    switch (mode_) {
      case Mode::naming: naming_input(); break;
      case Mode::leaving: leaving_input(); break;
      case Mode::editing: editing_input(); break;
    }
    // The try-out asked for during input runs here, after all of this frame's input is read. The
    // request is cleared first because try_out runs a whole level loop before returning.
    if (play_players_ > 0) {
      const int players = play_players_;
      play_players_ = 0;
      try_out(g, players);
    }
    sync_scene(g);
    eng::RenderWorld();
    draw_texts();
    if (note_frames_ > 0) --note_frames_;
    eng::Delay(1);
  }

  void leave(Game& g) override {
    model_.end_stroke();
    teardown_world(g);
  }

 private:
  enum class Mode { editing, naming, leaving };

  // ---- input ---------------------------------------------------------------------
  void editing_input() {
    // A modifier counts when held, or pressed since the last frame (a chord
    // typed fast can press and let go of it between two frames).
    const auto modifier = [](int a, int b) {
      // Adding the two hit counts calls KeyHit for both keys; with || the second call would be
      // skipped whenever the first key was hit.
      const bool hit = eng::KeyHit(a) + eng::KeyHit(b) > 0;
      return hit || eng::KeyDown(a) || eng::KeyDown(b);
    };
    const bool ctrl = modifier(eng::KEY_LCTRL, eng::KEY_RCTRL);
    const bool shift = modifier(160, 161);
    // Without half steps, each arrow press moves two half-steps, which is one whole cell.
    const int step = fine_ ? 1 : 2;
    const int hits_left = eng::KeyHit(eng::KEY_LEFT), hits_right = eng::KeyHit(eng::KEY_RIGHT);
    const int hits_up = eng::KeyHit(eng::KEY_UP), hits_down = eng::KeyHit(eng::KEY_DOWN);
    // Opposite presses in the same frame cancel out, and move_cursor clamps the result to the
    // lattice.
    move_cursor(step * (hits_right - hits_left), step * (hits_down - hits_up));
    if (eng::KeyHit(eng::KEY_SPACE) + eng::KeyHit(eng::KEY_ENTER) > 0) use_tile(cursor_);
    if (eng::KeyHit(8)) report(model_.erase(cursor_));
    for (int d = 0; d <= 9; ++d) {
      const int hits = eng::KeyHit('0' + d) + eng::KeyHit(eng::KEY_NUM0 + d);
      // Digit 0 picks slot 10, so the digits reach tiles 1 to 10. The eraser and slots 11 and 12
      // are reached by cycling or by clicking the palette.
      if (hits > 0) pick(d == 0 ? 10 : d);
    }
    // Adding kPaletteSlots - 1 instead of subtracting 1 steps back one slot while keeping the
    // modulo non-negative.
    if (eng::KeyHit(9)) pick((tile_ + (shift ? kPaletteSlots - 1 : 1)) % kPaletteSlots);
    const int wheel = eng::MouseZ();
    if (wheel != last_wheel_) {
      // Away from the player goes up the palette.
      pick(((tile_ - (wheel - last_wheel_)) % kPaletteSlots + kPaletteSlots) % kPaletteSlots);
      last_wheel_ = wheel;
    }
    if (eng::KeyHit('G')) {
      fine_ = !fine_;
      // Leaving half steps clears the low bit of each coordinate, snapping the cursor to a cell
      // centre: col2 7 becomes 6.
      if (!fine_) cursor_ = {cursor_.col2 & ~1, cursor_.row2 & ~1};
      say(fine_ ? "half steps: items go between the cells too" : "whole cells", 120);
    }
    // Every press counts (a frame can hold several, as after the ground is rebuilt).
    for (int n = eng::KeyHit('T'); n > 0; --n)
      report(model_.set_theme((model_.map().theme - 1 + (shift ? kEditThemes - 1 : 1)) % kEditThemes + 1));
    // Themes run 1..3, so the theme step shifts to 0-based, wraps, and shifts back: theme 3
    // forward gives (3-1+1) % 3 + 1, which is 1. Rosters are already 0..9 and only wrap. In both,
    // shift adds count - 1 to step back.
    for (int n = eng::KeyHit('R'); n > 0; --n)
      report(model_.set_roster((model_.map().roster + (shift ? kEditRosters - 1 : 1)) % kEditRosters));
    if (eng::KeyHit(eng::KEY_F1)) {
      help_ = !help_;
      // Once the player has toggled the help, report no longer hides it on the first edit.
      help_asked_ = true;
    }
    // Each hit is read once into a flag, because both the undo test and the redo test use Z.
    const bool z = eng::KeyHit('Z') > 0, y = eng::KeyHit('Y') > 0, s = eng::KeyHit('S') > 0;
    if (ctrl && z && !shift) say(model_.undo() ? "undone" : "nothing to undo", 90);
    // Ctrl+Shift+Z redoes just as Ctrl+Y does. The !shift test above keeps it from also undoing.
    if (ctrl && (y || (z && shift))) say(model_.redo() ? "redone" : "nothing to redo", 90);
    if (ctrl && s) {
      if (name_.empty() || shift) {
        start_naming();
      } else if (!owns(name_) && eng::FileExists(saved_map_path(name_))) {
        // The first save over a map this session did not open: asked first.
        start_naming();
        replace_asked_ = name_;
        say(saved_map_path(name_) + " is another map: ENTER replaces it, or change the name", 600);
      } else {
        save(name_);
      }
    }
    // Only records the request; frame runs the try-out after input handling ends.
    if (eng::KeyHit('P')) play_players_ = shift ? 2 : 1;
    mouse_input();
    if (eng::KeyHit(eng::KEY_ESC)) {
      // With unsaved changes, Esc only asks; a second Esc in leaving_input leaves.
      if (model_.unsaved()) {
        mode_ = Mode::leaving;
        eng::FlushKeys();
      } else {
        leave_ = true;
      }
    }
  }

  void mouse_input() {
    const int mx = eng::MouseX(), my = eng::MouseY();
    // Motion is found by comparing with last frame's position, so a still pointer does not pull
    // back a cursor moved by the arrows.
    const bool moved = mx != mouse_x_ || my != mouse_y_;
    mouse_x_ = mx;
    mouse_y_ = my;
    const int left = eng::MouseHit(eng::MOUSE_LEFT), right = eng::MouseHit(eng::MOUSE_RIGHT);
    const bool left_down = eng::MouseDown(eng::MOUSE_LEFT), right_down = eng::MouseDown(eng::MOUSE_RIGHT);
    const GroundPoint p = ground_under_pixel(mx, my, eng::GraphicsWidth(), eng::GraphicsHeight(), camera_height_);
    // The palette: a click picks a tile.
    if (left > 0 && std::fabs(p.x - kPaletteX) <= 5.0f && std::fabs(p.z) <= 65.0f) {
      // Slot = floor((65 - z) / 10): z 60, the centre of slot 0, gives 0, and z 42 gives
      // floor(2.3), which is 2. Returning here means a palette click never starts a stroke.
      pick(std::clamp(static_cast<int>(std::floor((65.0f - p.z) / 10.0f)), 0, kPaletteSlots - 1));
      return;
    }
    // A margin of 5 beyond the field's edge still counts, and spot_at clamps those points to the
    // edge spots.
    const bool on_field = std::fabs(p.x) <= 65.0f && std::fabs(p.z) <= 65.0f;
    Spot at = cursor_;
    if (on_field) {
      at = spot_at(p);
      // The cursor follows the pointer only when it moved or clicked, so keyboard moves survive
      // while the mouse is still.
      if (moved || left > 0 || right > 0) cursor_ = at;
    }
    // A press starts a stroke (one step of undo) that paints or erases every
    // spot the pointer crosses until the button is let go.
    if ((left > 0 || right > 0) && on_field && !stroking_) {
      stroking_ = true;
      // A right press alone erases. A left press, or both buttons together, paints with the tile
      // in hand.
      stroke_erases_ = right > 0 && left == 0;
      model_.begin_stroke();
      // An impossible spot, so the first spot the stroke sees always differs from it and gets
      // edited.
      last_stroke_spot_ = {-1, -1};
      // The spot pressed on first: a quick drag may have left it by now.
      const GroundPoint q = ground_under_pixel(eng::MousePressX(), eng::MousePressY(), eng::GraphicsWidth(),
                                               eng::GraphicsHeight(), camera_height_);
      const Spot pressed = spot_at(q);
      // If the pointer has already left the spot where the button went down, that spot is edited
      // first. Otherwise the block below edits it as the current spot.
      if (std::fabs(q.x) <= 65.0f && std::fabs(q.z) <= 65.0f && !(pressed == at)) {
        if (stroke_erases_) {
          report(model_.erase(pressed));
        } else {
          use_tile(pressed);
        }
      }
    }
    if (stroking_) {
      if (on_field && !(at == last_stroke_spot_)) {
        last_stroke_spot_ = at;
        if (stroke_erases_) {
          report(model_.erase(at));
        } else {
          use_tile(at);
        }
      }
      // The stroke lasts while its own button is held. Letting go ends it and turns its edits into
      // one undo step.
      const bool held = stroke_erases_ ? right_down : left_down;
      if (!held) {
        stroking_ = false;
        model_.end_stroke();
      }
    }
  }

  // The spot of the lattice (whole cells, or half steps) nearest to a ground point.
  Spot spot_at(GroundPoint p) const {
    // k turns the rounded index back into half steps. In whole-cell mode, x = 14 gives lround(74 /
    // 10), which is 7, so col2 is 14, the centre of cell 7.
    const float unit = fine_ ? 5.0f : 10.0f;
    const int k = fine_ ? 1 : 2;
    return {std::clamp(k * static_cast<int>(std::lround((p.x + 60.0f) / unit)), 0, kEditSpots - 1),
            std::clamp(k * static_cast<int>(std::lround((60.0f - p.z) / unit)), 0, kEditSpots - 1)};
  }

  void start_naming() {
    mode_ = Mode::naming;
    typed_ = name_;
    // Any earlier replace warning is forgotten, so a new prompt asks again before replacing
    // another map.
    replace_asked_.clear();
    eng::FlushKeys();
  }

  // Whether levels/NAME.map is this session's own file: the one it opened or
  // one it saved.
  bool owns(const std::string& name) const {
    // A path saved in this session counts at once. Otherwise both paths are made canonical and
    // compared, so two spellings of one file match. Any filesystem error, or no opened file, means
    // the file is not owned.
    const std::string path = saved_map_path(name);
    if (path == owned_path_) return true;
    std::error_code ec1, ec2;
    const auto a = std::filesystem::weakly_canonical(path, ec1), b = std::filesystem::weakly_canonical(file_, ec2);
    return !file_.empty() && !ec1 && !ec2 && a == b;
  }

  void naming_input() {
    // Enter, Esc and Backspace by their keys (a keyboard also types them as
    // characters, which are skipped below so that they count once).
    if (eng::KeyHit(eng::KEY_ESC)) {
      mode_ = Mode::editing;
      say("not saved", 90);
    } else if (eng::KeyHit(eng::KEY_ENTER)) {
      if (!valid_map_name(typed_)) {
        say("a name is letters, digits, - and _ (at most 40)", 240);
      } else if (!owns(typed_) && eng::FileExists(saved_map_path(typed_)) && replace_asked_ != typed_) {
        // Another map has that name: the second Enter replaces it.
        replace_asked_ = typed_;
        say(saved_map_path(typed_) + " is another map: ENTER again replaces it, or change the name", 600);
      } else {
        mode_ = Mode::editing;
        // The name is adopted only when the save succeeds, so a failed Save As keeps the old name.
        if (save(typed_)) name_ = typed_;
      }
    } else {
      for (int n = eng::KeyHit(8); n > 0 && !typed_.empty(); --n) typed_.pop_back();
      for (int c = eng::GetKey(); c != 0; c = eng::GetKey()) {
        if (c == 8 || c == 13 || c == 27) continue;
        const std::string next = typed_ + static_cast<char>(c);
        // A character is kept only if the name stays valid, so disallowed characters and any past
        // the length limit are ignored.
        if (valid_map_name(next)) typed_ = next;
      }
    }
    // Leftover keys are dropped so the Enter or Esc that closed the prompt does not act again in
    // editing mode.
    if (mode_ != Mode::naming) eng::FlushKeys();
  }

  void leaving_input() {
    if (eng::KeyHit(eng::KEY_ESC)) {
      leave_ = true;
      return;
    }
    // Any other key or a click stays in the editor.
    const bool stay = eng::GetKey() != 0 || eng::KeyHit(eng::KEY_ENTER) + eng::KeyHit(eng::KEY_SPACE) > 0 ||
                      eng::MouseHit(eng::MOUSE_LEFT) + eng::MouseHit(eng::MOUSE_RIGHT) > 0;
    if (stay) {
      mode_ = Mode::editing;
      eng::FlushKeys();
    }
  }

  // ---- edits -----------------------------------------------------------------------
  void move_cursor(int dc, int dr) {
    if (dc == 0 && dr == 0) return;
    cursor_.col2 = std::clamp(cursor_.col2 + dc, 0, kEditSpots - 1);
    cursor_.row2 = std::clamp(cursor_.row2 + dr, 0, kEditSpots - 1);
    // In whole-cell mode, the clamped position is snapped to even coordinates, a cell centre.
    if (!fine_) cursor_ = {cursor_.col2 & ~1, cursor_.row2 & ~1};
  }

  void pick(int slot) {
    tile_ = std::clamp(slot, 0, kPaletteSlots - 1);
    say(tile_ == 0 ? std::string("eraser") : std::string(tile_name(tile_)), 90);
  }

  // Slot 0 is the eraser, so placing with it erases.
  void use_tile(Spot s) { report(tile_ == 0 ? model_.erase(s) : model_.paint(s, tile_)); }

  void report(const EditResult& r) {
    if (r.kind == EditResult::refused) say(r.why, 240);
    // The key list makes room for the map once the player has started.
    if (r.kind == EditResult::changed && !help_asked_) help_ = false;
  }

  void say(const std::string& text, int frames) {
    note_ = text;
    note_frames_ = frames;
  }

  // A note that also goes to the terminal: saves and their refusals.
  void tell(const std::string& text) {
    say(text, 600);
    std::fprintf(stderr, "Ironfold editor: %s\n", text.c_str());
  }

  bool save(const std::string& name) {
    // A map the level check rejects is never written, so every file saved here is one the game can
    // play.
    const std::string problem = model_.check(name);
    if (!problem.empty()) {
      tell("not saved, the game could not play it: " + problem);
      return false;
    }
    std::string error;
    if (!save_edit_map(model_.map(), name, error)) {
      tell("not saved: " + error);
      return false;
    }
    model_.mark_saved();
    // Remembering the path lets later saves under this name skip the replace question. The close
    // warning resets because the map now matches the file.
    owned_path_ = saved_map_path(name);
    close_warned_ = false;
    tell("saved as " + saved_map_path(name));
    return true;
  }

  // Plays the map as it stands with the real level code; Esc (or the level's
  // end) comes back here with the map as it was.
  void try_out(Game& g, int players) {
    const std::string problem = model_.check(name_.empty() ? "this map" : name_);
    if (!problem.empty()) {
      tell("cannot play it: " + problem);
      return;
    }
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = ".";
    // The process id in the file name gives each editor process its own try-out file. When no temp
    // directory is available, the working directory is used.
    const std::string path = (dir / ("ironfold-tryout-" + std::to_string(::getpid()) + ".map")).string();
    std::string error;
    if (!write_edit_map(model_.map(), path, error)) {
      tell("cannot play it: " + error);
      return;
    }
    // The stroke is closed and the editor's scene torn down before the level loads into the same
    // world.
    model_.end_stroke();
    stroking_ = false;
    teardown_world(g);
    // Cleared so sync_scene leaves alone the handles torn down while the level runs.
    scene_built_ = false;
    g.level_files = {path};
    g.level_number = 1;
    g.player_count = players;
    g.p1_lives = 3;
    g.p2_lives = players == 2 ? 3 : 0;
    g.p1_score = g.p2_score = 0;
    g.p1_star_level = g.p2_star_level = 0;
    g.level_won = 0;
    g.tryout = 1;
    // Esc during play ends the level at once, which returns control here.
    g.play_escape = [](Game& game) { game.level.play_done = 1; };  // back here at once
    eng::HidePointer();
    // Its destructor restores the game's fields and deletes the temporary map however this
    // function is left, including by an exception.
    struct Back {
      Game& g;
      std::string path;
      ~Back() {
        g.tryout = 0;
        g.play_escape = nullptr;
        g.level_files.clear();
        std::remove(path.c_str());
      }
    } back{g, path};
    load_level(g);
    start_level_play(g);
    frame_loop(g);
    // A tryout value of 2 after play is taken as a quit request. quit_asked runs only after the
    // editor's scene is rebuilt.
    const bool quit = g.tryout == 2;
    teardown_world(g);
    g.level_won = 0;
    eng::ShowPointer();
    eng::FlushKeys();
    // The wheel baseline is read again so scrolling during play does not change the tile.
    last_wheel_ = eng::MouseZ();
    build_scene(g);
    say("back in the editor", 120);
    if (quit) quit_asked();
  }

  // The window's close (or F12 while trying the map out): at once when all is
  // saved, else only when asked twice.
  void quit_asked() {
    // The first close with unsaved changes only warns. A successful save in between resets the
    // warning.
    if (model_.unsaved() && !close_warned_) {
      close_warned_ = true;
      say("the map has changes not saved: close again to quit without them", 400);
    } else {
      eng::End();
    }
  }

  // ---- the scene ------------------------------------------------------------------
  void build_scene(Game& g) {
    const EditMap& m = model_.map();
    g.map_theme = m.theme;
    // The loaders below read theme and roster from the Game, so the model's values are copied
    // there first.
    g.map_roster = m.roster;
    g.level_number = 1;
    load_ground(g);
    load_field_templates(g);
    load_combat_assets(g);  // the base
    setup_collisions(g);    // the camera and the light
    const int view_mode = g.view_mode;
    // The camera is placed as for view mode 1, then the player's own view mode is put back. Its
    // height drives every pixel and ground conversion here.
    g.view_mode = 1;
    place_game_camera(g);
    g.view_mode = view_mode;
    camera_height_ = eng::EntityY(g.game_camera, true);
    eng::EntityColor(g.fence_mesh, 255, 255, 255);

    // The cells the game keeps free: enemy spawns red, player spawns blue,
    // the base and its wall yellow.
    struct Kept {
      int row, column, r, gr, b;
    };
    constexpr Kept kKept[] = {{0, 0, 230, 40, 40},   {0, 6, 230, 40, 40},   {0, 12, 230, 40, 40},
                              {12, 4, 60, 120, 255}, {12, 8, 60, 255, 120}, {12, 6, 240, 210, 40},
                              {11, 5, 240, 210, 40}, {11, 6, 240, 210, 40}, {11, 7, 240, 210, 40},
                              {12, 5, 240, 210, 40}, {12, 7, 240, 210, 40}};
    for (const Kept& k : kKept) {
      const Handle h = eng::CreateCube();
      eng::ScaleEntity(h, 4.9f, 0.05f, 4.9f);
      eng::PositionEntity(h, mapc::cell_x(k.column), 0.2f, mapc::cell_z(k.row));
      eng::EntityColor(h, static_cast<float>(k.r), static_cast<float>(k.gr), static_cast<float>(k.b));
      eng::EntityAlpha(h, 0.55f);
    }

    // The palette: a plate per slot, the tile itself standing on it.
    for (int slot = 0; slot < kPaletteSlots; ++slot) {
      const Handle plate = eng::CreateCube();
      eng::ScaleEntity(plate, 4.6f, 0.2f, 4.6f);
      eng::PositionEntity(plate, kPaletteX, 0.3f, slot_z(slot));
      plates_[static_cast<std::size_t>(slot)] = plate;
      if (slot > 0) palette_item(g, slot, kPaletteX, slot_z(slot));
    }

    cursor_entity_ = eng::CreateCube();
    eng::EntityAlpha(cursor_entity_, 0.5f);
    // Resetting built_ to an empty map with the current theme makes build_items rebuild
    // everything, and lets sync_scene see the theme as built.
    built_ = EditMap{};
    built_.theme = m.theme;
    build_items(g);
    scene_built_ = true;
  }

  void palette_item(Game& g, int type, float x, float z) {
    const Handle pivot = eng::CreatePivot();
    eng::PositionEntity(pivot, x, 0.5f, z);
    auto brick = [&](float dx, float dz) {
      const Handle b = eng::CopyEntity(g.brick_template, pivot);
      eng::PositionEntity(b, dx, 2.5f, dz);
    };
    switch (type) {
      // A full brick is four quarter bricks. Types 5 to 8 use the two quarters on their own half.
      case 1: brick(-2.5f, -2.5f), brick(2.5f, -2.5f), brick(2.5f, 2.5f), brick(-2.5f, 2.5f); break;
      case 2: case 9: case 10: case 11: case 12: {
        // Textured as the field's concrete is at every tick of play.
        const Handle c = eng::CopyEntity(g.concrete_template, pivot);
        eng::PositionEntity(c, 0, 0.2f, 0);
        eng::EntityColor(c, 200, 200, 200);
        eng::EntityTexture(c, g.concrete_texture, 0, 1);
        eng::EntityTexture(c, g.concrete_bump, 0, 0);
        break;
      }
      case 3: eng::PositionEntity(eng::CopyEntity(g.block_template, pivot), 0, 1.0f, 0); break;
      case 4: eng::PositionEntity(eng::CopyEntity(g.bush_template, pivot), 0, 4.5f, 0); break;
      case 5: brick(2.5f, 2.5f), brick(-2.5f, 2.5f); break;
      case 6: brick(2.5f, -2.5f), brick(-2.5f, -2.5f); break;
      case 7: brick(-2.5f, 2.5f), brick(-2.5f, -2.5f); break;
      case 8: brick(2.5f, 2.5f), brick(2.5f, -2.5f); break;
      default: break;
    }
    eng::ScaleEntity(pivot, 0.85f, 0.85f, 0.85f);
  }

  // The field's items follow the model: rebuilt whole when it changed.
  void build_items(Game& g) {
    // Every brick, concrete, block and bush record is freed and removed before the items are built
    // again from the model.
    auto empty = [](auto& list) {
      list.walk([](auto& r) {
        free_handle(r.entity);
        return Walk::remove;
      });
    };
    empty(g.brick_list);
    empty(g.concrete_list);
    empty(g.block_list);
    empty(g.bush_list);
    build_base_wall(g);
    for (const mapc::Entry& e : model_.map().entries()) {
      const float t = e.type;
      // Types outside -1..1000 become 0 before the int cast, because converting an out-of-range
      // float to int is undefined. NaN fails both tests and also becomes 0. Items at non-finite
      // positions are skipped.
      const int type = t > -1.0f && t < 1000.0f ? static_cast<int>(t) : 0;
      if (std::isfinite(e.x) && std::isfinite(e.z)) build_map_entry(g, MapEntry{e.x, e.z, type});
    }
    update_concrete(g);  // the textures play gives concrete
    built_ = model_.map();
    // The check result is cached here, so it runs again only when the map changed, not every
    // frame.
    check_ = model_.check(name_.empty() ? "this map" : name_);
  }

  void sync_scene(Game& g) {
    if (!scene_built_) return;
    // A new theme needs a new ground, so the whole scene is torn down and built again. Any other
    // change only rebuilds the items.
    if (model_.map().theme != built_.theme) {
      teardown_world(g);
      build_scene(g);
    } else if (!(model_.map() == built_)) {
      build_items(g);
    }
    // The cursor: the footprint of the tile in hand, green where it may go, red where it may not.
    const int type = tile_ == 0 ? 1 : tile_;
    const Footprint f = footprint_of(tile_);
    const mapc::Entry item{cursor_.x(), cursor_.z(), static_cast<float>(type)};
    int row = 0, column = 0;
    const char* what = "";
    // The eraser is never tested against kept cells; its cursor is always orange.
    const bool kept = tile_ != 0 && mapc::covers_kept_cell(item, row, column, what);
    eng::ScaleEntity(cursor_entity_, f.hx, 0.3f, f.hz);
    eng::PositionEntity(cursor_entity_, cursor_.x() + f.dx, 9.0f, cursor_.z() + f.dz);
    if (tile_ == 0) {
      eng::EntityColor(cursor_entity_, 255, 140, 40);
    } else if (kept) {
      eng::EntityColor(cursor_entity_, 255, 40, 40);
    } else {
      eng::EntityColor(cursor_entity_, 60, 255, 90);
    }
    for (int slot = 0; slot < kPaletteSlots; ++slot) {
      const Handle p = plates_[static_cast<std::size_t>(slot)];
      if (slot == tile_) {
        eng::EntityColor(p, 255, 220, 60);
      } else {
        // An unchosen eraser plate stays redder than the unchosen tile plates.
        eng::EntityColor(p, slot == 0 ? 150 : 70, 70, 70);
      }
    }
  }

  // ---- texts ---------------------------------------------------------------------------
  void text_at_ground(float x, float z, const std::string& s, bool centred) {
    int px = 0, py = 0;
    pixel_of_ground(x, z, eng::GraphicsWidth(), eng::GraphicsHeight(), camera_height_, px, py);
    if (centred) px -= eng::TextWidth(s) / 2;
    eng::PanelText(px, py - 9, s);
  }

  void draw_texts() {
    const int w = eng::GraphicsWidth(), h = eng::GraphicsHeight();
    const EditMap& m = model_.map();
    // The palette's keys and names.
    static const char* const kKeys[kPaletteSlots] = {"",    "1", "2", "3", "4", "5", "6",
                                                     "7",   "8", "9", "0", "",  ""};
    static const char* const kShort[kPaletteSlots] = {"ERASE", "",  "",  "",  "",  "",  "",
                                                      "",      "",  "K", "L", "M", "N"};
    for (int slot = 0; slot < kPaletteSlots; ++slot) {
      // Key and short name are joined by a space: slot 9 gives 9 K, and slot 1 just 1.
      const std::string label = std::string(kKeys[slot]) + (kShort[slot][0] ? " " : "") + kShort[slot];
      if (!label.empty()) text_at_ground(kPaletteX, slot_z(slot) - 2.5f, label, true);
    }
    text_at_ground(mapc::cell_x(4), mapc::cell_z(12), "1P", true);
    text_at_ground(mapc::cell_x(8), mapc::cell_z(12), "2P", true);
    for (int c : {0, 6, 12}) text_at_ground(mapc::cell_x(c), mapc::cell_z(0), "E", true);

    // What the map is, what the checks say, the last note.
    const std::string name = (name_.empty() ? std::string("(no name)") : name_) + (model_.unsaved() ? " *" : "");
    const std::vector<std::string> facts = {
        name, "TILE " + upper(tile_ == 0 ? "eraser" : tile_name(tile_)),
        std::string("GROUND ") + kThemeNames[m.theme] + " (T)", "ROSTER " + std::to_string(m.roster) + " (R)",
        fine_ ? "HALVES (G)" : "CELLS (G)", "F1 KEYS"};
    const std::string check = check_.empty() ? "CHECK: PLAYABLE" : "CHECK: " + check_;
    std::string note;
    if (mode_ == Mode::naming) {
      note = "SAVE AS: " + typed_ + "_   (ENTER saves into " + std::string(kLevelsFolder) + "/, ESC cancels)";
      if (note_frames_ > 0) note += " - " + note_;
    } else if (mode_ == Mode::leaving) {
      note = "THE MAP HAS CHANGES NOT SAVED: ESC AGAIN LEAVES WITHOUT THEM, ANY OTHER KEY STAYS";
    } else if (note_frames_ > 0) {
      note = note_;
    }

    // A wide display has room beside the field; a narrow one above and below it.
    int field_right = 0, unused = 0;
    // The pixel column of the field's right edge decides the layout. side is the room left beyond
    // it after a 16-pixel margin.
    pixel_of_ground(65.0f, 0.0f, w, h, camera_height_, field_right, unused);
    const int side = w - field_right - 16;
    int help_y = 0, help_x = 0;
    // With 240 pixels or more beside the field, the facts, check and note are stacked there,
    // wrapped to that width, and the key list follows below them.
    if (side >= 240) {
      const int x = field_right + 10;
      int y = 8;
      auto put = [&](const std::string& text) {
        for (const std::string& line : wrap(text, side)) {
          eng::PanelText(x, y, line);
          y += 22;
        }
      };
      for (const std::string& f : facts) put(f);
      y += 12;
      put(check);
      if (!note.empty()) put(note);
      help_x = x;
      help_y = y + 16;
    } else {
      std::string title;
      // On a narrow display, the facts share one line, separated by two spaces and wrapped to the
      // window.
      for (const std::string& f : facts) title += (title.empty() ? "" : "  ") + f;
      int y = 4;
      for (const std::string& line : wrap(title, w - 12)) {
        eng::PanelText(6, y, line);
        y += 22;
      }
      std::vector<std::string> bottom = wrap(check, w - 12);
      for (const std::string& line : wrap(note, w - 12)) bottom.push_back(line);
      // Check and note lines are stacked upward from the window's foot, 22 pixels each, so the
      // last line ends 6 pixels above the bottom.
      int by = h - 6 - 22 * static_cast<int>(bottom.size());
      for (const std::string& line : bottom) {
        eng::PanelText(6, by, line);
        by += 22;
      }
      // The key list is anchored just right of the field, level with z 40.
      pixel_of_ground(67.0f, 40.0f, w, h, camera_height_, help_x, help_y);
    }

    if (help_) {
      static const char* const kHelp[] = {
          "ARROWS, PAD, MOUSE   MOVE",
          "SPACE, ENTER, CLICK  PLACE",
          "BACKSPACE, RIGHT BTN ERASE",
          "1-9 0 TAB WHEEL      TILE",
          "G   HALF STEPS",
          "T R GROUND, ROSTER",
          "CTRL+Z CTRL+Y UNDO, REDO",
          "CTRL+S  SAVE",
          "CTRL+SHIFT+S SAVE AS",
          "P  PLAY   SHIFT+P  2 PLAYERS",
          "ESC LEAVE   F1 THIS HELP",
      };
      int longest = 0;
      for (const char* line : kHelp) longest = std::max(longest, eng::TextWidth(line));
      // Moved left when needed so the longest line ends inside the window.
      int px = std::min(help_x, w - longest - 6), py = help_y;
      for (const char* line : kHelp) {
        eng::PanelText(px, py, line);
        py += 22;
      }
    }
  }

  std::string file_;
  std::string name_;
  EditModel model_;
  EditMap built_;
  std::string check_;
  Spot cursor_{12, 12};
  bool fine_ = false;
  int tile_ = 1;
  Mode mode_ = Mode::editing;
  std::string typed_;
  std::string replace_asked_;  // the name whose map the next Enter replaces
  std::string owned_path_;     // the file this session last saved
  std::string note_;
  int note_frames_ = 0;
  bool help_ = true;
  bool help_asked_ = false;
  bool leave_ = false;
  bool close_warned_ = false;
  int play_players_ = 0;
  int last_wheel_ = 0;
  int mouse_x_ = 0, mouse_y_ = 0;
  bool stroking_ = false, stroke_erases_ = false;
  Spot last_stroke_spot_{-1, -1};
  // Used until build_scene reads the game camera's real height.
  float camera_height_ = 100.0f;
  // False while a try-out owns the world, so sync_scene does nothing then.
  bool scene_built_ = false;
  Handle cursor_entity_ = 0;
  std::array<Handle, kPaletteSlots> plates_{};
};

}  // namespace

// Runs the editor as a screen in a game whose display is already open.
void edit_map(Game& g, const std::string& file) {
  EditorScreen screen(file);
  run_screen(g, screen);
}

// The standalone entry point: starts the game's systems, opens the window titled for the editor,
// edits the file, then ends the engine.
void run_editor(Game& g, const std::string& file) {
  startup(g);
  eng::AppTitle(std::string(kWindowTitle) + " - level editor");
  open_display(g);
  edit_map(g, file);
  eng::End();
}

}  // namespace ifold
