// State 6: the options screen (display size and mode, view mode, volumes),
// which always leaves through a display restart; and the in-game options
// (view mode and volumes), which save every change and return to play.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/config.h"
#include "core/display_mode.h"
#include "core/fnv1a.h"
#include "engine/engine.h"
#include "engine/system.h"
#include "screens/banner.h"
#include "screens/menus.h"

namespace ifold {
namespace {

// Image handles for one options board; emblem stays 0 unless load_images is asked for it.
struct Images {
  Handle marks = 0, labels = 0, digits = 0, words = 0, emblem = 0;
};

// OptionsMenu passes false here and IngameOptions passes true, since only the in-game board places
// the emblem plane.
Images load_images(Board& b, bool emblem) {
  Images im;
  im.marks = b.image("gui\\perc.png", 32, 32, 3);
  im.labels = b.image("gui\\option.png", 192, 32, 6);
  im.digits = b.image("gui\\dig2.png", 17, 32, 10);
  im.words = b.image("gui\\3d2.png", 96, 35, 8);
  if (emblem) im.emblem = b.image("gui\\serp128.png");
  return im;
}

// Hundreds, tens and units planes of a volume.
struct VolumeDigits {
  Handle hundreds = 0, tens = 0, units = 0;
};

// The three planes sit at x0, x0 + dx and x0 + 2 * dx on one row. With 8.5 and 1.5 that is 8.5, 10
// and 11.5. The hundreds plane starts on frame 1 and the other two on frame 0.
VolumeDigits volume_digits(Board& b, Handle digits, float sx, float sz, float x0, float dx,
                           float z) {
  VolumeDigits v;
  v.hundreds = b.plane(digits, 1, sx, sz, x0, z);
  v.tens = b.plane(digits, 0, sx, sz, x0 + dx, z);
  v.units = b.plane(digits, 0, sx, sz, x0 + 2 * dx, z);
  return v;
}

// The tens plane takes the first character of the decimal text, and the units plane is always set
// to frame 0. So 70 reads 7 then 0, 0 reads 0 then 0, and 100 shows the hundreds plane (frame 1)
// followed by two zeros.
void show_volume(Board& b, const VolumeDigits& v, Handle digits, int value) {
  const bool hundred = value > 99;
  b.set_shown(v.hundreds, hundred);
  const std::string text = eng::Str(value);
  const int tens = hundred ? 0 : (text.empty() ? 0 : std::clamp(text[0] - '0', 0, 9));
  if (v.hundreds) eng::EntityTexture(v.hundreds, digits, 1);
  if (v.tens) eng::EntityTexture(v.tens, digits, tens);
  if (v.units) eng::EntityTexture(v.units, digits, 0);
}

// Four digit planes of a display side; the first is hidden below 1000.
void show_side(Board& b, const Handle (&planes)[4], Handle digits, int value) {
  // Digits are written from the last plane backwards, least significant first. 1280 gives 1, 2, 8,
  // 0. 768 fills planes 1 to 3 with 7, 6, 8 and leaves plane 0 hidden and untextured.
  value = std::clamp(value, 0, 9999);
  const bool four = value > 999;
  b.set_shown(planes[0], four);
  int rest = value;
  for (int i = 3; i >= (four ? 0 : 1); --i) {
    if (planes[i]) eng::EntityTexture(planes[i], digits, rest % 10);
    rest /= 10;
  }
}

// A digest of the numbers a board shows, so that a board pass is made only
// when one of them (or the cursor) changed.
std::uint64_t digest(std::initializer_list<std::int64_t> values) {
  // Each value is hashed as its 64-bit pattern, so negative numbers wrap to large unsigned ones
  // instead of being lost.
  Fnv1a h;
  for (std::int64_t v : values) h.u64(static_cast<std::uint64_t>(v));
  return h.value();
}

// The board's state for its stamp: the digest of the values it was last
// shown, and the cursor.
std::uint64_t board_state(std::uint64_t shown, int cursor) {
  // The frame methods pass this to the banner step as the stamp value, where the other menu
  // screens pass only the cursor. It is built from shown_ as the previous show_values call left
  // it, because the step runs before show_values in each frame.
  return digest({static_cast<std::int64_t>(shown), cursor});
}

// Anything past either end jumps to the other end, not only one step past. 4 or 7 gives 1, and 0
// or -5 gives 3.
int wrap_view_mode(int v) { return v > 3 ? 1 : (v < 1 ? 3 : v); }
int wrap_display_mode(int m) { return m > 2 ? 1 : (m < 1 ? 2 : m); }

// The plane is retextured only while the mode is in 1..3, and the stored mode is wrapped
// afterwards. An out-of-range value therefore leaves the old frame shown until the next call.
void show_view_mode(Game& g, Handle plane, Handle words) {
  if (plane && g.view_mode >= 1 && g.view_mode <= 3)
    eng::EntityTexture(plane, words, g.view_mode - 1);
  g.view_mode = wrap_view_mode(g.view_mode);
}

// A short sound played on its own channel when the sound volume changes, so the new level can be
// heard. Both handles stay 0 until load.
struct Preview {
  eng::SoundHandle sound = 0;
  eng::ChannelHandle channel = 0;
  void load() {
    sound = eng::LoadSound("sound\\kick01.ogg", 0);
    channel = eng::AllocChannel();
  }
  void play() const {
    if (sound) eng::PlaySound(sound, channel);
  }
  // Stops and frees whatever was loaded, then resets to zero handles, so play and a second release
  // do nothing.
  void release() {
    if (channel) eng::StopChannel(channel);
    if (sound) eng::FreeSound(sound);
    *this = Preview{};
  }
};

// Left and Right change a value by `step`; true when either was hit.
bool left_right(int& value, int step) {
  bool changed = false;
  if (eng::KeyHit(eng::KEY_LEFT)) {
    value -= step;
    changed = true;
  }
  if (eng::KeyHit(eng::KEY_RIGHT)) {
    value += step;
    changed = true;
  }
  return changed;
}

// The options screen of the main menu; it always leaves through a display restart.
class OptionsMenu : public Screen {
 public:
  // options_done is cleared first because done() reads it from Game, not from the screen.
  void enter(Game& g) override {
    g.options_done = 0;
    eng::FlushKeys();
    preview_.load();

    im_ = load_images(b_, false);
    cursor_plane_ = b_.plane(im_.marks, 2, 0.019f, 0.019f, kCursor[1].x, kCursor[1].z);
    b_.plane(im_.labels, 0, 0.12f, 0.016f, -7, 13);
    b_.plane(im_.labels, 1, 0.12f, 0.016f, -7, 10);
    b_.plane(im_.labels, 2, 0.12f, 0.016f, -7, 7);
    b_.plane(im_.labels, 4, 0.12f, 0.016f, -7, -2);
    b_.plane(im_.labels, 5, 0.12f, 0.016f, -7, -5);
    b_.plane(im_.words, 4, 0.06f, 0.02f, -11, -13);
    b_.plane(im_.words, 3, 0.06f, 0.02f, 12, -13);
    static constexpr float kWidthX[4] = {2.5f, 4, 5.5f, 7};
    static constexpr float kHeightX[4] = {12, 13.5f, 15, 16.5f};
    for (int i = 0; i < 4; ++i)
      width_digits_[i] = b_.plane(im_.digits, 0, 0.012f, 0.014f, kWidthX[i], 13);
    b_.plane(im_.marks, 0, 0.015f, 0.015f, 9.5f, 13, -20.1f);
    for (int i = 0; i < 4; ++i)
      height_digits_[i] = b_.plane(im_.digits, 0, 0.012f, 0.014f, kHeightX[i], 13);
    // Frame 5 stands for fullscreen_mode 1 and frame 6 for any other mode, the same choice
    // show_values makes every frame.
    display_mode_value_ =
        b_.plane(im_.words, g.fullscreen_mode == 1 ? 5 : 6, 0.042f, 0.02f, 14, 10);
    view_mode_value_ =
        b_.plane(im_.words, std::clamp(g.view_mode, 1, 3) - 1, 0.042f, 0.02f, 14, 7);
    sound_ = volume_digits(b_, im_.digits, 0.012f, 0.014f, 8.5f, 1.5f, -2);
    b_.plane(im_.marks, 1, 0.02f, 0.012f, 14, -2);
    music_ = volume_digits(b_, im_.digits, 0.012f, 0.014f, 8.5f, 1.5f, -5);
    b_.plane(im_.marks, 1, 0.02f, 0.012f, 14, -5);
    banner_ = build_banner(true);
  }

