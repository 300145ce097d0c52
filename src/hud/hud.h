// HUD entry points the level calls: construction at level load and the
// freeing at teardown.
#pragma once

#include "core/game.h"

namespace ifold {

// Builds the victory and defeat banners (hidden until the end sequence). The
// HUD plates are not built yet: until then the level runs without them.
void build_hud(Game& g);
// Frees what build_hud made and zeroes its handles.
void free_hud(Game& g);

// The level start card: shows the level number for about 150 presented frames.
// Not built yet: the level opens straight into play.
void show_level_card(Game& g);
// Once per unsuspended tick, first: level scores, ranks and the HUD plates.
// Not built yet.
void update_hud(Game& g);

}  // namespace ifold
