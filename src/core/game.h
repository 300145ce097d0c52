// The game context: every game variable, global entity handle and record list,
// grouped by owner. A test builds a fresh one; there are no hidden globals.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/system.h"
#include "core/launch.h"
#include "core/records.h"
#include "core/tick_input.h"

namespace ifold {

using eng::Handle;
struct OnlineGame;  // app/online.h

// The screen states held in game_state.
enum GameState : int {
  kStateMainMenu = 0,
  kStateLevelLoad = 1,
  kStatePlay = 2,
  kStateResult = 3,
  kStateMission = 4,
  kStatePlayers = 5,
  kStateOptions = 6,
  kStateDisplayClose = 7,
  kStateDisplayOpen = 8,
};

// What one level counts and times. Starting a level resets it with one
// assignment (the teardown's `g.level = LevelState{}`), so nothing added here
// can leak from one level into the next.
struct LevelState {
  int over = 0;       // 1 once the level is decided (won or lost)
  int play_done = 0;  // 1 ends the play loop
  int end_counter = 0;
  int kills = 0;  // enemies destroyed; 20 wins
  // combat: kills by player and enemy kind, the bomb
  int p1_kills = 0, p2_kills = 0, bomb_kills = 0, bomb_pending = 0;
  int p1_kills_t1 = 0, p1_kills_t2 = 0, p1_kills_t3 = 0, p1_kills_t4 = 0;
  int p2_kills_t1 = 0, p2_kills_t2 = 0, p2_kills_t3 = 0, p2_kills_t4 = 0;
  int p1_level_score = 0, p2_level_score = 0;
  // enemies: spawning and on the field
  int enemies_spawned = 0, enemies_on_field = 0, next_enemy_type = 0;
  int enemy_spawn_timer = 0, spawn_slot = 0, spawn_x = 0;
  // players: spawn guard, reload, death and shield timers
  int p1_spawn_guard = 0, p2_spawn_guard = 0;
  int p1_reload = 0, p2_reload = 0;
  int p1_dying = 0, p2_dying = 0, p1_death_timer = 0, p2_death_timer = 0;
  int p1_shield = 0, p1_shield_timer = 0, p2_shield = 0, p2_shield_timer = 0;
  // bonuses: frozen enemies, the fortified base
  int freeze_timer = 0, enemies_frozen = 0, fortify_timer = 0;
  // the volume keys' note on screen: ticks it has still to show
  int volume_note_ticks = 0;
};

struct Game {
  // ---- the command line's options (none: the game as the menus start it) --
  LaunchOptions launch;

  // ---- settings ("config.cfg") -------------------------------------------
  int screen_width = 0;
  int screen_height = 0;
  int color_depth = 0;
  int fullscreen_mode = 0;
  int view_mode = 0;
  int antialias = 0;
  int dot3_enabled = 0;
  int sound_volume = 0;
  int music_volume = 0;
  int show_help = 0;
  int show_fps = 0;

  // ---- display mode --------------------------------------------------------
  int resolution_index = 0;   // the size in force in kResolutions (0: not listed)
  int resolution_choice = 0;  // the options screen's size item (0: the size in force)
  int open_width = 0, open_height = 0;  // the size the display was last opened with
  int widescreen = 0;
  int settings_changed = 0;
  int options_done = 0;
  Handle game_camera = 0;  // the play camera (created by the collision set-up)

  // ---- menus (screens) ---------------------------------------------------------
  eng::SoundHandle menu_music = 0;          // "music\track0.ogg"; 0 when released
  eng::ChannelHandle menu_music_channel = 0;
  int main_menu_done = 0;
  int players_menu_done = 0;
  int pause_done = 0;

  // ---- screen state machine ----------------------------------------------------
  int game_state = kStateDisplayOpen;

  // ---- game variables (live through a whole game) -------------------------------
  int level_number = 1;
  int level_won = 0;
  int player_count = 0;
  int p1_lives = 3;
  int p2_lives = 3;
  int p1_score = 0;
  int p2_score = 0;
  int level_set = 1;  // 1 classic, 2 extended (mission screen)
  // Levels of the player's own (--levels, the editor's try-out): when not
  // empty, level N plays the map file level_files[N - 1] (a native path) in
  // place of the data tree's set, and level_set means nothing. Past the last
  // file the campaign starts again at the first, as a set does.
  std::vector<std::string> level_files;
  std::string level_files_title;  // what the menus call them (the folder's name)