  bool done(const Game& g) const override { return g.options_done != 0; }

  void frame(Game& g) override {
    // Nothing is drawn while nobody sees the window; the keys still count.
    const bool seen = menu_banner_step(g, banner_, b_, board_stamp_, board_state(shown_, cursor_));
    // Runs before the keys, so changes made by item_keys are drawn on the next frame.
    show_values(g);

    // Esc discards the pending choice. Clearing settings_changed makes leave skip save_config, and
    // resolution_choice goes back to the active index.
    if (eng::KeyHit(eng::KEY_ESC)) {
      g.settings_changed = 0;
      g.resolution_choice = g.resolution_index;
      g.options_done = 1;
      eng::FlushKeys();
    }
    if (eng::CloseRequested()) eng::End();
    // Seven items, which index kCursor directly because its entry 0 is unused.
    cursor_ = cursor_keys(cursor_, 7);
    if (cursor_plane_)
      eng::PositionEntity(cursor_plane_, kCursor[cursor_].x, -20, kCursor[cursor_].z);
    // After Esc the items stay untouched: on item 1 the size step would
    // otherwise wrap the choice Esc just restored and mark it as a change.
    if (!g.options_done) item_keys(g);
    eng::UpdateWorld(1);
    if (seen) eng::RenderWorld();
  }

