#include "app/level_play.h"

#include <iterator>
#include <string>

#include "core/config.h"
#include "core/frame.h"
#include "app/counters.h"
#include "core/display_mode.h"
#include "app/sound_bank.h"
#include "app/teardown.h"
#include "combat/bonuses.h"
#include "combat/effects.h"
#include "combat/tally.h"
#include "combat/shells.h"
#include "tanks/enemy.h"
#include "hud/hud.h"
#include "screens/banner.h"
#include "screens/menus.h"
#include "tanks/player.h"
#include "world/collisions.h"
#include "world/level_map.h"

namespace ifold {

namespace {

constexpr float kFramePeriod = 13.333f;
// The most ticks one frame catches up: a quarter of a second.
constexpr int kMaxCatchUpTicks = 19;

// Left Alt test keys, as this tick's input has them.
void developer_keys(Game& g) {
  const std::uint8_t dev = g.tick_input.dev;
  if (dev & kDevBonus) place_bonus(g);
  if (dev & kDevStab) take_stab_bonus(g);
  if (dev & kDevWin) {
    g.level_won = 1;
    g.level.over = 1;
  }
  if (dev & kDevLose) {
    g.level_won = 0;
    g.level.over = 1;
  }
  if (dev & kDevStars) {
    if (g.p1_lives > 0) g.p1_star_level = 2;
    if (g.p2_lives > 0) g.p2_star_level = 2;
  }
  if (dev & kDevBomb) take_bomb_bonus(g);
  if (dev & kDevShield) {
    if (g.p1_lives > 0) shield_p1(g);
    if (g.p2_lives > 0) shield_p2(g);
  }
}

void burning_base(Game& g) {
  if (!(g.level_won == 0 && g.level.over == 1) || !g.base_entity) return;
  const float bx = eng::EntityX(g.base_entity), bz = eng::EntityZ(g.base_entity);
  int a = eng::Rand(-7, 7), b = eng::Rand(1, 3), c = eng::Rand(-7, 7);
  create_hell_fire(g, bx + float(a), float(5 + b), bz + float(c), g.fire_sprite);
  a = eng::Rand(-6, 6), b = eng::Rand(2, 4), c = eng::Rand(-6, 6);
  create_hell_fire(g, bx + float(a), float(5 + b), bz + float(c), g.fire_sprite);
}

void end_banner(Game& g) {
  if (g.level.end_counter <= 100) return;
  g.show_help = 0;  // in memory only
  const float s = float(g.level.end_counter) / 350.0f;
  const Handle banner = g.level_won == 1 ? g.victory_banner : g.defeat_banner;
  if (!banner) return;
  eng::ShowEntity(banner);
  eng::ScaleEntity(banner, 0.25f * s, 0.25f * s, 0.15f);
}

void place_help_plates(Game& g) {
  const Handle plates[3] = {g.help_model_1, g.help_model_2, g.help_sign};
  if (g.show_help != 1) {
    for (Handle h : plates)
      if (h) eng::HideEntity(h);
    return;
  }
  struct Spot {
    float x, y, z;
  };
  struct Row {
    Spot one;
    bool two_shown;
    Spot two, sign;
  };
  static constexpr Row kOnePlayerTop{{0, 20, 0}, false, {}, {0, 20, -17}};
  static constexpr Row kOnePlayer{{0, 20, -10}, false, {}, {0, 20, -27}};
  static constexpr Row kTwoPlayersTop{{33, 20, -10}, true, {-34, 20, 0}, {0, 20, 25}};
  static constexpr Row kTwoPlayers{{32, 15, -30}, true, {-35, 15, -20}, {0, 20, 0}};
  const Row& r = g.player_count == 1 ? (g.view_mode == 1 ? kOnePlayerTop : kOnePlayer)
                                     : (g.view_mode == 1 ? kTwoPlayersTop : kTwoPlayers);
  auto place = [](Handle h, const Spot& p) {
    if (!h) return;
    eng::PositionEntity(h, p.x, p.y, p.z);
    eng::ShowEntity(h);
  };
  place(g.help_model_1, r.one);
  if (r.two_shown)
    place(g.help_model_2, r.two);
  else if (g.help_model_2)
    eng::HideEntity(g.help_model_2);
  place(g.help_sign, r.sign);
}

}  // namespace

int ticks_due(std::int32_t elapsed, float frame_period) {
  return static_cast<int>(static_cast<double>(elapsed) / static_cast<double>(frame_period));
}

std::int32_t advance_tick_clock(std::int32_t frame_clock, float frame_period) {
  // Double rather than single precision: the same 13 ms per tick, without
  // losing whole milliseconds once the clock passes 2^24 ms (4.6 hours).
  return static_cast<std::int32_t>(static_cast<double>(frame_clock) +
                                   static_cast<double>(frame_period));
}

namespace {

// Tick step 1: 13 ms a tick; the residue stays in the elapsed time.
void advance_clock(Game& g) {
  g.frame_clock = advance_tick_clock(g.frame_clock, g.frame_period);
  g.ticks_run += 1;
}

void win_test(Game& g) {
  if (g.level.kills == 20) {
    g.level_won = 1;
    g.level.over = 1;
  }
}

void loss_test(Game& g) {
  if (g.p1_lives == 0 && g.p2_lives == 0) {
    g.level_won = 0;
    g.level.over = 1;
  }
}

void rumble_loop(Game& g) {
  if (g.level.over == 0)
    resume_channel(g.rumble_channel);
  else
    pause_channel(g.rumble_channel);
}

void help_key(Game& g) {
  if (eng::KeyHit(eng::KEY_F1)) {
    g.show_help = g.show_help ? 0 : 1;
    save_config(g);
  }
}

void player1_pass(Game& g) {
  if (g.p1_lives > 0 && g.level.p1_spawn_guard > 150 && g.level.p1_dying == 0) update_player1(g);
}

void player2_pass(Game& g) {
  if (g.player_count == 2 && g.p2_lives > 0 && g.level.p2_spawn_guard > 150 && g.level.p2_dying == 0)
    update_player2(g);
}

void update_world(Game&) { eng::UpdateWorld(1); }

void resume_level_music(Game& g) { resume_channel(g.level_music_channel); }

// Out of focus: the looping sounds hold still until the window comes back.
void suspend_sounds(Game& g) {
  pause_channel(g.rumble_channel);
  pause_channel(g.p1_engine_channel);
  pause_channel(g.p2_engine_channel);
  pause_channel(g.level_music_channel);
}

}  // namespace

// Every tick, focused or not.
const TickPass kTickPrelude[] = {
    {"advance_clock", advance_clock},        // first: everything below sees this tick's time
    {"volume_step", volume_step},            // volume keys, then every channel's volume
    {"update_view_mode", update_view_mode},  // F5-F7 and the camera, before anything moves
    {"developer_keys", developer_keys},      // Left Alt test keys may decide the level here
    {"win_test", win_test},                  // 20 kills win; runs through the end sequence too
    {"loss_test", loss_test},                // no lives left loses; the later test wins the tie
    {"burning_base", burning_base},          // fire tongues over a lost base
    {"end_banner", end_banner},              // victory or defeat grows from tick 101 of the end
    {"rumble_loop", rumble_loop},            // engine rumble only while the level is undecided
    {"help_key", help_key},                  // F1 toggles the help plates and saves at once
    {"place_help_plates", place_help_plates},// help plates by player count and view mode
};
const std::size_t kTickPreludeCount = std::size(kTickPrelude);

// Only while the window has the focus; the world stands still otherwise.
const TickPass kTickPlay[] = {
    {"update_hud", update_hud},                      // shows the state the last tick left
    {"advance_counters", advance_counters},          // timers, burning and respawn of players
    {"spawn_enemies", spawn_enemies},                // the enemy spawn cycle
    {"update_spawn_markers", update_spawn_markers},  // markers over freshly spawned players
    {"update_player1", player1_pass},                // alive, guard over 150, not dying
    {"update_player2", player2_pass},                // the same, two-player games only
    {"update_fire", update_fire},                    // player-1 shells against the field
    {"update_fire2", update_fire2},                  // player-2 shells against the field
    {"update_efire", update_efire},                  // enemy shells, also against the players
    {"resolve_shell_contacts", resolve_shell_contacts},  // shells against shells and players
    {"resolve_tank_hits", resolve_tank_hits},        // player shells and the bomb against enemies
    {"update_wrecks", update_wrecks},                // burning wrecks and their points
    {"update_concrete", update_concrete},            // worn and broken concrete
    {"update_red_kirp", update_red_kirp},            // brick debris
    {"update_babah", update_babah},                  // explosions
    {"update_spark", update_spark},                  // muzzle flashes
    {"update_flame", update_flame},                  // impact flashes
    {"update_dym", update_dym},                      // smoke
    {"update_hell_fire", update_hell_fire},          // fire tongues
    {"update_enemies", update_enemies},              // after the hits: kills become wrecks now
    {"update_bonuses", update_bonuses},              // pickups by both tanks and their markers
    {"update_world", update_world},                  // collisions of everything moved above
    {"resume_level_music", resume_level_music},      // music back on after a suspend
};
const std::size_t kTickPlayCount = std::size(kTickPlay);

bool take_tick_input(Game& g) {
  if (g.tick_input_source) {
    TickInput in;
    if (!g.tick_input_source(g, in)) return false;
    g.tick_input = in;
  } else {
    g.tick_input = read_keyboard_input();
  }
  if (g.on_tick_input) g.on_tick_input(g, g.tick_input);
  return true;
}

bool run_tick(Game& g) {
  if (!take_tick_input(g)) return false;
  run_tick_body(g);
  return true;
}

void run_tick_body(Game& g) {
  for (const TickPass& pass : kTickPrelude) pass.run(g);
  if (g.tick_input.suspended) {
    suspend_sounds(g);
  } else {
    for (const TickPass& pass : kTickPlay) pass.run(g);
  }
  if (g.after_tick) g.after_tick(g);
}

namespace {

// After = or -: both volumes, near the top of the window.
void show_volume_note(const Game& g) {
  if (g.level.volume_note_ticks <= 0) return;
  const std::string note = "SOUND " + std::to_string(g.sound_volume) + " %   MUSIC " +
                           std::to_string(g.music_volume) + " %";
  const int x = (eng::GraphicsWidth() - eng::TextWidth(note)) / 2;
  eng::PanelText(x, 40, note);
}

// Play: each frame runs the ticks that are due, then draws the field.
class PlayScreen : public Screen {
 public:
  bool done(const Game& g) const override { return g.level.play_done != 0; }