  // ---- the level's own state: starts afresh with every level -------------------
  LevelState level;

  // ---- tick clock and frame counter --------------------------------------------
  float frame_period = 13.333f;
  std::int32_t frame_clock = 0;
  int fps_value = 0;
  std::int32_t fps_time = 0;
  std::int64_t ticks_run = 0;  // every tick body run since start-up (harness, tests)

  // ---- the tick's input (core/tick_input.h) --------------------------------------
  TickInput tick_input;  // what the tick being run was given
  // Where each tick's input comes from; empty: the keyboard. Returns false when
  // the input for the next tick is not there yet: that tick does not run this
  // frame, and play holds until it comes.
  std::function<bool(Game&, TickInput&)> tick_input_source;
  // Sees every tick's input just before the tick runs with it (a recording).
  std::function<void(Game&, const TickInput&)> on_tick_input;
  // The online game being played, if any (its ticks take their input from it).
  std::shared_ptr<OnlineGame> online;
  // Called once a level is set up, just before its first tick, and once its
  // frame loop has ended (before the tally and the teardown).
  std::function<void(Game&)> on_level_start, on_level_end;
  // What Esc does in play; empty: the pause menu.
  std::function<void(Game&)> play_escape;
  // Draws text over the field each play frame (a replay's signs).
  std::function<void(Game&)> draw_play_overlay;

