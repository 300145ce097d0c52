#include "app/level_load.h"

#include "app/sound_bank.h"
#include "hud/hud.h"
#include "world/assets.h"
#include "world/level_map.h"
#include "world/roster.h"

namespace ifold {

void load_level(Game& g) {
  // Which map, and the theme and roster it asks for, before anything loads.
  choose_level_map(g);
  // Every media file of the load, read and checked ahead on a second thread;
  // the loads below take the results as they come to them.
  std::vector<std::string> files = level_asset_files(g);
  for (std::vector<std::string> more : {hud_files(), sound_bank_files(g)})
    files.insert(files.end(), more.begin(), more.end());
  const eng::PrefetchScope read_ahead(files);
  load_ground(g);
  load_bonus_models(g);
  load_player_tanks(g);
  load_enemy_models(g);
  load_field_blocks(g);  // builds the level from its map
  load_combat_assets(g);
  read_roster(g);
  build_hud(g);
  load_sound_bank(g);
  load_level_music(g);
  g.game_state = kStatePlay;
}

}  // namespace ifold