  void frame(Game& g) override {
    if (eng::KeyHit(eng::KEY_ESC)) {
      if (g.play_escape)
        g.play_escape(g);
      else
        pause_menu(g);
    }
    if (eng::KeyHit(eng::KEY_F12)) eng::End();
    if (eng::CloseRequested()) eng::End();

    std::int32_t elapsed = eng::MilliSecs() - g.frame_clock;
    // Read the clock again while no time has passed (a 1 ms sleep rather than
    // a busy spin; a clock that only moves on sleeps needs it).
    while (elapsed == 0) {
      eng::Delay(1);
      elapsed = eng::MilliSecs() - g.frame_clock;
    }
    int due = ticks_due(elapsed, g.frame_period);
    // A gap this long is time the game did not see (the process stopped, a
    // suspend, a long swap): play resumes as after the pause menu instead of
    // running every missed tick between two pictures. Shorter hiccups are
    // still caught up.
    if (due > kMaxCatchUpTicks) {
      retime_play_clock(g);
      due = 1;
    }
    // Input that is not there yet (a partner's keys on their way) holds play:
    // the ticks left wait for a later frame with the clock behind, so a short
    // wait is caught up as above. Once a wait passes that bound the clock is
    // kept at now for as long as it lasts: play then resumes as after a pause.
    for (int i = 0; i < due; ++i) {
      if (run_tick(g)) {
        long_hold_ = false;
        continue;
      }
      if (long_hold_ ||
          ticks_due(eng::MilliSecs() - g.frame_clock, g.frame_period) >= kMaxCatchUpTicks) {
        long_hold_ = true;
        retime_play_clock(g);
      }
      break;
    }

    eng::RenderWorld();
    show_volume_note(g);
    if (g.draw_play_overlay) g.draw_play_overlay(g);
    eng::Delay(1);
    fps_.count(g);
    if (eng::KeyHit(eng::KEY_F2)) g.show_fps = g.show_fps ? 0 : 1;
    fps_.draw(g);
    g.presenting_play_frame = 1;
  }

  int sync() const override { return 0; }

  void presented(Game& g) override {
    g.presenting_play_frame = 0;
    eng::Delay(1);
  }

 private:
  FpsCounter fps_;
  bool long_hold_ = false;  // the input has been held back past the catch-up bound
};

}  // namespace

void frame_loop(Game& g) {
  run_screen<PlayScreen>(g);
}

void start_level_play(Game& g) {
  start_level_music(g);
  volume_step(g);
  show_level_card(g);
  setup_collisions(g);
  spawn_player1(g);
  if (g.player_count == 2) spawn_player2(g);
  build_base_wall(g);
  eng::FlushKeys();
  g.frame_period = kFramePeriod;
  g.frame_clock = static_cast<std::int32_t>(static_cast<double>(eng::MilliSecs()) -
                                            static_cast<double>(g.frame_period));
}

void finish_level_play(Game& g) {
  if (g.level_won > 0) g.level_number += 1;
  level_tally(g);
  teardown_world(g);
  g.game_state = kStateResult;
}

void play_level(Game& g) {
  start_level_play(g);
  if (g.on_level_start) g.on_level_start(g);
  frame_loop(g);
  if (g.on_level_end) g.on_level_end(g);
  finish_level_play(g);
}

}  // namespace ifold