  // Whatever way the screen closes, it goes through the display restart state. The config is saved
  // only when settings_changed is 1, which in item_keys only items 2 and 7 set.
  void leave(Game& g) override {
    b_.free_all();
    free_banner(banner_);
    preview_.release();
    eng::ClearWorld(true, true);
    blank_frame(1);
    stop_menu_music(g);
    g.options_done = 0;
    if (g.settings_changed == 1) {
      g.settings_changed = 0;
      save_config(g);
    }
    g.game_state = kStateDisplayClose;
  }

 private:
  struct Spot {
    float x, z;
  };
  // Entry 0 pads the table so that cursor values 1..7 index it directly.
  static constexpr Spot kCursor[8] = {{0, 0},    {-16, 13}, {-16, 10}, {-16, 7},
                                      {-16, -2}, {-16, -5}, {7, -13},  {-16, -13}};

  // The digest records only whether fullscreen_mode is 1, so every other mode digests alike. The
  // mode is wrapped after it is drawn, like the view mode in show_view_mode.
  void show_values(Game& g) {
    shown_ = digest({g.screen_width, g.screen_height, g.fullscreen_mode == 1, g.view_mode, g.sound_volume,
                     g.music_volume});
    show_side(b_, width_digits_, im_.digits, g.screen_width);
    show_side(b_, height_digits_, im_.digits, g.screen_height);
    if (display_mode_value_)
      eng::EntityTexture(display_mode_value_, im_.words, g.fullscreen_mode == 1 ? 5 : 6);
    g.fullscreen_mode = wrap_display_mode(g.fullscreen_mode);
    show_view_mode(g, view_mode_value_, im_.words);
    show_volume(b_, sound_, im_.digits, g.sound_volume);
    show_volume(b_, music_, im_.digits, g.music_volume);
  }

