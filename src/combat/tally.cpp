#include "combat/tally.h"

namespace ifold {

void level_tally(Game& g) { (void)g; }

}  // namespace ifold
