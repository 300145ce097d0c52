/*
 * Loads the level's meshes, textures and sprites into the game's handle fields, most as hidden
 * templates. It picks one of three themes, either from the map's own theme or from the last digit
 * of the level number. The theme supplies the ground texture, ground_speed, ground_grip, brick
 * texture, bush model and debris sprite, and decides whether enemies get their winter textures.
 * Each load function fills one group, and load_field_blocks ends by building the level.
 * level_asset_files lists every file those loads read, each once, in the order they first read
 * them, from the same theme choice.
 */
#include "world/assets.h"

#include <string>
#include <vector>

#include "world/collisions.h"
#include "world/data_check.h"
#include "world/level_map.h"

namespace ifold {

namespace {

// level_theme returns one of these three by reference; they are constants with static lifetime, so
// callers may keep the reference.
constexpr Theme kStandard{ThemeKind::standard, "tex\\tmost.jpg", 1.0f, 1.0f, false,
                          "tex\\wall64.tga", "models\\kust00.b3d", "tex\\firespriter16.bmp"};
constexpr Theme kSand{ThemeKind::sand, "tex\\sand.bmp", 0.75f, 0.75f, false,
                      "tex\\ewall64.tga", "models\\kust00.b3d", "tex\\firespritee16.bmp"};
constexpr Theme kSnow{ThemeKind::snow, "tex\\snow.bmp", 0.9f, 0.275f, true,
                      "tex\\swall64.tga", "models\\kust01.b3d", "tex\\firespriteb16.bmp"};

// The fixed files the loads below read, named once for them and for
// level_asset_files() (the theme's and the enemies' files are in the tables
// around these).
constexpr char kPlaneFile[] = "models\\plane.b3d";
constexpr char kFenceFile[] = "models\\ograda3.b3d";
constexpr char kHelpModel1File[] = "models\\help1b.b3d";
constexpr char kHelpModel2File[] = "models\\help2b.b3d";
constexpr char kHelpSignFile[] = "gui\\help.png";
constexpr char kBonusStarFile[] = "models\\bonusstar.b3d";
constexpr char kBonusTimeFile[] = "models\\bonustime.b3d";
constexpr char kBonusLifeFile[] = "models\\bonuslife.b3d";
constexpr char kBonusBombFile[] = "models\\bonusbomb.b3d";
constexpr char kBonusStabFile[] = "models\\bonusstab.b3d";
constexpr char kBonusGodFile[] = "models\\bonusgod.b3d";
constexpr char kP1TankTextureFile[] = "models\\t34-08-128-3.tga";
constexpr char kP2TankTextureFile[] = "models\\t34-08-128-3r.tga";
constexpr char kTankBumpFile[] = "models\\t34-08-128-1dot3.tga";
constexpr char kTankFile[] = "models\\t-34c.b3d";
constexpr char kShieldFile[] = "models\\ecran7e.b3d";
constexpr char kWallBumpFile[] = "tex\\wall64dot3.tga";
constexpr char kBlockFile[] = "models\\iblock.b3d";
constexpr char kConcreteTextureFile[] = "models\\dot.tga";
constexpr char kConcreteWornTextureFile[] = "models\\dotd.tga";
constexpr char kConcreteBumpFile[] = "models\\dotdot3.tga";
constexpr char kConcreteWornBumpFile[] = "models\\dotddot3.tga";
constexpr char kConcreteFile[] = "models\\dot.b3d";
constexpr char kBunkerFile[] = "models\\bunker.b3d";
constexpr char kSpawnFlashAFile[] = "models\\cross.b3d";
constexpr char kSpawnFlashBFile[] = "models\\sv.b3d";
constexpr char kSpawnMarkerFile[] = "models\\rstar2.b3d";
constexpr char kShellFile[] = "models\\shell.b3d";
constexpr char kPoints1File[] = "models\\101.b3d";
constexpr char kPoints2File[] = "models\\201.b3d";
constexpr char kPoints3File[] = "models\\301.b3d";
constexpr char kPoints4File[] = "models\\501.b3d";
constexpr char kStarMarkerFile[] = "models\\pwup.b3d";
constexpr char kLifeMarkerFile[] = "models\\life.b3d";
constexpr char kConcreteDebrisFile[] = "tex\\beton16.bmp";
constexpr char kFlashFile[] = "tex\\firesprite16n.bmp";
constexpr char kSmokeFile[] = "tex\\firespriteg16.bmp";
constexpr char kFireFile[] = "tex\\firesprite16.bmp";
constexpr char kExplosionFile[] = "tex\\firesprite.bmp";
constexpr char kMuzzleFile[] = "tex\\bax.png";
constexpr char kBaseTextureFile[] = "gui\\serp128.png";

// Pointers to members of Game let one loop in load_enemy_models store each kind's model, texture
// and bump handles in that kind's own fields. plain and winter are the two colour textures the
// theme chooses between, and sx, sy, sz and radius are the scale and collision radius.
struct EnemyKind {
  Handle Game::*model;
  Handle Game::*texture;
  Handle Game::*bump;
  const char* mesh;
  const char* plain;
  const char* winter;
  const char* bump_file;
  float sx, sy, sz, radius;
};
// This row order (Elefant, Hetzer, Tiger, StuG) is separate from the roster order the enemy
// creators use. It only sets the load order and the file order in level_asset_files.
const EnemyKind kKinds[4] = {
    {&Game::elefant_model, &Game::elefant_texture, &Game::elefant_bump,
     "models\\elefant-08-01.b3d", "models\\elephant-128.tga", "models\\elephant-128w.tga",
     "models\\elephant-128dot3.tga", 0.11f, 0.08f, 0.085f, 4.8f},
    {&Game::hetzer_model, &Game::hetzer_texture, &Game::hetzer_bump, "models\\hetcer-08.b3d",
     "models\\hetcer-128.tga", "models\\hetcer-128w.tga", "models\\hetcer-128dot3.tga", 0.067f,
     0.07f, 0.053f, 4.5f},
    {&Game::tiger_model, &Game::tiger_texture, &Game::tiger_bump, "models\\tiger-08b.b3d",
     "models\\tigr-08-1.tga", "models\\tigr-08-1w.tga", "models\\tigr-08-1dot3.tga", 0.095f,
     0.07f, 0.073f, 4.6f},
    {&Game::stug_model, &Game::stug_texture, &Game::stug_bump, "models\\stug-081.b3d",
     "models\\stug-08-01.tga", "models\\stug-08-01w.tga", "models\\stug-08-01dot3.tga", 0.047f,
     0.047f, 0.037f, 4.5f},
};

// Loads a model, scales it uniformly or not, hides it.
Handle hidden_model(const std::string& file, float sx, float sy, float sz) {
  const Handle h = load_mesh_checked(file);
  eng::ScaleEntity(h, sx, sy, sz);
  eng::HideEntity(h);
  return h;
}

Handle hidden_sprite(const std::string& file, int flags) {
  const Handle h = load_sprite_checked(file, flags);
  eng::HideEntity(h);
  return h;
}

}  // namespace

const Theme& level_theme(int level_number) {
  const std::string digits = std::to_string(level_number);
  // Only the last decimal digit counts: level 17 ends in 7 and gets sand, while level 20 ends in 0
  // and gets snow. A negative number still ends in a digit, so a minus sign never reaches the
  // switch.
  switch (digits.back()) {
    case '1': case '2': case '3': case '4': return kStandard;
    case '5': case '6': case '7': return kSand;
    default: return kSnow;  // 8, 9, 0
  }
}

const Theme& level_theme(const Game& g) {
  static const Theme* const kChosen[kMapThemeCount] = {&kStandard, &kSand, &kSnow};
  // A map_theme of 1..kMapThemeCount picks directly (1 standard, 2 sand, 3 snow); any other value
  // falls back to the level number.
  if (g.map_theme >= 1 && g.map_theme <= kMapThemeCount) return *kChosen[g.map_theme - 1];
  return level_theme(g.level_number);
}

void apply_bump_layer(const Game& g, Handle entity, Handle color, Handle bump) {
  // With dot3 on, the bump texture gets blend mode 4 and is attached at index 0, and the colour
  // texture gets mode 2. Either way the colour is attached at index 1.
  if (g.dot3_enabled == 1) {
    eng::TextureBlend(color, 2);
    eng::TextureBlend(bump, 4);
    eng::EntityTexture(entity, bump, 0, 0);
  }
  eng::EntityTexture(entity, color, 0, 1);
}

std::vector<std::string> level_asset_files(const Game& g) {
  // Goes through the same theme choice as the loads, so it names the same ground, brick, bush,
  // debris and enemy colour files this game will read.
  const Theme& theme = level_theme(g);
  std::vector<std::string> files = {kPlaneFile,         theme.ground_texture, kFenceFile,     kHelpModel1File,
                                    kHelpModel2File,    kHelpSignFile,        kBonusStarFile, kBonusTimeFile,
                                    kBonusLifeFile,     kBonusBombFile,       kBonusStabFile, kBonusGodFile,
                                    kP1TankTextureFile, kP2TankTextureFile,   kTankBumpFile,  kTankFile,
                                    kShieldFile};
  for (const EnemyKind& k : kKinds) {
    // Colour texture, bump and mesh per kind, the order load_enemy_models reads them.
    files.push_back(theme.winter ? k.winter : k.plain);
    files.push_back(k.bump_file);
    files.push_back(k.mesh);
  }
  for (const char* f : {theme.brick_texture, kWallBumpFile, kBlockFile, kConcreteTextureFile,
                        kConcreteWornTextureFile, kConcreteBumpFile, kConcreteWornBumpFile, kConcreteFile,
                        kBunkerFile, theme.bush_model, kSpawnFlashAFile, kSpawnFlashBFile, kSpawnMarkerFile,
                        kShellFile, kPoints1File, kPoints2File, kPoints3File, kPoints4File, kStarMarkerFile,
                        kLifeMarkerFile, theme.debris_sprite, kConcreteDebrisFile, kFlashFile, kSmokeFile,
                        kFireFile, kExplosionFile, kMuzzleFile, kBaseTextureFile})
    files.push_back(f);
  return files;
}

void load_ground(Game& g) {
  const Theme& theme = level_theme(g);
  // Stored for the movement code: enemy driving scales by ground_speed, and player coasting by
  // ground_speed and ground_grip.
  g.ground_speed = theme.ground_speed;
  g.ground_grip = theme.ground_grip;

  g.terrain_mesh = load_mesh_checked(kPlaneFile);
  eng::PositionEntity(g.terrain_mesh, 0, 0, 0);
  g.terrain_texture = load_texture_checked(theme.ground_texture, 1);
  eng::EntityTexture(g.terrain_mesh, g.terrain_texture, 0, 0);
  eng::ScaleTexture(g.terrain_texture, 0.09f, 0.09f);

  g.fence_mesh = load_mesh_checked(kFenceFile);
  // One below the ground, with the fence collision type that the enemy blocked test asks about
  // first.
  eng::PositionEntity(g.fence_mesh, 0, -1, 0);
  eng::EntityType(g.fence_mesh, kTypeFence);
  eng::UpdateNormals(g.fence_mesh);

  g.help_model_1 = hidden_model(kHelpModel1File, 0.1f, 0.1f, 0.1f);
  g.help_model_2 = hidden_model(kHelpModel2File, 0.1f, 0.1f, 0.1f);
  // The help sign reuses the plane mesh, flattened almost to nothing in y and given its own
  // texture, so the plane file is loaded a second time here.
  g.help_sign = load_mesh_checked(kPlaneFile);
  eng::ScaleEntity(g.help_sign, 0.45f, 0.0001f, 0.05f);
  g.help_texture = load_texture_checked(kHelpSignFile, 1);
  eng::EntityTexture(g.help_sign, g.help_texture, 0, 0);
  eng::HideEntity(g.help_sign);
}

void load_bonus_models(Game& g) {
  auto bonus = [](const char* file) {
    const Handle h = load_mesh_checked(file);
    eng::ScaleEntity(h, 0.08f, 0.08f, 0.08f);
    eng::UpdateNormals(h);
    eng::HideEntity(h);
    // Parked 100 below the field as well as hidden.
    eng::PositionEntity(h, 0, -100, 0);
    return h;
  };
  g.bonus_star_model = bonus(kBonusStarFile);
  g.bonus_time_model = bonus(kBonusTimeFile);
  g.bonus_life_model = bonus(kBonusLifeFile);
  g.bonus_bomb_model = bonus(kBonusBombFile);
  g.bonus_stab_model = bonus(kBonusStabFile);
  g.bonus_god_model = bonus(kBonusGodFile);
}

void load_player_tanks(Game& g) {
  // Loaded before the tanks because the lambda reads tank_bump_texture through apply_bump_layer.
  g.p1_tank_texture = load_texture_checked(kP1TankTextureFile, 1);
  g.p2_tank_texture = load_texture_checked(kP2TankTextureFile, 1);
  g.tank_bump_texture = load_texture_checked(kTankBumpFile, 1);

  auto tank = [&](int type, Handle texture, Handle& muzzle, Handle& flash) {
    const Handle t = load_mesh_checked(kTankFile);
    eng::ScaleEntity(t, 0.08f, 0.081f, 0.081f);
    eng::RotateMesh(t, 0, 180, 0);  // the model's front becomes +z
    eng::EntityRadius(t, 4.5f);
    eng::EntityType(t, type);
    apply_bump_layer(g, t, texture, g.tank_bump_texture);
    // Both pivots are children of the tank, so they follow it; player firing reads their world
    // positions for the shell start and the muzzle spark.
    muzzle = eng::CreatePivot(t);
    eng::PositionEntity(muzzle, 0, 30, 20);  // in the tank's scaled space
    flash = eng::CreatePivot(t);
    eng::PositionEntity(flash, 0, 40, 50);
    eng::UpdateNormals(t);
    return t;
  };
  g.p1_tank = tank(kTypePlayer1, g.p1_tank_texture, g.p1_muzzle, g.p1_flash_pivot);
  g.p2_tank = tank(kTypePlayer2, g.p2_tank_texture, g.p2_muzzle, g.p2_flash_pivot);
  // Player 2 starts hidden; spawning shows it again.
  eng::HideEntity(g.p2_tank);

  g.p1_shield_pivot = eng::CreatePivot(g.p1_tank);
  eng::PositionEntity(g.p1_shield_pivot, 0, 4, 0);
  g.p2_shield_pivot = eng::CreatePivot(g.p2_tank);
  eng::PositionEntity(g.p2_shield_pivot, 0, 4, 0);
  eng::EntityColor(g.p1_tank, 220, 220, 220);
  eng::EntityColor(g.p2_tank, 220, 220, 220);

  auto shield = []() {
    const Handle h = load_mesh_checked(kShieldFile);
    // The negative z scale mirrors the shield along z.
    eng::ScaleEntity(h, 0.043f, 0.042f, -0.04f);
    eng::UpdateNormals(h);
    eng::EntityColor(h, 210, 210, 210);
    eng::HideEntity(h);
    return h;
  };
  g.p1_shield_model = shield();
  g.p2_shield_model = shield();
}

void load_enemy_models(Game& g) {
  const bool winter = level_theme(g).winter;
  for (const EnemyKind& k : kKinds) {
    // The colour texture follows the theme's winter flag. The model gets it at index 1 at once,
    // and the bump pass below attaches it again beside the bump when dot3 is on.
    g.*k.texture = load_texture_checked(winter ? k.winter : k.plain, 1);
    g.*k.bump = load_texture_checked(k.bump_file, 1);
    const Handle m = load_mesh_checked(k.mesh);
    eng::ScaleEntity(m, k.sx, k.sy, k.sz);
    eng::UpdateNormals(m);
    eng::HideEntity(m);
    eng::EntityTexture(m, g.*k.texture, 0, 1);
    eng::EntityRadius(m, k.radius);
    eng::EntityType(m, kTypeEnemy);
    g.*k.model = m;
  }
  if (g.dot3_enabled == 1) {
    for (int i = 3; i >= 0; --i)  // StuG, Tiger, Hetzer, Elefant
      apply_bump_layer(g, g.*kKinds[i].model, g.*kKinds[i].texture, g.*kKinds[i].bump);
  }
}

void load_field_blocks(Game& g) {
  const Theme& theme = level_theme(g);
  g.wall_texture = load_texture_checked(theme.brick_texture, 1);
  g.wall_bump = load_texture_checked(kWallBumpFile, 1);

  g.brick_template = eng::CreateCube();
  eng::ScaleEntity(g.brick_template, 2.5f, 2.5f, 2.5f);
  apply_bump_layer(g, g.brick_template, g.wall_texture, g.wall_bump);
  eng::EntityColor(g.brick_template, 175, 175, 175);
  eng::EntityRadius(g.brick_template, 2.5f);
  eng::EntityType(g.brick_template, kTypeBrick);
  eng::HideEntity(g.brick_template);

  g.block_template = load_mesh_checked(kBlockFile);
  eng::ScaleMesh(g.block_template, 0.03f, 0.02f, 0.03f);
  eng::HideEntity(g.block_template);
  eng::EntityRadius(g.block_template, 5);
  eng::EntityType(g.block_template, kTypeBlock);

  g.concrete_texture = load_texture_checked(kConcreteTextureFile, 1);
  g.concrete_worn_texture = load_texture_checked(kConcreteWornTextureFile, 1);
  g.concrete_bump = load_texture_checked(kConcreteBumpFile, 1);
  g.concrete_worn_bump = load_texture_checked(kConcreteWornBumpFile, 1);

  g.concrete_template = load_mesh_checked(kConcreteFile);
  eng::ScaleEntity(g.concrete_template, 0.21f, 0.21f, 0.21f);
  eng::TextureBlend(g.concrete_texture, 2);
  eng::TextureBlend(g.concrete_worn_texture, 2);
  eng::TextureBlend(g.concrete_bump, 4);
  eng::TextureBlend(g.concrete_worn_bump, 4);
  eng::EntityRadius(g.concrete_template, 5);
  eng::UpdateNormals(g.concrete_template);
  eng::EntityType(g.concrete_template, kTypeConcrete);
  eng::HideEntity(g.concrete_template);

  g.bunker_mesh = hidden_model(kBunkerFile, 0.2f, 0.2f, 0.2f);
  g.bush_template = hidden_model(theme.bush_model, 0.2f, 0.2f, 0.2f);

  g.spawn_flash_a = hidden_model(kSpawnFlashAFile, 0.05f, 0.05f, 0.05f);
  eng::UpdateNormals(g.spawn_flash_a);
  g.spawn_flash_b = hidden_model(kSpawnFlashBFile, 0.1f, 0.1f, 0.1f);

  g.p1_spawn_marker = hidden_model(kSpawnMarkerFile, 0.075f, 0.055f, 0.075f);
  eng::UpdateNormals(g.p1_spawn_marker);
  g.p2_spawn_marker = hidden_model(kSpawnMarkerFile, 0.075f, 0.055f, 0.075f);
  eng::UpdateNormals(g.p2_spawn_marker);

  // Runs only after every field template and texture above has been set.
  build_level(g);
}

void load_combat_assets(Game& g) {
  auto shell = []() {
    const Handle h = load_mesh_checked(kShellFile);
    eng::ScaleEntity(h, 0.04f, 0.04f, 0.05f);
    eng::EntityColor(h, 55, 55, 55);
    eng::HideEntity(h);
    eng::UpdateNormals(h);
    eng::EntityRadius(h, 1);
    eng::EntityType(h, kTypeShell);
    return h;
  };
  g.p1_shell_template = shell();
  g.p2_shell_template = shell();
  // One shell template per shooter; each firing path rotates its own template just before
  // launching from it.
  g.enemy_shell_template = shell();

  g.points_model_1 = hidden_model(kPoints1File, 0.05f, 0.05f, 0.05f);
  g.points_model_2 = hidden_model(kPoints2File, 0.05f, 0.05f, 0.05f);
  g.points_model_3 = hidden_model(kPoints3File, 0.05f, 0.05f, 0.05f);
  g.points_model_4 = hidden_model(kPoints4File, 0.05f, 0.05f, 0.05f);

  g.star_marker = hidden_model(kStarMarkerFile, 0.05f, 0.05f, 0.05f);
  g.life_marker = hidden_model(kLifeMarkerFile, 0.05f, 0.05f, 0.05f);

  // The debris theme follows level_number as it stands now: a missing map has
  // already sent the game back to level 1 (a map's own theme holds throughout).
  g.debris_sprite = hidden_sprite(level_theme(g).debris_sprite, 6);
  g.concrete_debris_sprite = hidden_sprite(kConcreteDebrisFile, 2);
  g.flash_sprite = hidden_sprite(kFlashFile, 7);
  g.smoke_sprite = hidden_sprite(kSmokeFile, 2);
  g.fire_sprite = hidden_sprite(kFireFile, 2);
  g.explosion_sprite = hidden_sprite(kExplosionFile, 2);
  g.muzzle_sprite = hidden_sprite(kMuzzleFile, 1);

  g.base_entity = eng::CreateCube();
  // The base sits at z -60, the row where the player tanks spawn at x ±20. Its base collision type
  // is one of those the enemy blocked test checks.
  eng::PositionEntity(g.base_entity, 0, 3, -60);
  g.base_texture = load_texture_checked(kBaseTextureFile, 1);
  eng::ScaleMesh(g.base_entity, 5, 2, 5);
  eng::UpdateNormals(g.base_entity);
  eng::EntityTexture(g.base_entity, g.base_texture, 0, 0);
  eng::EntityRadius(g.base_entity, 5);
  eng::EntityType(g.base_entity, kTypeBase);
}

}  // namespace ifold