  // Only the item under the cursor reads Left and Right. Enter is read only on items 2, 6 and 7.
  void item_keys(Game& g) {
    switch (cursor_) {
      case 1:
        // apply_resolution_choice runs every frame on this item, not only after a key.
        left_right(g.resolution_choice, 1);
        apply_resolution_choice(g);
        break;
      case 2:
        if (left_right(g.fullscreen_mode, 1)) {
          g.settings_changed = 1;
          // Kept in range at once, so that Enter in the same frame never
          // saves a mode the display does not know.
          g.fullscreen_mode = wrap_display_mode(g.fullscreen_mode);
        }
        // Enter on the display mode item also closes the screen, with the change marked for
        // saving.
        if (eng::KeyHit(eng::KEY_ENTER)) g.options_done = 1;
        break;
      case 3:
        if (left_right(g.view_mode, 1)) g.view_mode = wrap_view_mode(g.view_mode);
        break;
      case 4:
        if (eng::KeyHit(eng::KEY_LEFT)) {
          g.sound_volume -= 10;
          // Each hit plays the preview. The channel volume is then set from the clamped value on
          // every frame this item is selected.
          preview_.play();
        }
        if (eng::KeyHit(eng::KEY_RIGHT)) {
          g.sound_volume += 10;
          preview_.play();
        }
        g.sound_volume = std::clamp(g.sound_volume, 0, 100);
        if (preview_.channel) eng::ChannelVolume(preview_.channel, g.sound_volume / 100.0f);
        break;
      case 5:
        // The new volume is applied to the menu music at once, so it can be heard while choosing.
        left_right(g.music_volume, 10);
        g.music_volume = std::clamp(g.music_volume, 0, 100);
        if (g.menu_music_channel)
          eng::ChannelVolume(g.menu_music_channel, g.music_volume / 100.0f);
        break;
      case 6:
        // Works like Esc: the pending changes are dropped and the resolution is restored.
        if (eng::KeyHit(eng::KEY_ENTER)) {
          g.settings_changed = 0;
          g.resolution_choice = g.resolution_index;
          g.options_done = 1;
        }
        break;
      default:
        // Every item past 6 falls here and closes the screen with the changes marked for saving.
        if (eng::KeyHit(eng::KEY_ENTER)) {
          g.settings_changed = 1;
          g.options_done = 1;
        }
        break;
    }
  }

  Preview preview_;
  Board b_;
  Images im_;
  Handle cursor_plane_ = 0;
  Handle width_digits_[4] = {}, height_digits_[4] = {};
  Handle display_mode_value_ = 0, view_mode_value_ = 0;
  VolumeDigits sound_, music_;
  Banner banner_;
  BoardStamp board_stamp_;
  std::uint64_t shown_ = 0;  // digest of the values show_values last showed (0: none yet)
  int cursor_ = 1;
};

// The options opened from the pause menu: view mode and volumes, each change
// saved at once; Esc or the leave item returns to play.
class IngameOptions : public Screen {
 public:
  void enter(Game& g) override {
    // The pause menu's leave resumes the level music before this screen opens, so it is paused
    // again here.
    if (g.level_music_channel) eng::PauseChannel(g.level_music_channel);
    blank_frame(1);
    eng::FlushKeys();
    preview_.load();

    im_ = load_images(b_, true);
    b_.plane(im_.emblem, 0, 0.05f, 0.05f, -15, 15);
    cursor_plane_ = b_.plane(im_.marks, 2, 0.019f, 0.019f, kCursor[1].x, kCursor[1].z);
    b_.plane(im_.labels, 2, 0.12f, 0.025f, -4, 6);
    b_.plane(im_.labels, 4, 0.12f, 0.025f, -4, 0);
    b_.plane(im_.labels, 5, 0.12f, 0.025f, -4, -4);
    view_mode_value_ =
        b_.plane(im_.words, std::clamp(g.view_mode, 1, 3) - 1, 0.05f, 0.025f, 11, 6);
    sound_ = volume_digits(b_, im_.digits, 0.012f, 0.018f, 6.5f, 1.5f, -0.2f);
    b_.plane(im_.marks, 1, 0.02f, 0.014f, 11.5f, 0);
    music_ = volume_digits(b_, im_.digits, 0.012f, 0.018f, 6.5f, 1.5f, -4.2f);
    b_.plane(im_.marks, 1, 0.02f, 0.014f, 11.5f, -4);
    b_.plane(im_.words, 4, 0.06f, 0.032f, -7.6f, -12);
    b_.plane(im_.words, 3, 0.06f, 0.032f, 9, -12);
    banner_ = build_ingame_banner(g);
    hide_help_plates(g);
  }

