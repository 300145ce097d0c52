// The world teardown: frees everything a level made, in a fixed order, and
// clears the level variables. It stands in the application layer because it
// reaches every subsystem (HUD, sound bank, records).
#include "app/teardown.h"

#include "app/sound_bank.h"
#include "core/frame.h"
#include "hud/hud.h"

namespace ifold {

namespace {

template <class T, class H>
void empty_list(RecordList<T>& list, H T::*handle) {
  list.walk([&](T& r) {
    free_handle(r.*handle);
    return Walk::remove;
  });
}

void free_texture(Handle& h) {
  if (h) eng::FreeTexture(h);
  h = 0;
}

}  // namespace

void teardown_world(Game& g) {
  // 1. Records, by the removal rule. A wreck's hidden points model goes with ClearWorld.
  g.tank_list.walk([](TankT& t) {
    free_handle(t.Entity);  // its muzzle pivot is a child and goes with it
    t.pivot = 0;
    return Walk::remove;
  });
  empty_list(g.brick_list, &kirp_box::entity);
  empty_list(g.concrete_list, &bbox::entity);
  empty_list(g.block_list, &Tblock::entity);
  empty_list(g.bush_list, &Tcamu::entity);
  empty_list(g.fire_list, &Fire::entity);
  empty_list(g.efire_list, &EFire::entity);
  empty_list(g.fire2_list, &Fire2::entity);
  g.roster_list.clear();
  empty_list(g.wreck_list, &ostov::entity);
  empty_list(g.red_kirp_list, &red_kirp::entity);
  empty_list(g.flame_list, &flame::entity);
  empty_list(g.dym_list, &dym::entity);
  empty_list(g.hell_fire_list, &hell_fire::entity);
  empty_list(g.babah_list, &babah::entity);
  empty_list(g.spark_list, &spark::entity);

  // 2. Textures.
  for (Handle* t : {&g.p1_tank_texture, &g.p2_tank_texture, &g.tank_bump_texture,
                    &g.terrain_texture, &g.concrete_texture, &g.concrete_worn_texture,
                    &g.concrete_bump, &g.concrete_worn_bump, &g.elefant_texture,
                    &g.hetzer_texture, &g.tiger_texture, &g.stug_texture, &g.tiger_bump,
                    &g.stug_bump, &g.base_texture})
    free_texture(*t);
  free_texture(g.help_texture);

  // 3. Entities held in globals (children such as the muzzle pivots go with their tank).
  for (Handle* e : {&g.game_camera, &g.sun_light, &g.p1_tank, &g.p2_tank, &g.p1_shield_model,
                    &g.p2_shield_model, &g.base_entity, &g.bunker_mesh, &g.terrain_mesh,
                    &g.fence_mesh, &g.spawn_flash_a, &g.spawn_flash_b, &g.p1_spawn_marker,
                    &g.p2_spawn_marker, &g.bonus_star_model, &g.bonus_time_model,
                    &g.bonus_life_model, &g.bonus_bomb_model, &g.bonus_stab_model,
                    &g.bonus_god_model, &g.points_model_1, &g.points_model_2, &g.points_model_3,
                    &g.points_model_4, &g.star_marker,
                    &g.life_marker, &g.help_model_1, &g.help_model_2, &g.help_sign})
    free_handle(*e);
  g.p1_muzzle = g.p1_flash_pivot = g.p2_muzzle = g.p2_flash_pivot = 0;
  g.p1_shield_pivot = g.p2_shield_pivot = 0;
  free_hud(g);  // HUD plates, their textures and the banners

  // 4. Level state, and the frame counter with it.
  g.level = LevelState{};
  g.fps_value = 0;
  g.fps_time = 0;

  // 5. Firepower survives only a won level.
  if (g.level_won == 0) {
    g.p1_star_level = 0;
    g.p2_star_level = 0;
  }

  // 6. Sounds and channels.
  release_sound_bank(g);

  // 7. Both buffers blank.
  blank_frame(0);

  // 8. Templates, sprites and whatever else is left; no handle of the level stays named.
  eng::ClearWorld(true, true);
  for (Handle* h : {&g.elefant_model, &g.hetzer_model, &g.tiger_model, &g.stug_model,
                    &g.elefant_bump, &g.hetzer_bump, &g.wall_texture, &g.wall_bump,
                    &g.brick_template, &g.block_template, &g.concrete_template,
                    &g.bush_template, &g.p1_shell_template, &g.p2_shell_template,
                    &g.enemy_shell_template, &g.debris_sprite, &g.concrete_debris_sprite,
                    &g.flash_sprite, &g.smoke_sprite, &g.fire_sprite, &g.explosion_sprite,
                    &g.muzzle_sprite})
    *h = 0;
}

}  // namespace ifold