  // ---- battlefield: level assets, records and lists (world, tanks, combat) -----
  // world/assets: ground, fence, help plates and the level theme
  Handle terrain_mesh = 0, terrain_texture = 0, fence_mesh = 0;
  Handle help_model_1 = 0, help_model_2 = 0, help_sign = 0, help_texture = 0;
  float ground_speed = 1.0f;  // distance factor of every tank on this ground
  float ground_grip = 1.0f;   // how fast a player tank's drive budget drains
  // world/assets: bonus models and markers
  Handle bonus_star_model = 0, bonus_time_model = 0, bonus_life_model = 0;
  Handle bonus_bomb_model = 0, bonus_stab_model = 0, bonus_god_model = 0;
  Handle star_marker = 0, life_marker = 0;
  // world/assets: player tanks
  Handle p1_tank_texture = 0, p2_tank_texture = 0, tank_bump_texture = 0;
  Handle p1_tank = 0, p2_tank = 0;
  Handle p1_muzzle = 0, p1_flash_pivot = 0, p2_muzzle = 0, p2_flash_pivot = 0;
  Handle p1_shield_pivot = 0, p2_shield_pivot = 0, p1_shield_model = 0, p2_shield_model = 0;
  // world/assets: enemy templates
  Handle elefant_model = 0, hetzer_model = 0, tiger_model = 0, stug_model = 0;
  Handle elefant_texture = 0, hetzer_texture = 0, tiger_texture = 0, stug_texture = 0;
  Handle elefant_bump = 0, hetzer_bump = 0, tiger_bump = 0, stug_bump = 0;
  // world/assets: field blocks
  Handle wall_texture = 0, wall_bump = 0, brick_template = 0, block_template = 0;
  Handle concrete_texture = 0, concrete_worn_texture = 0, concrete_bump = 0, concrete_worn_bump = 0;
  Handle concrete_template = 0, bunker_mesh = 0, bush_template = 0;
  Handle spawn_flash_a = 0, spawn_flash_b = 0, p1_spawn_marker = 0, p2_spawn_marker = 0;
  // world/assets: shells, points models, sprites, the base
  Handle p1_shell_template = 0, p2_shell_template = 0, enemy_shell_template = 0;
  Handle points_model_1 = 0, points_model_2 = 0, points_model_3 = 0, points_model_4 = 0;
  Handle debris_sprite = 0, concrete_debris_sprite = 0, flash_sprite = 0, smoke_sprite = 0;
  Handle fire_sprite = 0, explosion_sprite = 0, muzzle_sprite = 0;
  Handle base_entity = 0, base_texture = 0;
  // world/level_map
  std::string map_file_name;
  // What the level's map chose for itself (set by every load): the ground
  // theme 1..3 and the roster 0..9; 0 and -1 follow the level number.
  int map_theme = 0, map_roster = -1;
  // world/collisions: the play light (the play camera is game_camera above)
  Handle sun_light = 0;
  // world records and lists
  RecordList<TankT> tank_list;
  RecordList<kirp_box> brick_list;
  RecordList<bbox> concrete_list;
  RecordList<Tblock> block_list;
  RecordList<Tcamu> bush_list;
  RecordList<Fire> fire_list;
  RecordList<Fire2> fire2_list;
  RecordList<EFire> efire_list;
  RecordList<tank_type_select> roster_list;
  std::array<tank_type_select, 25> roster_array{};  // entries 1..20 used
  RecordList<ostov> wreck_list;
  RecordList<red_kirp> red_kirp_list;
  RecordList<babah> babah_list;
  RecordList<spark> spark_list;
  RecordList<flame> flame_list;
  RecordList<dym> dym_list;
  RecordList<hell_fire> hell_fire_list;
  // combat: firepower, kills, the bomb
  int p1_star_level = 0, p2_star_level = 0;
  // enemies, bonuses and the harness's trace
  std::function<void(Game&)> after_tick;  // called after every tick body (the harness's trace)
  int presenting_play_frame = 0;          // 1 while the play loop presents its own frame
  // tanks: drive budgets (kept across levels)
  float p1_coast = 0, p2_coast = 0;
  // app/counters: the bonus markers' blink (kept from one level to the next)
  float life_marker_timer = 0, star_marker_timer = 0;
  // hud: the end banners
  Handle victory_banner = 0, defeat_banner = 0;
  // hud: plates, atlases, compass needles, ranks and the tally's close flag
  Handle hud_plate_mesh = 0;
  Handle hud_atlas = 0, digit_atlas = 0, rank_atlas = 0;
  Handle score_label_texture = 0, level_label_texture = 0, enemy_label_texture = 0;
  Handle lives_texture_0 = 0, lives_texture_1 = 0, lives_texture_2 = 0, lives_texture_3 = 0;
  Handle lives_texture_4 = 0, lives_texture_5 = 0, compass_texture = 0;
  Handle p1_foot_plate_a = 0, p1_foot_plate_b = 0, p2_foot_plate_a = 0, p2_foot_plate_b = 0;
  Handle p1_head_plate = 0, p2_head_plate = 0, p1_mid_plate = 0, p2_mid_plate = 0;
  Handle p1_star_plate = 0, p2_star_plate = 0, p1_rank_plate = 0, p2_rank_plate = 0;
  Handle p1_score_label = 0, p2_score_label = 0;
  Handle p1_score_digit_1 = 0, p1_score_digit_2 = 0, p1_score_digit_3 = 0, p1_score_digit_4 = 0;
  Handle p2_score_digit_1 = 0, p2_score_digit_2 = 0, p2_score_digit_3 = 0, p2_score_digit_4 = 0;
  Handle level_label = 0, level_digit_1 = 0, level_digit_2 = 0;
  Handle enemy_label = 0, enemy_digit_1 = 0, enemy_digit_2 = 0;
  Handle p1_lives_plate = 0, p2_lives_plate = 0, p1_compass_plate = 0, p2_compass_plate = 0;
  Handle alt_plate_5a = 0, alt_plate_5b = 0, alt_plate_8 = 0, alt_plate_7 = 0;
  Handle alt_plate_6a = 0, alt_plate_6b = 0, p1_lives_digit = 0, p2_lives_digit = 0;
  Handle p1_compass_pivot = 0, p2_compass_pivot = 0, p1_compass_arrow = 0, p2_compass_arrow = 0;
  int hud_placed_column = -1;  // layout the plates stand in (-1: none yet; build_hud resets it)
  int p1_rank_index = 0, p2_rank_index = 0;  // 1..8; 0 for an absent player 2
  int tally_done = 0;  // 1 closes the level tally (the pause menu's leave items set it)
  // app/sound_bank: the level's sounds and channels
  eng::SoundHandle engine_sound = 0, shot_sound = 0, enemy_shot_sound = 0, blast_sound = 0;
  eng::SoundHandle pickup_sound = 0, bonus_sound = 0, impact_sound = 0, armour_sound = 0;
  eng::SoundHandle air_sound = 0, freeze_sound = 0, rumble_sound = 0, music_sound = 0;
  eng::ChannelHandle p1_engine_channel = 0, p2_engine_channel = 0, rumble_channel = 0;
  eng::ChannelHandle fire_channel = 0, enemy_fire_channel = 0, impact_channel = 0;
  eng::ChannelHandle blast_channel = 0, hit_channel = 0, bonus_channel = 0;
  eng::ChannelHandle level_music_channel = 0;
  int music_loaded = 0;
};

}  // namespace ifold