  // Unlike the other screens, the closing flag is kept on the screen itself.
  bool done(const Game&) const override { return closed_; }

  void frame(Game& g) override {
    if (eng::CloseRequested()) eng::End();
    // Nothing is drawn while nobody sees the window; the keys still count.
    const bool seen = ingame_banner_step(g, banner_, b_, board_stamp_, board_state(shown_, cursor_));
    // Computed after the step, so the stamp sees these values on the next frame.
    shown_ = digest({g.view_mode, g.sound_volume, g.music_volume});
    show_view_mode(g, view_mode_value_, im_.words);
    show_volume(b_, sound_, im_.digits, g.sound_volume);
    show_volume(b_, music_, im_.digits, g.music_volume);
    // Esc only sets the flag, so item_keys still runs in the same frame and may save one last
    // change.
    if (eng::KeyHit(eng::KEY_ESC)) closed_ = true;
    cursor_ = cursor_keys(cursor_, 5);
    if (cursor_plane_)
      eng::PositionEntity(cursor_plane_, kCursor[cursor_].x, -20, kCursor[cursor_].z);
    item_keys(g);
    if (seen) backdrop_.render(g, banner_);
    fps_.frame(g, false);
  }

  // The play clock is re-timed last, after the board, backdrop, banner and preview are freed.
  void leave(Game& g) override {
    blank_frame(1);
    b_.free_all();
    backdrop_.free();
    free_banner(banner_);
    preview_.release();
    retime_play_clock(g);
  }

 private:
  struct Spot {
    float x, z;
  };
  // Entry 0 is unused. Items 4 and 5 both reach the default case of item_keys, so Enter on either
  // closes the screen.
  static constexpr Spot kCursor[6] = {{0, 0},     {-13, 6},   {-13, 0},
                                      {-13, -4}, {-13, -12}, {4, -12}};

  // Each item saves the config only in a frame when one of its keys was hit, even when both keys
  // cancel out or the clamp leaves the value unchanged.
  void item_keys(Game& g) {
    switch (cursor_) {
      case 1:
        if (left_right(g.view_mode, 1)) {
          g.view_mode = wrap_view_mode(g.view_mode);
          save_config(g);
        }
        break;
      case 2: {
        const bool left = eng::KeyHit(eng::KEY_LEFT) > 0;
        const bool right = eng::KeyHit(eng::KEY_RIGHT) > 0;
        if (left) g.sound_volume -= 10;
        if (right) g.sound_volume += 10;
        if (left || right) {
          g.sound_volume = std::clamp(g.sound_volume, 0, 100);
          preview_.play();
          save_config(g);
        }
        // Set on every frame this item is selected, so the next preview plays at the saved volume.
        if (preview_.channel) eng::ChannelVolume(preview_.channel, g.sound_volume / 100.0f);
        break;
      }
      case 3:
        if (left_right(g.music_volume, 10)) {
          g.music_volume = std::clamp(g.music_volume, 0, 100);
          save_config(g);
        }
        break;
      default:
        if (eng::KeyHit(eng::KEY_ENTER)) closed_ = true;
        break;
    }
  }

  Preview preview_;
  Board b_;
  Images im_;
  Handle cursor_plane_ = 0, view_mode_value_ = 0;
  VolumeDigits sound_, music_;
  Banner banner_;
  BoardStamp board_stamp_;
  std::uint64_t shown_ = 0;  // digest of the values last shown (0: none yet)
  IngameBackdrop backdrop_;
  int cursor_ = 1;
  bool closed_ = false;
  FpsCounter fps_;
};

}  // namespace

void options_menu(Game& g) {
  run_screen<OptionsMenu>(g);
}

// pause_menu calls this after its own screen has closed, when its options item was chosen.
void ingame_options(Game& g) {
  run_screen<IngameOptions>(g);
}

}  // namespace ifold
